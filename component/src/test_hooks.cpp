// Test builds only: the hooks a test reaches through pelk_test_hooks().
#include "pelk/pelk_test_hooks.h"

#include "../platform/faults.h"
#include "module.h"

namespace {

// The address of a static object in this module leads back to the module's own handle.
HINSTANCE current_module() {
    static const char anchor = 0;
    return pelk_module_of(&anchor);
}

// Does only the detach work and keeps the code loaded, so load_module can attach again in the same
// process.
BOOL unload_module() {
    pelk::detach_module();
    return TRUE;
}

BOOL load_module() { return pelk::attach_module(current_module()); }

BOOL module_init_failed() { return pelk::module_failed_to_initialise() ? TRUE : FALSE; }

// Filled by position, so the order must follow the fields of pelk_test_hooks_api.
const pelk_test_hooks_api hooks = {
    pelk_platform::arm_fault,  pelk_platform::clear_faults,           unload_module, load_module,
    pelk::current_module_lock_count, module_init_failed,
};

}  // namespace

extern "C" PELK_NATIVE_API const pelk_test_hooks_api *pelk_test_hooks(void) { return &hooks; }
