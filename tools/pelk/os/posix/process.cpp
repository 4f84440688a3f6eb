/*
 * The shell has already expanded wildcards here, so arguments stay untouched.
 */
#include "os/process.h"

#include <unistd.h>

namespace pelk::os {

void start_process(int &, char **&) {}

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

}  // namespace pelk::os
