#include "module.h"

#include <atomic>

#include "log.h"
#include "server.h"

namespace pelk {
namespace {

// Live objects, a class object held outside the class table, and
// outstanding LockServer(TRUE) calls.
LONG volatile module_lock_count = 0;
std::atomic<bool> module_init_failed{false};

BOOL module_entry(HINSTANCE module, DWORD reason, void *) {
    if (reason == DLL_PROCESS_ATTACH) return attach_module(module);
    if (reason == DLL_PROCESS_DETACH) detach_module();
    return TRUE;
}

}  // namespace

void lock_module() { InterlockedIncrement(&module_lock_count); }

void unlock_module() { InterlockedDecrement(&module_lock_count); }

LONG current_module_lock_count() { return InterlockedCompareExchange(&module_lock_count, 0, 0); }

bool module_failed_to_initialise() { return module_init_failed.load(); }

BOOL attach_module(HINSTANCE module) {
    if (module == nullptr) module = GetModuleHandleW(nullptr);
    module_init_failed.store(false);
    if (!init_class_table(module)) module_init_failed.store(true);
    InterlockedExchange(&module_lock_count, 0);
    if (module_init_failed.load()) {
        // The system loader refuses such a module; where the loader cannot,
        // it stays loaded but serves nothing.
        stop_class_table_service();
        return FALSE;
    }
    return TRUE;
}

void detach_module() {
    release_log_sink();
    term_class_table();
}

}  // namespace pelk

extern "C" PELK_NATIVE_API HRESULT STDMETHODCALLTYPE DllCanUnloadNow(void) {
    return pelk::current_module_lock_count() == 0 ? S_OK : S_FALSE;
}

PELK_MODULE_ENTRY(pelk::module_entry)
