// Test builds only (PELK_TEST_HOOKS): fault injection and module state of a
// loaded PelkNative, reached through its exported pelk_test_hooks().
#ifndef PELK_TEST_HOOKS_H
#define PELK_TEST_HOOKS_H

#include "../../platform/fault_points.h"
#include "pelk_native.h"

struct pelk_test_hooks_api {
    // After `pass` more successful calls of the point, the next `fail`
    // calls fail (fail < 0: all later calls).
    void (*arm_fault)(pelk_fault_point point, int pass, int fail);
    void (*clear_faults)(void);
    // Runs the unload and load notifications as the loader would; the load
    // returns FALSE when the module failed to initialise.
    BOOL (*unload_module)(void);
    BOOL (*load_module)(void);
    LONG (*module_lock_count)(void);
    BOOL (*module_init_failed)(void);
};

extern "C" PELK_NATIVE_API const pelk_test_hooks_api *pelk_test_hooks(void);
typedef const pelk_test_hooks_api *(*PelkTestHooks)(void);

#endif  // PELK_TEST_HOOKS_H
