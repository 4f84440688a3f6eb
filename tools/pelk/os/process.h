// The process's start: the command line as UTF-8 with wildcards expanded
// where the shell does not (Windows), and standard streams in binary mode.
#ifndef PELK_OS_PROCESS_H
#define PELK_OS_PROCESS_H

namespace pelk::os {

// On Windows argc and argv are replaced by the command line read as UTF-16
// and kept as UTF-8, with each argument holding * or ? in its last part
// replaced by the names it matches (sorted by their bytes, names starting
// with a dot only for a pattern that does; kept as given when none
// matches), as a POSIX shell would have done; standard input and output
// are made binary and the console takes UTF-8. Elsewhere nothing changes.
void start_process(int &argc, char **&argv);

// This process's number, as the names of its temporary files hold it.
unsigned long process_id();

}  // namespace pelk::os

#endif  // PELK_OS_PROCESS_H
