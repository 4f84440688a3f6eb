// Helpers of the component suites: a counted log sink that keeps its lines,
// TTA streams built with the exported encoder or by hand, the decoder's own
// output for comparison, and a reader for the returned arrays.
#ifndef PELK_COMPONENT_SUPPORT_H
#define PELK_COMPONENT_SUPPORT_H

#include <pelk/pelk_native.h>
#include <tta/codec.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace component_test {

using bytes = std::vector<std::uint8_t>;

// Wide text as ASCII for comparisons; other characters become '?'.
inline std::string narrow(const WCHAR *text, std::size_t length) {
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
        out.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    return out;
}

// A host's ILogSink: counted, deleted at its last Release, keeps every line.
class test_sink final : public ILogSink {
public:
    // Starts with one reference, held by the caller.
    static test_sink *create(HRESULT answer = S_OK, std::vector<std::string> *events = nullptr,
                             std::string name = "sink") {
        return new test_sink(answer, events, std::move(name));
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        ++query_calls;
        if (!IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
        *ppv = static_cast<IUnknown *>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        note("+");
        return ++refs_;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        note("-");
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Log(BSTR line) override {
        std::lock_guard<std::mutex> hold(mutex_);
        lines_.push_back(narrow(line, SysStringLen(line)));
        lengths_.push_back(SysStringLen(line));
        return answer_;
    }

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return lines_;
    }
    std::vector<UINT> lengths() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return lengths_;
    }
    void clear() {
        std::lock_guard<std::mutex> hold(mutex_);
        lines_.clear();
        lengths_.clear();
    }
    ULONG refs() const { return refs_.load(); }
    // Stops recording reference events (before the event list goes away).
    void forget_events() { events_ = nullptr; }
    std::atomic<int> query_calls{0};

private:
    test_sink(HRESULT answer, std::vector<std::string> *events, std::string name)
        : answer_(answer), events_(events), name_(std::move(name)) {}
    ~test_sink() = default;
    void note(const char *what) {
        if (events_ != nullptr) events_->push_back(name_ + what);
    }

    std::atomic<ULONG> refs_{1};
    HRESULT answer_;
    std::vector<std::string> *events_;
    std::string name_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<UINT> lengths_;
};

// ---- TTA streams --------------------------------------------------------

inline std::uint32_t crc32_of(const std::uint8_t *p, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

inline void put_le(bytes &out, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline std::uint32_t get_le(const std::uint8_t *p, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The 22-byte stream header with its CRC.
inline bytes header_bytes(std::uint32_t format, std::uint32_t channels, std::uint32_t bits,
                          std::uint32_t rate, std::uint32_t count) {
    bytes h = {'T', 'T', 'A', '1'};
    put_le(h, format, 2);
    put_le(h, channels, 2);
    put_le(h, bits, 2);
    put_le(h, rate, 4);
    put_le(h, count, 4);
    put_le(h, crc32_of(h.data(), h.size()), 4);
    return h;
}

inline bytes cat(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A stream whose header declares no samples: header and the empty seek
// table (the CRC of no bytes).
inline bytes empty_stream(std::uint32_t channels, std::uint32_t bits, std::uint32_t rate) {
    return cat(header_bytes(1, channels, bits, rate, 0), bytes{0, 0, 0, 0});
}

inline std::uint32_t frame_length_of(std::uint32_t rate) { return rate * 256u / 245u; }
inline std::uint32_t frame_count_of(std::uint32_t rate, std::uint32_t count) {
    const std::uint32_t length = frame_length_of(rate);
    return count / length + (count % length != 0 ? 1 : 0);
}

struct stream_params {
    std::uint32_t channels;
    std::uint32_t bits;
    std::uint32_t rate;
    std::uint32_t samples;  // per channel
};

inline std::uint32_t sample_bytes_of(std::uint32_t bits) { return (bits + 7) / 8; }

// Interleaved samples of full-scale noise mixed with a slow ramp, the same
// for the same parameters and seed.
inline std::vector<std::int32_t> make_samples(const stream_params &p, std::uint32_t seed = 7) {
    std::vector<std::int32_t> out(std::size_t{p.samples} * p.channels);
    const std::int32_t max = static_cast<std::int32_t>((1u << (p.bits - 1)) - 1);
    const std::int32_t min = -max - 1;
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < out.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const std::int64_t noise = static_cast<std::int32_t>(state) >> (33 - p.bits + 4);
        const std::int64_t ramp = static_cast<std::int64_t>(i % 4096) * (max / 8192) - max / 4;
        std::int64_t v = noise + ramp;
        if (i % 997 == 0) v = (i / 997) % 2 ? max : min;  // the extremes occur too
        out[i] = static_cast<std::int32_t>(v > max ? max : v < min ? min : v);
    }
    return out;
}

// Little-endian PCM of 2 or 3 bytes per sample.
inline bytes pack_pcm(const std::vector<std::int32_t> &samples, std::uint32_t bits) {
    bytes out;
    out.reserve(samples.size() * 3);
    for (std::int32_t s : samples)
        put_le(out, static_cast<std::uint32_t>(s), static_cast<int>(sample_bytes_of(bits)));
    return out;
}

// A growable sink for the encoder.
struct memory_sink {
    TTA_io_callback io;
    bytes *data;
    std::size_t offset;

    static std::int32_t write(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size) {
        auto *self = reinterpret_cast<memory_sink *>(io);
        if (self->data->size() < self->offset + size) self->data->resize(self->offset + size);
        std::memcpy(self->data->data() + self->offset, buffer, size);
        self->offset += size;
        return static_cast<std::int32_t>(size);
    }
    static std::int64_t seek(TTA_io_callback *io, std::uint64_t position) {
        auto *self = reinterpret_cast<memory_sink *>(io);
        self->offset = static_cast<std::size_t>(position);
        return static_cast<std::int64_t>(position);
    }
};

// Encodes PCM with the exported encoder.
inline bytes encode_stream(const stream_params &p, const bytes &pcm, const char *password = nullptr) {
    bytes out;
    memory_sink sink{{nullptr, memory_sink::write, memory_sink::seek}, &out, 0};
    tta::tta_encoder encoder(&sink.io);
    if (password != nullptr)
        encoder.set_password(password, static_cast<std::uint32_t>(std::strlen(password)));
    TTA_info info{password != nullptr ? 2u : 1u, p.channels, p.bits, p.rate, p.samples};
    encoder.init_set_info(&info, 0);
    const std::size_t frame_bytes = std::size_t{p.channels} * sample_bytes_of(p.bits);
    // Feed in pieces of 4096 sample frames, as a caller streaming PCM would.
    const std::size_t piece = 4096 * frame_bytes;
    for (std::size_t at = 0; at < pcm.size(); at += piece) {
        const std::size_t n = pcm.size() - at < piece ? pcm.size() - at : piece;
        encoder.process_stream(const_cast<std::uint8_t *>(pcm.data() + at),
                               static_cast<std::uint32_t>(n));
    }
    encoder.finalize();
    return out;
}

inline bytes encode_samples(const stream_params &p, std::uint32_t seed = 7) {
    return encode_stream(p, pack_pcm(make_samples(p, seed), p.bits));
}

// The PCM that the exported decoder delivers for a whole stream, called
// with room for 5120 sample frames as Decode does.
inline bytes decode_directly(const bytes &stream) {
    struct source {
        TTA_io_callback io;
        const bytes *data;
        std::size_t offset;
        static std::int32_t read(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size) {
            auto *self = reinterpret_cast<source *>(io);
            std::size_t left = self->data->size() - self->offset;
            std::size_t n = size < left ? size : left;
            if (n) std::memcpy(buffer, self->data->data() + self->offset, n);
            self->offset += n;
            return static_cast<std::int32_t>(n);
        }
        static std::int64_t seek(TTA_io_callback *io, std::uint64_t position) {
            auto *self = reinterpret_cast<source *>(io);
            self->offset = position < self->data->size() ? static_cast<std::size_t>(position)
                                                         : self->data->size();
            return 0;
        }
    } src{{source::read, nullptr, source::seek}, &stream, 0};
    tta::tta_decoder decoder(&src.io);
    TTA_info info{};
    decoder.init_get_info(&info, 0);
    const std::uint32_t frame_bytes = info.channels * sample_bytes_of(info.bits_per_sample);
    bytes area(std::size_t{frame_bytes} * 5120 + 4);
    bytes out;
    for (;;) {
        const std::int32_t n = decoder.process_stream(area.data(), frame_bytes * 5120);
        if (n <= 0) break;
        out.insert(out.end(), area.begin(), area.begin() + std::size_t(n) * frame_bytes);
    }
    return out;
}

// ---- COM ----------------------------------------------------------------

// The bytes of a returned array; checks its shape on the way.
inline bytes array_bytes(SAFEARRAY *array) {
    bytes out;
    if (array == nullptr || array->cDims != 1 || array->cbElements != 1) return out;
    void *data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return out;
    const auto *p = static_cast<const std::uint8_t *>(data);
    out.assign(p, p + array->rgsabound[0].cElements);
    SafeArrayUnaccessData(array);
    return out;
}

// Everything a host holds during a session: the class object and one
// object, released in the host's order.
struct host_session {
    IClassFactory *factory = nullptr;
    IDecoder *decoder = nullptr;
    HRESULT open() {
        HRESULT hr = DllGetClassObject(CLSID_DecoderImpl, IID_IClassFactory,
                                       reinterpret_cast<void **>(&factory));
        if (FAILED(hr)) return hr;
        return factory->CreateInstance(nullptr, IID_IDecoder, reinterpret_cast<void **>(&decoder));
    }
    void close() {
        if (decoder) decoder->Release();
        if (factory) factory->Release();
        decoder = nullptr;
        factory = nullptr;
    }
    ~host_session() { close(); }

    // Decode; on S_OK returns the image and destroys the array.
    HRESULT decode(const bytes &stream, bytes *image) {
        SAFEARRAY *array = nullptr;
        const HRESULT hr = decoder->Decode(stream.empty() ? nullptr : stream.data(),
                                           static_cast<std::uint32_t>(stream.size()), &array);
        if (hr == S_OK) {
            if (image) *image = array_bytes(array);
            SafeArrayDestroy(array);
        }
        return hr;
    }
};

}  // namespace component_test

#endif  // PELK_COMPONENT_SUPPORT_H
