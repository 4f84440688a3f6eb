// Shared helpers of the codec suites: in-memory callbacks that log their
// traffic, stream and PCM builders, and probes that reach the protected
// state of the codec classes.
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

#include "byte_buffer.h"
#include "stream_layout.h"

namespace codec_test {

using bytes = std::vector<std::uint8_t>;

// Runs f and returns the code of the tta_exception it throws, 0 when it
// throws nothing and -1 for any other exception.
inline std::int32_t error_of(const std::function<void()> &f) {
    try {
        f();
    } catch (const tta::tta_exception &e) {
        return e.code();
    } catch (...) {
        return -1;
    }
    return 0;
}

// A source and sink over a byte vector. The callback record sits at the head
// of a small record that leads back to the owner, as callers are told to do.
class memory_io {
public:
    explicit memory_io(bytes initial = {}) : data(std::move(initial)) {
        record.io.read_bytes = &memory_io::read_cb;
        record.io.write_bytes = &memory_io::write_cb;
        record.io.seek_to = &memory_io::seek_cb;
        record.owner = this;
    }
    memory_io(const memory_io &) = delete;
    memory_io &operator=(const memory_io &) = delete;

    TTA_io_callback *io() { return &record.io; }

    bytes data;
    std::uint64_t offset = 0;
    // Largest number of bytes one read delivers (0: as many as asked).
    std::uint32_t read_chunk = 0;
    // When set, write_bytes answers this instead of the size it took.
    std::optional<std::int32_t> write_answer;
    // When set, every read answers this without delivering anything.
    std::optional<std::int32_t> read_answer;
    bool fail_seek = false;

    // Traffic log.
    std::vector<std::uint32_t> read_sizes;
    std::vector<std::uint32_t> write_sizes;
    std::vector<std::uint64_t> seeks;
    std::vector<std::uint64_t> write_offsets;
    std::vector<bytes> write_blocks;

private:
    struct io_record {
        TTA_io_callback io;
        memory_io *owner;
    } record;

    static memory_io &self(TTA_io_callback *io) { return *reinterpret_cast<io_record *>(io)->owner; }

    static std::int32_t read_cb(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size) {
        memory_io &m = self(io);
        m.read_sizes.push_back(size);
        if (m.read_answer) return *m.read_answer;
        std::uint64_t left = m.offset < m.data.size() ? m.data.size() - m.offset : 0;
        std::uint64_t n = std::min<std::uint64_t>(size, left);
        if (m.read_chunk) n = std::min<std::uint64_t>(n, m.read_chunk);
        if (n) std::memcpy(buffer, m.data.data() + m.offset, static_cast<std::size_t>(n));
        m.offset += n;
        return static_cast<std::int32_t>(n);
    }

    static std::int32_t write_cb(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size) {
        memory_io &m = self(io);
        m.write_sizes.push_back(size);
        m.write_offsets.push_back(m.offset);
        m.write_blocks.emplace_back(buffer, buffer + size);
        if (m.data.size() < m.offset + size) m.data.resize(static_cast<std::size_t>(m.offset + size));
        std::memcpy(m.data.data() + m.offset, buffer, size);
        m.offset += size;
        return m.write_answer ? *m.write_answer : static_cast<std::int32_t>(size);
    }

    static std::int64_t seek_cb(TTA_io_callback *io, std::uint64_t position) {
        memory_io &m = self(io);
        m.seeks.push_back(position);
        if (m.fail_seek) return -1;
        m.offset = position;
        return static_cast<std::int64_t>(position);
    }
};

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

inline void put_le(bytes &out, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void append_crc(bytes &out, std::size_t from) {
    put_le(out, tta::crc32_of(out.data() + from, out.size() - from), 4);
}

// The 22-byte stream header with its CRC.
inline bytes header_bytes(const TTA_info &info) {
    bytes h = {'T', 'T', 'A', '1'};
    put_le(h, info.stream_format, 2);
    put_le(h, info.channels, 2);
    put_le(h, info.bits_per_sample, 2);
    put_le(h, info.sample_rate, 4);
    put_le(h, info.sample_count, 4);
    append_crc(h, 0);
    return h;
}

// The seek table of the given frame sizes with its CRC.
inline bytes seek_table_bytes(const std::vector<std::uint32_t> &sizes) {
    bytes t;
    for (std::uint32_t s : sizes) put_le(t, s, 4);
    append_crc(t, 0);
    return t;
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
