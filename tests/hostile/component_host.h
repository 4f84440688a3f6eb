// The host side of the component suites: a counted log sink and the reading
// of returned arrays.
#ifndef PELK_HOSTILE_COMPONENT_HOST_H
#define PELK_HOSTILE_COMPONENT_HOST_H

#include <pelk/pelk_native.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace hostile {

// Counts its lines and its references; never deleted by Release.
class counting_sink final : public ILogSink {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
        *ppv = static_cast<IUnknown *>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE Log(BSTR line) override {
        if (line != nullptr) ++lines;
        return S_OK;
    }
    std::atomic<ULONG> refs{1};
    std::atomic<unsigned> lines{0};
};

// The bytes of a returned array.
inline std::vector<std::uint8_t> array_bytes(SAFEARRAY *array) {
    std::vector<std::uint8_t> out;
    void *data = nullptr;
    if (array == nullptr || FAILED(SafeArrayAccessData(array, &data))) return out;
    const auto *p = static_cast<const std::uint8_t *>(data);
    out.assign(p, p + array->rgsabound[0].cElements);
    SafeArrayUnaccessData(array);
    return out;
}

}  // namespace hostile

#endif  // PELK_HOSTILE_COMPONENT_HOST_H
