// Helpers of the component suites: TTA streams built with the exported
// encoder or by hand, the decoder's own output for comparison, a reader for
// the returned arrays, and a host session. The log sink, the memory source
// and sink and the stream bytes are the shared ones of tests/support.
#ifndef PELK_COMPONENT_SUPPORT_H
#define PELK_COMPONENT_SUPPORT_H

#include <pelk/pelk_native.h>
#include <tta/codec.h>

#include "support/log_sink.h"
#include "support/memory_io.h"
#include "support/stream_bytes.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace component_test {

using bytes = std::vector<std::uint8_t>;

using test_support::cat;
using test_support::crc32_of;
using test_support::frame_count_of;
using test_support::frame_length_of;
using test_support::get_le;
using test_support::header_bytes;
using test_support::memory_io;
using test_support::narrow;
using test_support::put_le;
using test_support::sample_bytes_of;
using test_support::test_sink;

// A stream whose header declares no samples: header and the empty seek
// table (the CRC of no bytes).
inline bytes empty_stream(std::uint32_t channels, std::uint32_t bits, std::uint32_t rate) {
    return cat(header_bytes(1, channels, bits, rate, 0), bytes{0, 0, 0, 0});
}

struct stream_params {
    std::uint32_t channels;
    std::uint32_t bits;
    std::uint32_t rate;
    std::uint32_t samples;  // per channel
};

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

// Encodes PCM with the exported encoder.
inline bytes encode_stream(const stream_params &p, const bytes &pcm, const char *password = nullptr) {
    memory_io sink;
    tta::tta_encoder encoder(sink.io());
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
    return std::move(sink.data);
}

inline bytes encode_samples(const stream_params &p, std::uint32_t seed = 7) {
    return encode_stream(p, pack_pcm(make_samples(p, seed), p.bits));
}

// The PCM that the exported decoder delivers for a whole stream, called
// with room for 5120 sample frames as Decode does.
inline bytes decode_directly(const bytes &stream) {
    memory_io source(stream);
    tta::tta_decoder decoder(source.io());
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
