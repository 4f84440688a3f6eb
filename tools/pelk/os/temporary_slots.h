// The table of registered temporary outputs (cleanup.cpp) as each system's
// stop handler walks it.
#ifndef PELK_OS_TEMPORARY_SLOTS_H
#define PELK_OS_TEMPORARY_SLOTS_H

namespace pelk::os {

// Removes every registered temporary output; takes no lock, so that a
// signal handler or the console's control handler may call it.
void remove_registered_temporaries();

// The system's removal of one name, as the stop handler calls it
// (each system's cleanup.cpp).
void remove_name_now(const char *path);

}  // namespace pelk::os

#endif  // PELK_OS_TEMPORARY_SLOTS_H
