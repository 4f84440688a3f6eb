// Shared helpers of the codec suites: stream and PCM builders and probes
// that reach the protected state of the codec classes, over the memory
// source and sink, error_of and stream bytes of tests/support.
#ifndef CODEC_TEST_SUPPORT_H
#define CODEC_TEST_SUPPORT_H

#include <tta/codec.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "format/byte_buffer.h"
#include "format/stream_layout.h"
#include "support/error_of.h"
#include "support/memory_io.h"
#include "support/stream_bytes.h"

namespace codec_test {

using bytes = std::vector<std::uint8_t>;

using test_support::append_crc;
using test_support::error_of;
using test_support::memory_io;
using test_support::put_le;
using test_support::seek_table_bytes;

// A byte buffer over memory, ready to read (empty, so that the first read
// fills it) or to write.
inline TTA_byte_buffer reader_over(memory_io &io) {
    TTA_byte_buffer b{};
    b.callbacks = io.io();
    tta::mark_empty(b);
    tta::reset_counters(b);
    return b;
}

inline TTA_byte_buffer writer_over(memory_io &io) {
    TTA_byte_buffer b{};
    b.callbacks = io.io();
    tta::rewind(b);
    tta::reset_counters(b);
    return b;
}

// Reaches the protected state of the decoder.
class decoder_probe : public tta::tta_decoder {
public:
    using tta::tta_decoder::frame_init;
    using tta::tta_decoder::tta_decoder;
    bool table_valid() const { return seek_table_valid; }
    const std::uint64_t *entries() const { return seek_entries; }
    std::uint32_t frames() const { return frame_count; }
    std::uint32_t frame() const { return frame_number; }
    std::uint32_t position_in_frame() const { return frame_position; }
    std::uint32_t current_length() const { return current_frame_length; }
    std::uint32_t length() const { return frame_length; }
    std::uint32_t last_length() const { return last_frame_length; }
    std::uint32_t bytes_per_sample() const { return sample_bytes; }
    std::uint64_t table_position() const { return seek_table_position; }
    bool keyed() const { return has_password; }
    const std::int8_t *key() const { return password_key; }
    const TTA_channel_state *channel(unsigned c) const { return &channel_states[c]; }
    const TTA_channel_state *last() const { return last_channel; }
    const TTA_byte_buffer &buffer() const { return byte_buffer; }
};

// Reaches the protected state of the encoder.
class encoder_probe : public tta::tta_encoder {
public:
    using tta::tta_encoder::tta_encoder;
    const std::uint64_t *entries() const { return seek_entries; }
    std::uint32_t frames() const { return frame_count; }
    std::uint32_t frame() const { return frame_number; }
    std::uint32_t position_in_frame() const { return frame_position; }
    std::uint32_t current_length() const { return current_frame_length; }
    std::uint32_t length() const { return frame_length; }
    std::uint32_t last_length() const { return last_frame_length; }
    std::uint32_t bytes_per_sample() const { return sample_bytes; }
    std::uint32_t shift() const { return sample_shift; }
    std::uint64_t table_position() const { return seek_table_position; }
    const std::int8_t *key() const { return password_key; }
    const TTA_channel_state *channel(unsigned c) const { return &channel_states[c]; }
    const TTA_channel_state *last() const { return last_channel; }
    const TTA_byte_buffer &buffer() const { return byte_buffer; }
};

inline bytes from_hex(const std::string &hex) {
    bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The 22-byte stream header with its CRC.
inline bytes header_bytes(const TTA_info &info) {
    return test_support::header_bytes(info.stream_format, info.channels, info.bits_per_sample,
                                      info.sample_rate, info.sample_count);
}

inline std::uint32_t sample_bytes_of(const TTA_info &info) { return (info.bits_per_sample + 7) / 8; }
inline std::uint32_t frame_length_of(const TTA_info &info) { return tta::frame_length_of(info.sample_rate); }

// Interleaved samples as little-endian PCM of 2 or 3 bytes per sample.
inline bytes pack_pcm(const std::vector<std::int32_t> &samples, std::uint32_t sample_bytes) {
    bytes out;
    out.reserve(samples.size() * sample_bytes);
    for (std::int32_t s : samples) put_le(out, static_cast<std::uint32_t>(s), static_cast<int>(sample_bytes));
    return out;
}

enum class waveform { silence, square, noise, sine, extreme_steps, ramp };

// sample_frames x channels interleaved samples of the given kind, full scale
// for the width; the same on every platform.
inline std::vector<std::int32_t> make_signal(waveform kind, std::uint32_t channels, std::uint32_t bits,
                                             std::uint32_t sample_frames, std::uint32_t seed = 1) {
    const std::int32_t max = static_cast<std::int32_t>((std::uint32_t{1} << (bits - 1)) - 1);
    const std::int32_t min = -max - 1;
    std::vector<std::int32_t> out(static_cast<std::size_t>(sample_frames) * channels);
    std::uint32_t lcg = seed * 2654435761u + 12345u;
    for (std::uint32_t i = 0; i < sample_frames; ++i) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            std::int32_t v = 0;
            switch (kind) {
            case waveform::silence: v = 0; break;
            case waveform::square: v = ((i / (7 + c)) & 1u) ? max : min; break;
            case waveform::noise: {
                lcg = lcg * 1664525u + 1013904223u;
                v = static_cast<std::int32_t>(lcg) >> (32 - bits);
                break;
            }
            case waveform::sine: {
                const double x = std::sin(static_cast<double>(i) * (0.01 + 0.003 * c));
                v = static_cast<std::int32_t>(std::lround(x * max * 0.9));
                break;
            }
            case waveform::extreme_steps: {
                static const int pattern[] = {0, 1, 0, -1, 1, -1, 1, 0};
                const int p = pattern[(i / (3 + c)) % 8];
                v = p > 0 ? max : p < 0 ? min : 0;
                break;
            }
            case waveform::ramp: v = static_cast<std::int32_t>((i * 37u + c * 1000u) % 2000u) - 1000; break;
            }
            out[static_cast<std::size_t>(i) * channels + c] = v;
        }
    }
    return out;
}

// Stream parameters every init refuses with TTA_ERROR_FORMAT, with a name.
struct bad_parameters {
    const char *name;
    TTA_info info;
};

inline std::vector<bad_parameters> bad_stream_parameters() {
    return {
        {"format_3", {3, 2, 16, 44100, 1000}},
        {"bits_8", {1, 2, 8, 44100, 1000}},
        {"bits_15", {1, 2, 15, 44100, 1000}},
        {"bits_25", {1, 2, 25, 44100, 1000}},
        {"channels_7", {1, 7, 16, 44100, 1000}},
        {"channels_0", {1, 0, 16, 44100, 1000}},
        {"rate_0", {1, 2, 16, 0, 1000}},
        {"rate_2_pow_24", {1, 2, 16, 1u << 24, 1000}},  // frame length wraps to 0
        {"rate_3_pow_24", {1, 1, 24, 3u << 24, 1000}},
    };
}

// Constructors rather than an aggregate: GCC 12 at -O3 warns falsely about the
// string of brace-initialised temporaries of aggregates holding one.
struct password {
    bool set = false;
    std::string text;
    password() = default;
    password(bool given, std::string value) : set(given), text(std::move(value)) {}
};

// Encodes pcm into a whole stream with the library's encoder, in blocks of
// at most block_frames sample frames.
inline bytes encode_stream(TTA_info info, const bytes &pcm, const password &pw = {},
                           std::uint32_t block_frames = 4096) {
    memory_io sink;
    tta::tta_encoder enc(sink.io());
    if (pw.set) enc.set_password(pw.text.data(), static_cast<std::uint32_t>(pw.text.size()));
    enc.init_set_info(&info, 0);
    const std::uint32_t frame_bytes = info.channels * sample_bytes_of(info);
    const std::size_t block = static_cast<std::size_t>(block_frames) * frame_bytes;
    for (std::size_t at = 0; at < pcm.size(); at += block) {
        const std::size_t n = std::min(block, pcm.size() - at);
        enc.process_stream(const_cast<std::uint8_t *>(pcm.data() + at), static_cast<std::uint32_t>(n));
    }
    enc.finalize();
    return sink.data;
}

// Decodes a whole stream with process_stream, block_frames sample frames a
// call, and returns its PCM; *info receives the header's values.
inline bytes decode_stream(const bytes &stream, TTA_info *info, const password &pw = {},
                           std::uint32_t block_frames = 1000) {
    memory_io source(stream);
    tta::tta_decoder dec(source.io());
    if (pw.set) dec.set_password(pw.text.data(), static_cast<std::uint32_t>(pw.text.size()));
    dec.init_get_info(info, 0);
    const std::uint32_t frame_bytes = info->channels * sample_bytes_of(*info);
    bytes out;
    bytes area(static_cast<std::size_t>(block_frames) * frame_bytes + 1);
    for (;;) {
        const std::int32_t n = dec.process_stream(area.data(), block_frames * frame_bytes);
        if (n <= 0) break;
        out.insert(out.end(), area.begin(), area.begin() + static_cast<std::ptrdiff_t>(n) * frame_bytes);
    }
    return out;
}

// Sizes in the seek table of a stream without tag.
inline std::vector<std::uint32_t> frame_sizes_of(const bytes &stream) {
    std::uint32_t count = 0;
    std::uint32_t rate = 0;
    for (int i = 0; i < 4; ++i) {
        rate |= std::uint32_t{stream[10 + i]} << (8 * i);
        count |= std::uint32_t{stream[14 + i]} << (8 * i);
    }
    const std::uint32_t length = tta::frame_length_of(rate);
    const std::uint32_t frames = count / length + (count % length ? 1 : 0);
    std::vector<std::uint32_t> sizes;
    for (std::uint32_t k = 0; k < frames; ++k) {
        std::uint32_t s = 0;
        for (int i = 0; i < 4; ++i) s |= std::uint32_t{stream[22 + 4 * k + i]} << (8 * i);
        sizes.push_back(s);
    }
    return sizes;
}

// Offset of frame k in a stream without tag.
inline std::size_t frame_offset(const bytes &stream, std::uint32_t k) {
    std::uint32_t rate = 0, count = 0;
    for (int i = 0; i < 4; ++i) {
        rate |= std::uint32_t{stream[10 + i]} << (8 * i);
        count |= std::uint32_t{stream[14 + i]} << (8 * i);
    }
    const std::uint32_t length = tta::frame_length_of(rate);
    const std::size_t frames = count / length + (count % length ? 1 : 0);
    std::size_t at = 22 + 4 * (frames + 1);
    for (std::uint32_t i = 0; i < k; ++i)
        for (int b = 0; b < 4; ++b) at += std::size_t{stream[22 + 4 * i + b]} << (8 * b);
    return at;
}

}  // namespace codec_test

#endif  // CODEC_TEST_SUPPORT_H
