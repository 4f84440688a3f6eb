// Interlocked counters, critical sections, the last-error code, task
// memory and module handles.
#include <dlfcn.h>

#include <cstdlib>

#include "../platform.h"
#include "../faults.h"

namespace {

// One value per thread, so a failure on one thread does not overwrite the code another is about to
// read.
thread_local DWORD last_error = ERROR_SUCCESS;
// Its address lies inside this module, which is how GetModuleHandleW finds the module's own base.
const char module_anchor = 0;

}  // namespace

LONG InterlockedIncrement(LONG volatile *value) {
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile *value) {
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchange(LONG volatile *value, LONG exchange) {
    return __atomic_exchange_n(value, exchange, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(LONG volatile *value, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(value, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    // A failed exchange writes the value it found into comparand; after a successful one comparand
    // already equals the old value. Both ways this is the previous value, and the swap took place
    // if it equals what the caller passed.
    return comparand;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD) {
    if (section == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (pelk_platform::fault_now(PELK_FAULT_LOCK_INIT)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // A thread that already holds the lock may enter again, and must leave once per entry.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    const int status = pthread_mutex_init(&section->mutex, &attributes);
    // The mutex does not need the attributes after initialisation, so they are released before
    // status is checked, on both outcomes.
    pthread_mutexattr_destroy(&attributes);
    if (status != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_lock(&section->mutex); }

void LeaveCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_unlock(&section->mutex); }

void DeleteCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_destroy(&section->mutex); }

DWORD GetLastError() { return last_error; }

void SetLastError(DWORD error) { last_error = error; }

void *CoTaskMemAlloc(SIZE_T bytes) {
    if (pelk_platform::fault_now(PELK_FAULT_TASK_ALLOC)) return nullptr;
    // At least one byte is requested, so null means failure even for a size of 0.
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void CoTaskMemFree(void *block) { std::free(block); }

HMODULE pelk_module_of(const void *address) {
    Dl_info info;
    if (address == nullptr || dladdr(address, &info) == 0) return nullptr;
    return info.dli_fbase;
}

HMODULE GetModuleHandleW(LPCWSTR name) {
    // Only the null name, meaning this module, is supported.
    if (name != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return pelk_module_of(&module_anchor);
}
