// Helpers of the hostile-input suites: streams made by our encoder, PCM,
// and decoding frame by frame, over the shared memory source and sink and
// stream bytes of tests/support.
#ifndef PELK_HOSTILE_SUPPORT_H
#define PELK_HOSTILE_SUPPORT_H

#include <tta/codec.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/error_of.h"
#include "support/memory_io.h"
#include "support/stream_bytes.h"

namespace hostile {

using bytes = std::vector<std::uint8_t>;

using test_support::cat;
using test_support::crc32_of;
using test_support::error_of;
using test_support::frame_length_of;
using test_support::get_le32;
using test_support::header_bytes;
using test_support::memory_io;
using test_support::put_le;
using test_support::sample_bytes_of;
using test_support::seek_table_bytes;

// A tone with a little noise: a few bits per sample, so fixtures stay small.
inline bytes make_pcm(std::uint32_t channels, std::uint32_t bits, std::uint32_t frames, std::uint32_t seed = 1,
                      int noise_bits = 4) {
    const std::uint32_t sb = sample_bytes_of(bits);
    const double amplitude = std::ldexp(1.0, static_cast<int>(bits) - 4);
    bytes out;
    std::uint32_t state = seed;
    for (std::uint32_t i = 0; i < frames; ++i)
        for (std::uint32_t c = 0; c < channels; ++c) {
            state = state * 1664525u + 1013904223u;
            const auto noise = static_cast<std::int32_t>(state >> (32 - noise_bits)) - (1 << (noise_bits - 1));
            const auto v = static_cast<std::int32_t>(amplitude * std::sin(0.02 * i + c)) + noise;
            put_le(out, static_cast<std::uint32_t>(v), static_cast<int>(sb));
        }
    return out;
}

// Encodes with our encoder in blocks of `block` sample frames.
inline bytes encode(TTA_info info, const bytes &pcm, const std::string &password = {}, std::uint32_t block = 300) {
    memory_io out;
    tta::tta_encoder encoder(out.io());
    if (!password.empty()) encoder.set_password(password.data(), static_cast<std::uint32_t>(password.size()));
    encoder.init_set_info(&info, 0);
    const std::size_t frame = std::size_t{info.channels} * sample_bytes_of(info.bits_per_sample);
    for (std::size_t at = 0; at < pcm.size();) {
        const std::size_t n = std::min(pcm.size() - at, block * frame);
        encoder.process_stream(const_cast<std::uint8_t *>(pcm.data() + at), static_cast<std::uint32_t>(n));
        at += n;
    }
    encoder.finalize();
    return out.data;
}

// The outcome of decoding a whole stream with room for exactly one frame's
// sample frames per call, so that call k returns frame k: what each call
// returned, and the code that ended decoding (0: process_stream returned 0).
struct decoded {
    int open_error = 0;
    int error = 0;
    TTA_info info{};
    std::vector<bytes> calls;
};

inline decoded decode_by_frames(memory_io &source, const std::string &password = {}, std::uint32_t max_calls = 1u << 20) {
    decoded d;
    tta::tta_decoder decoder(source.io());
    if (!password.empty()) decoder.set_password(password.data(), static_cast<std::uint32_t>(password.size()));
    d.open_error = error_of([&] { decoder.init_get_info(&d.info, 0); });
    if (d.open_error) return d;
    const std::uint32_t frame_bytes = d.info.channels * sample_bytes_of(d.info.bits_per_sample);
    // One frame's room (or the whole stream's when it is shorter), so that
    // call k returns frame k.
    const std::uint32_t area_frames =
        std::max(1u, std::min(frame_length_of(d.info.sample_rate), d.info.sample_count));
    const std::uint32_t area_bytes = area_frames * frame_bytes;
    bytes area(area_bytes);
    d.error = error_of([&] {
        for (std::uint32_t call = 0; call < max_calls; ++call) {
            const std::int32_t n = decoder.process_stream(area.data(), area_bytes);
            if (n <= 0) break;
            d.calls.emplace_back(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(n) * frame_bytes);
        }
    });
    return d;
}

inline decoded decode_by_frames(const bytes &stream, const std::string &password = {}) {
    memory_io source(stream);
    return decode_by_frames(source, password);
}

// The PCM of frame k of a stream whose frames hold `length` sample frames.
inline bytes frame_pcm(const bytes &pcm, std::uint32_t frame_bytes, std::uint32_t length, std::size_t k) {
    const std::size_t from = std::min(pcm.size(), k * length * frame_bytes);
    const std::size_t to = std::min(pcm.size(), from + std::size_t{length} * frame_bytes);
    return bytes(pcm.begin() + static_cast<std::ptrdiff_t>(from), pcm.begin() + static_cast<std::ptrdiff_t>(to));
}

inline bool all_zero(const bytes &b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t v) { return v == 0; });
}

}  // namespace hostile

#endif  // PELK_HOSTILE_SUPPORT_H
