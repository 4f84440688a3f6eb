/*
 * Finds the loaded module that holds an address, leaving its reference count unchanged; null when
 * the lookup fails.
 */
#include "../platform.h"

HMODULE pelk_module_of(const void *address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return nullptr;
    return module;
}
