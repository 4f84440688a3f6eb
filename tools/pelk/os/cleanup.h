// Temporary outputs that must not outlive pelk: a stop (Ctrl-C, a kill, a
// closed terminal) removes every one still registered before pelk ends.
#ifndef PELK_OS_CLEANUP_H
#define PELK_OS_CLEANUP_H

#include <string>

namespace pelk::os {

// Registers a path before a file gets that name, so that no moment exists
// where a named temporary file is unknown to the stop handler. False when
// the path is too long or too many are registered.
bool register_temporary(const std::string &path);
void unregister_temporary(const std::string &path);
bool is_registered(const std::string &path);

// Installs the stop handlers (a stop that was ignored from the start stays
// ignored) and turns a closed pipe and a file-size limit into write errors.
void install_cleanup_handlers();

// A batch stops between its files: while this is on, the first stop signal
// only asks for the stop (stop_requested() turns true, and the work in
// hand ends as a failure that leaves nothing behind); a second one ends pelk
// at once, as it does while this is off.
void set_graceful_stop(bool on);
bool stop_requested();
// Ends pelk by the stop signal that asked for the stop, once the batch has
// said what it did (a shell then sees the signal, as without the batch).
[[noreturn]] void end_by_stop_signal();

}  // namespace pelk::os

#endif  // PELK_OS_CLEANUP_H
