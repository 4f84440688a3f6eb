// Fault points in front of the system calls that can fail, for test builds
// of the component (PELK_WIN32_FAULTS). A call that is not told to fail goes
// straight to the system; one that is fails the way the system reports it.
#define PELK_WIN32_FAULTS_IMPLEMENTATION
#include "../platform.h"
#include "../faults.h"

#if defined(PELK_TEST_HOOKS)

LPVOID pelk_win32_CoTaskMemAlloc(SIZE_T bytes) {
    if (pelk_platform::fault_now(PELK_FAULT_TASK_ALLOC)) return nullptr;
    return CoTaskMemAlloc(bytes);
}

BSTR pelk_win32_SysAllocStringLen(const OLECHAR *chars, UINT length) {
    if (pelk_platform::fault_now(PELK_FAULT_BSTR_ALLOC)) return nullptr;
    return SysAllocStringLen(chars, length);
}

SAFEARRAY *pelk_win32_SafeArrayCreateVector(VARTYPE type, LONG lower_bound, ULONG elements) {
    if (pelk_platform::fault_now(PELK_FAULT_SAFEARRAY_CREATE)) return nullptr;
    return SafeArrayCreateVector(type, lower_bound, elements);
}

HRESULT pelk_win32_SafeArrayAccessData(SAFEARRAY *array, void **data) {
    if (data != nullptr && pelk_platform::fault_now(PELK_FAULT_SAFEARRAY_ACCESS)) {
        *data = nullptr;
        return E_UNEXPECTED;
    }
    return SafeArrayAccessData(array, data);
}

BOOL pelk_win32_InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spin) {
    if (pelk_platform::fault_now(PELK_FAULT_LOCK_INIT)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return InitializeCriticalSectionAndSpinCount(section, spin);
}

int pelk_win32_MultiByteToWideChar(UINT code_page, DWORD flags, LPCCH text, int text_bytes,
                                   LPWSTR target, int target_chars) {
    if (target_chars > 0 && pelk_platform::fault_now(PELK_FAULT_TEXT_CONVERSION)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return MultiByteToWideChar(code_page, flags, text, text_bytes, target, target_chars);
}

#endif  // PELK_TEST_HOOKS
