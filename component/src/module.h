// Module state: the count of reasons to stay loaded, and load and unload.
#ifndef PELK_MODULE_H
#define PELK_MODULE_H

#include "pelk/pelk_native.h"

namespace pelk {

void lock_module();
void unlock_module();
LONG current_module_lock_count();
bool module_failed_to_initialise();

// The process attach and detach work; attach returns FALSE when the class
// table's lock could not be initialised.
BOOL attach_module(HINSTANCE module);
void detach_module();

}  // namespace pelk

#endif  // PELK_MODULE_H
