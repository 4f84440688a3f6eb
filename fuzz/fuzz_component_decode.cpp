// Target: IDecoder::Decode on fuzzed bytes, with a log sink installed. A
// request that succeeds must return a WAV image whose samples are exactly
// what the codec's own decoder delivers for the same bytes.
#include <pelk/pelk_native.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"

namespace {

// Holds the component to its contract on each input, then to the codec's own output. One decoder
// and one sink are created on the first input and serve every later one, so state left by one
// Decode call is carried into the next. Each run clears the line count, decodes, checks that
// something was logged, and then follows either the failure rules or the comparison of header and
// samples.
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
    // Does not delete at zero, unlike a heap object's Release, because the sink has static
    // storage.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE Log(BSTR line) override {
        if (line == nullptr) fuzz::violated("a null line reached the sink");
        ++lines;
        return S_OK;
    }
    std::atomic<ULONG> refs{1};
    unsigned lines = 0;
};

IDecoder *open_decoder(counting_sink *sink) {
    IClassFactory *factory = nullptr;
    if (DllGetClassObject(CLSID_DecoderImpl, IID_IClassFactory, reinterpret_cast<void **>(&factory)) != S_OK)
        fuzz::violated("DllGetClassObject failed");
    IDecoder *decoder = nullptr;
    if (factory->CreateInstance(nullptr, IID_IDecoder, reinterpret_cast<void **>(&decoder)) != S_OK)
        fuzz::violated("CreateInstance failed");
    factory->Release();
    if (decoder->SetLogger(sink) != S_OK) fuzz::violated("SetLogger failed");
    return decoder;
}

// Reads n bytes, at most 4, as a little-endian number, last byte first: 34 12 gives 0x12, then
// 0x1234.
std::uint32_t le(const std::uint8_t *p, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static counting_sink sink;
    static IDecoder *decoder = open_decoder(&sink);

    // A marker that is neither null nor a real array, never dereferenced; it shows whether Decode
    // wrote to result.
    SAFEARRAY *const untouched = reinterpret_cast<SAFEARRAY *>(0x5A5A);
    SAFEARRAY *result = untouched;
    sink.lines = 0;
    const HRESULT hr = decoder->Decode(size ? data : nullptr, static_cast<std::uint32_t>(size), &result);
    if (sink.lines == 0) fuzz::violated("Decode logged nothing");
    if (hr != S_OK) {
        if (hr != E_FAIL && hr != E_OUTOFMEMORY) fuzz::violated("Decode failed with an undocumented HRESULT");
        // E_FAIL may leave result alone or set it to null; E_OUTOFMEMORY must leave it alone.
        if (result != untouched && !(hr == E_FAIL && result == nullptr))
            fuzz::violated("a failed Decode changed *result");
        return 0;
    }
    if (result == nullptr || result == untouched) fuzz::violated("S_OK without an array");
    void *elements = nullptr;
    if (SafeArrayAccessData(result, &elements) != S_OK) fuzz::violated("the returned array cannot be read");
    const auto *image = static_cast<const std::uint8_t *>(elements);
    const std::size_t image_bytes = result->rgsabound[0].cElements;
    // The size test comes first, so the reads up to offset 33 stay inside the image.
    if (image_bytes < 44 || std::memcmp(image, "RIFF", 4) != 0 || std::memcmp(image + 8, "WAVEfmt ", 8) != 0)
        fuzz::violated("the image does not start with a WAV header");
    const std::uint32_t block = le(image + 32, 2);
    // With 4-byte frames, 52 bytes pass (8 of samples), while 50 leave a remainder of 2. Testing
    // for zero first avoids a division by zero.
    if (block == 0 || (image_bytes - 44) % block != 0) fuzz::violated("the image holds a partial sample frame");

    // The same bytes through the codec directly give the same samples.
    const fuzz::bytes stream(data, data + size);
    const fuzz::bytes pcm = fuzz::decode(stream);
    // Equal sizes are required before memcmp, which keeps it inside both buffers.
    if (pcm.size() != image_bytes - 44 || (!pcm.empty() && std::memcmp(pcm.data(), image + 44, pcm.size()) != 0))
        fuzz::violated("the image's samples differ from the decoder's");
    // The access lock must go first, since SafeArrayDestroy refuses a locked array.
    SafeArrayUnaccessData(result);
    SafeArrayDestroy(result);
    return 0;
}
