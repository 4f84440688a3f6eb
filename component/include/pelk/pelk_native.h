// PelkNative for COM hosts: the IDecoder and ILogSink interfaces, the class
// and interface identities, and the two in-process server entry points.
//
// Calling order: DllGetClassObject(CLSID_DecoderImpl, IID_IClassFactory)
// -> CreateInstance(nullptr, IID_IDecoder) -> SetLogger(sink) -> Decode as
// often as needed -> Release the object and the class object ->
// DllCanUnloadNow() == S_OK tells when the library may be unloaded.
#ifndef PELK_NATIVE_H
#define PELK_NATIVE_H

#include <cstdint>

// The platform layer's vocabulary: beside this header where it is
// installed, on the platform layer's include path in the source tree.
#include "platform.h"

#if defined(_WIN32)
#define PELK_NATIVE_API
#else
#define PELK_NATIVE_API __attribute__((visibility("default")))
#endif

// The host's log sink. The component calls Log with each line (a BSTR that
// is valid only during the call), and otherwise only AddRef and Release.
struct ILogSink : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Log(BSTR line) = 0;
};

struct IDecoder : IUnknown {
    // Installs the process-wide log sink; E_INVALIDARG for null.
    virtual HRESULT STDMETHODCALLTYPE SetLogger(ILogSink *sink) = 0;
    // Decodes a whole TTA stream held in memory into a new VT_UI1 array
    // holding a RIFF/WAVE PCM image; the caller destroys the array.
    virtual HRESULT STDMETHODCALLTYPE Decode(const std::uint8_t *data, std::uint32_t size,
                                             SAFEARRAY **result) = 0;
};

// {D944B6E8-A553-4E4C-9E80-F145D5403927}
inline constexpr CLSID CLSID_DecoderImpl = {0xD944B6E8, 0xA553, 0x4E4C,
                                            {0x9E, 0x80, 0xF1, 0x45, 0xD5, 0x40, 0x39, 0x27}};
// {36F21A71-822B-4CD5-9DC9-F1A68FE6AE04}
inline constexpr IID IID_IDecoder = {0x36F21A71, 0x822B, 0x4CD5,
                                     {0x9D, 0xC9, 0xF1, 0xA6, 0x8F, 0xE6, 0xAE, 0x04}};

extern "C" {
PELK_NATIVE_API HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                            void **ppv);
PELK_NATIVE_API HRESULT STDMETHODCALLTYPE DllCanUnloadNow(void);
}

// The file a host loads at run time: on POSIX the name with the library's
// major version, which changes only when this interface does.
#if defined(_WIN32)
#define PELK_NATIVE_LIBRARY_NAME "PelkNative.dll"
#else
#define PELK_NATIVE_LIBRARY_NAME "libPelkNative.so.1"
#endif

// Types of the entry points, for hosts that look them up at run time.
typedef HRESULT(STDMETHODCALLTYPE *PelkDllGetClassObject)(REFCLSID, REFIID, void **);
typedef HRESULT(STDMETHODCALLTYPE *PelkDllCanUnloadNow)(void);

#endif  // PELK_NATIVE_H
