// Our own implementation of the COM and OLE Automation vocabulary and of the
// system services the component needs, for hosts without the real ones.
// Wide text is UTF-16 in char16_t; the narrow code page is UTF-8.
#ifndef PELK_PLATFORM_POSIX_H
#define PELK_PLATFORM_POSIX_H

#include <pthread.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

// A wide string literal of the platform's wide character type.
#define PELK_TEXT_(s) u##s
#define PELK_TEXT(s) PELK_TEXT_(s)

#define STDMETHODCALLTYPE
#define WINAPI

typedef std::int32_t HRESULT;
typedef std::int32_t LONG;
typedef std::uint32_t ULONG;
typedef std::uint32_t DWORD;
typedef unsigned int UINT;
typedef std::int32_t BOOL;
typedef std::uint8_t BYTE;
typedef std::uint16_t USHORT;
typedef std::uint16_t VARTYPE;
typedef std::size_t SIZE_T;
typedef char16_t WCHAR;
typedef WCHAR OLECHAR;
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;
typedef const char *LPCCH;
typedef OLECHAR *BSTR;
typedef void *HINSTANCE;
typedef HINSTANCE HMODULE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define PELK_HR(value) (static_cast<HRESULT>(static_cast<std::uint32_t>(value)))
#define S_OK PELK_HR(0x00000000u)
#define S_FALSE PELK_HR(0x00000001u)
#define E_NOINTERFACE PELK_HR(0x80004002u)
#define E_POINTER PELK_HR(0x80004003u)
#define E_FAIL PELK_HR(0x80004005u)
#define E_UNEXPECTED PELK_HR(0x8000FFFFu)
#define E_OUTOFMEMORY PELK_HR(0x8007000Eu)
#define E_INVALIDARG PELK_HR(0x80070057u)
#define CLASS_E_NOAGGREGATION PELK_HR(0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE PELK_HR(0x80040111u)
#define DISP_E_BADINDEX PELK_HR(0x8002000Bu)
#define DISP_E_ARRAYISLOCKED PELK_HR(0x8002000Du)
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

#define ERROR_SUCCESS 0u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INSUFFICIENT_BUFFER 122u

#define CP_ACP 0u
#define CP_UTF8 65001u

#define DLL_PROCESS_DETACH 0u
#define DLL_PROCESS_ATTACH 1u
#define DLL_THREAD_ATTACH 2u
#define DLL_THREAD_DETACH 3u

// GUIDs: 16 bytes, compared as a whole.
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const IID &REFIID;
typedef const CLSID &REFCLSID;

inline bool IsEqualGUID(const GUID &a, const GUID &b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool operator==(const GUID &a, const GUID &b) { return IsEqualGUID(a, b); }
inline bool operator!=(const GUID &a, const GUID &b) { return !IsEqualGUID(a, b); }

// The base interface. No virtual destructor: the vtable holds exactly the
// three methods, in order, as every COM client expects.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

struct IClassFactory : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **ppv) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000,
                                     {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000,
                                          {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// BSTR: a 32-bit byte length, the characters, a terminator; the pointer
// points at the first character.
BSTR SysAllocStringLen(const OLECHAR *chars, UINT length);
BSTR SysAllocString(const OLECHAR *chars);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

// One-dimensional arrays. Only VT_UI1 (unsigned bytes) is supported.
#define VT_UI1 17
#define FADF_HAVEVARTYPE 0x0080
struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void *pvData;
    SAFEARRAYBOUND rgsabound[1];
};
SAFEARRAY *SafeArrayCreateVector(VARTYPE type, LONG lower_bound, ULONG elements);
HRESULT SafeArrayAccessData(SAFEARRAY *array, void **data);
HRESULT SafeArrayUnaccessData(SAFEARRAY *array);
HRESULT SafeArrayDestroy(SAFEARRAY *array);
HRESULT SafeArrayGetLBound(SAFEARRAY *array, UINT dimension, LONG *bound);
HRESULT SafeArrayGetUBound(SAFEARRAY *array, UINT dimension, LONG *bound);

// Atomic 32-bit counters; each returns the new (or, for the exchange, the
// previous) value.
LONG InterlockedIncrement(LONG volatile *value);
LONG InterlockedDecrement(LONG volatile *value);
LONG InterlockedExchange(LONG volatile *value, LONG exchange);
LONG InterlockedCompareExchange(LONG volatile *value, LONG exchange, LONG comparand);

// Critical sections: recursive locks. Initialisation can fail (FALSE, last
// error ERROR_NOT_ENOUGH_MEMORY).
struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
};
typedef CRITICAL_SECTION *LPCRITICAL_SECTION;
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spin_count);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

// Formats into a buffer of 1024 wide characters: %d, %u, %i with optional
// zero flag and width, %s (wide string), %c and %%. A longer line is cut at
// 1023 characters. Returns the characters written without the terminator,
// or a negative value for a malformed format.
#define PELK_FORMAT_BUFFER_CHARS 1024
int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list arguments);

// Narrow text of the code page (CP_ACP and CP_UTF8 are both UTF-8 here) to
// UTF-16. Malformed bytes become U+FFFD. With target_chars 0 it returns the
// size needed; when the target is too small it returns 0 with the last
// error ERROR_INSUFFICIENT_BUFFER.
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCCH text, int text_bytes, LPWSTR target,
                        int target_chars);

DWORD GetLastError();
void SetLastError(DWORD error);

void *CoTaskMemAlloc(SIZE_T bytes);
void CoTaskMemFree(void *block);

// The handle (load address) of the module holding this platform layer.
HMODULE GetModuleHandleW(LPCWSTR name);
// The module (shared library or program) that holds `address`.
HMODULE pelk_module_of(const void *address);

// Calls handler(module, DLL_PROCESS_ATTACH, 0) when the shared library is
// loaded and handler(module, DLL_PROCESS_DETACH, 0) when it is unloaded.
// The dynamic loader cannot refuse a library from its constructor, so a
// failed attach only leaves the module out of service.
#define PELK_MODULE_ENTRY(handler)                                                        \
    static const char pelk_module_anchor_ = 0;                                            \
    __attribute__((constructor)) static void pelk_module_attach_() {                      \
        (void)handler(pelk_module_of(&pelk_module_anchor_), DLL_PROCESS_ATTACH, \
                      nullptr);                                                           \
    }                                                                                     \
    __attribute__((destructor)) static void pelk_module_detach_() {                       \
        (void)handler(pelk_module_of(&pelk_module_anchor_), DLL_PROCESS_DETACH, \
                      nullptr);                                                           \
    }

#endif  // PELK_PLATFORM_POSIX_H
