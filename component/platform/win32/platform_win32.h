// The component's platform vocabulary on Windows: the system's own COM, OLE
// Automation and kernel services (windows.h, unknwn.h, oleauto.h). Only the
// few things the system headers do not define are added here.
#ifndef PELK_PLATFORM_WIN32_H
#define PELK_PLATFORM_WIN32_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <unknwn.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// A wide string literal of the platform's wide character type (wchar_t,
// UTF-16, on Windows).
#define PELK_TEXT_(s) L##s
#define PELK_TEXT(s) PELK_TEXT_(s)

// wvsprintfW writes at most this many characters, terminator included.
#define PELK_FORMAT_BUFFER_CHARS 1024

// The component relies on these widths; they differ from Linux for long
// (32-bit here, LLP64) and for wchar_t (16-bit here).
static_assert(sizeof(LONG) == 4 && sizeof(ULONG) == 4, "COM counters are 32-bit");
static_assert(sizeof(HRESULT) == 4 && sizeof(DWORD) == 4, "HRESULT and DWORD are 32-bit");
static_assert(sizeof(WCHAR) == 2 && sizeof(OLECHAR) == 2, "wide text is UTF-16");
static_assert(sizeof(GUID) == 16, "GUIDs are 16 bytes");

// The module (DLL or program) that holds `address`; null when none does.
HMODULE pelk_module_of(const void *address);

// Critical sections: the component initialises them with
// InitializeCriticalSectionAndSpinCount, which reports running out of memory
// as a FALSE result. InitializeCriticalSection can report it only by raising
// a structured exception, and GCC for mingw-w64 has no __try/__except to
// catch one.

// The loader's notifications: DllMain forwards attach and detach (of the
// process and of threads) to the component's handler, and a FALSE from the
// process attach makes LoadLibrary refuse the DLL. The mingw-w64 runtime
// runs static constructors before the attach and calls DllMain again with
// the detach when the attach failed.
//
// Linked statically into a program (white-box tests, replay of fuzz
// findings), the component gets no loader notifications; the program's
// start and exit stand in for the process attach and detach then, as they
// do on POSIX. The component's own state is all statically initialised, so
// the attach may run before or after other constructors.
extern "C" IMAGE_DOS_HEADER __ImageBase;
inline bool pelk_win32_linked_into_program() {
    return reinterpret_cast<HMODULE>(&__ImageBase) == GetModuleHandleW(nullptr);
}
#define PELK_MODULE_ENTRY(handler)                                                          \
    extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {      \
        return handler(module, reason, reserved);                                           \
    }                                                                                       \
    __attribute__((constructor)) static void pelk_program_attach_() {                       \
        if (pelk_win32_linked_into_program())                                               \
            (void)handler(reinterpret_cast<HINSTANCE>(&__ImageBase), DLL_PROCESS_ATTACH, nullptr); \
    }                                                                                       \
    __attribute__((destructor)) static void pelk_program_detach_() {                        \
        if (pelk_win32_linked_into_program())                                               \
            (void)handler(reinterpret_cast<HINSTANCE>(&__ImageBase), DLL_PROCESS_DETACH, nullptr); \
    }

// Test builds of the component (PELK_WIN32_FAULTS) route the calls that can
// fail through fault points (see fault_points.h), so that the component's
// failure paths can be driven against the real system services too. Each
// wrapper fails as the system call would, or calls it.
#if defined(PELK_WIN32_FAULTS) && !defined(PELK_WIN32_FAULTS_IMPLEMENTATION)
LPVOID pelk_win32_CoTaskMemAlloc(SIZE_T bytes);
BSTR pelk_win32_SysAllocStringLen(const OLECHAR *chars, UINT length);
SAFEARRAY *pelk_win32_SafeArrayCreateVector(VARTYPE type, LONG lower_bound, ULONG elements);
HRESULT pelk_win32_SafeArrayAccessData(SAFEARRAY *array, void **data);
BOOL pelk_win32_InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spin);
int pelk_win32_MultiByteToWideChar(UINT code_page, DWORD flags, LPCCH text, int text_bytes,
                                   LPWSTR target, int target_chars);
#define CoTaskMemAlloc pelk_win32_CoTaskMemAlloc
#define SysAllocStringLen pelk_win32_SysAllocStringLen
#define SafeArrayCreateVector pelk_win32_SafeArrayCreateVector
#define SafeArrayAccessData pelk_win32_SafeArrayAccessData
#define InitializeCriticalSectionAndSpinCount pelk_win32_InitializeCriticalSectionAndSpinCount
#define MultiByteToWideChar pelk_win32_MultiByteToWideChar
#endif

#endif  // PELK_PLATFORM_WIN32_H
