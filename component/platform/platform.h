// The one platform header of the component. It provides the COM and OLE
// Automation vocabulary (HRESULT, GUID, IUnknown, IClassFactory, BSTR,
// SAFEARRAY) and the system services the component uses: interlocked
// counters, critical sections, the wide formatter, narrow-to-wide text
// conversion, the last-error code, task memory and the module entry
// notifications.
//
// On Windows these are the system's own (win32/); elsewhere they are a
// small implementation of ours (posix/).
#ifndef PELK_PLATFORM_H
#define PELK_PLATFORM_H

#if defined(_WIN32)
#include "win32/platform_win32.h"
#else
#include "posix/platform_posix.h"
#endif

// Thrown by the component's own helpers to carry an HRESULT out of a deep
// call. Deliberately not derived from std::exception, so handlers for
// standard exceptions do not see it.
class CAtlException {
public:
    explicit CAtlException(HRESULT hr) noexcept : m_hr(hr) {}
    operator HRESULT() const noexcept { return m_hr; }
    HRESULT m_hr;
};

[[noreturn]] inline void AtlThrow(HRESULT hr) { throw CAtlException(hr); }

#endif  // PELK_PLATFORM_H
