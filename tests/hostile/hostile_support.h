// Helpers of the hostile-input suites: callbacks over memory that can be
// told to fail at a given call, streams made by our encoder, crafted
// headers and seek tables, and decoding frame by frame.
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

namespace hostile {

using bytes = std::vector<std::uint8_t>;

// The code of the tta_exception f throws; 0 when it throws nothing, -1 for
// anything else.
inline int error_of(const std::function<void()> &f) {
    try {
        f();
    } catch (const tta::tta_exception &e) {
        return e.code();
    } catch (...) {
        return -1;
    }
    return 0;
}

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

inline std::uint32_t get_le32(const bytes &b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// A header with any field values, its CRC computed (or spoiled).
inline bytes header_bytes(std::uint32_t format, std::uint32_t channels, std::uint32_t bits, std::uint32_t rate,
                          std::uint32_t count, bool good_crc = true) {
    bytes h = {'T', 'T', 'A', '1'};
    put_le(h, format, 2);
    put_le(h, channels, 2);
    put_le(h, bits, 2);
    put_le(h, rate, 4);
    put_le(h, count, 4);
    put_le(h, crc32_of(h.data(), h.size()) ^ (good_crc ? 0u : 1u), 4);
    return h;
}

// A seek table of the given sizes with its CRC.
inline bytes seek_table_bytes(const std::vector<std::uint32_t> &sizes) {
    bytes t;
    for (std::uint32_t s : sizes) put_le(t, s, 4);
    put_le(t, crc32_of(t.data(), t.size()), 4);
    return t;
}

inline bytes cat(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::uint32_t sample_bytes_of(std::uint32_t bits) { return (bits + 7) / 8; }
inline std::uint32_t frame_length_of(std::uint32_t rate) { return rate * 256u / 245u; }

// Callbacks over memory. Each kind of call is counted; fail_read_at,
// fail_write_at and fail_seek_at make the call of that index (0-based)
// answer the given failure value instead.
struct memory_io {
    TTA_io_callback io;
    memory_io *self;  // the record leads back to its owner
    bytes data;
    std::size_t offset = 0;
    std::uint32_t read_chunk = 0;  // largest read delivered; 0: as asked

    int reads = 0, writes = 0, seeks = 0;
    int fail_read_at = -1, fail_write_at = -1, fail_seek_at = -1;
    std::int32_t read_failure = 0;   // what a failing read answers
    std::int32_t write_failure = 0;  // what a failing write answers
    int failed_write = -1;           // index of the write that failed
    int writes_after_failure = 0;    // writes offered after that one

    explicit memory_io(bytes initial = {}) : io{read_cb, write_cb, seek_cb}, self(this), data(std::move(initial)) {}
    memory_io(const memory_io &) = delete;
    memory_io &operator=(const memory_io &) = delete;

    static memory_io &of(TTA_io_callback *io) { return *reinterpret_cast<memory_io *>(io)->self; }

    static std::int32_t read_cb(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size) {
        memory_io &m = of(io);
        if (m.reads++ == m.fail_read_at) return m.read_failure;
        std::size_t n = m.offset < m.data.size() ? m.data.size() - m.offset : 0;
        n = std::min<std::size_t>(n, size);
        if (m.read_chunk) n = std::min<std::size_t>(n, m.read_chunk);
        if (n) std::memcpy(buffer, m.data.data() + m.offset, n);
        m.offset += n;
        return static_cast<std::int32_t>(n);
    }
    static std::int32_t write_cb(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size) {
        memory_io &m = of(io);
        if (m.failed_write >= 0) ++m.writes_after_failure;
        if (m.writes++ == m.fail_write_at) {
            m.failed_write = m.writes - 1;
            return m.write_failure;
        }
        if (m.data.size() < m.offset + size) m.data.resize(m.offset + size);
        std::memcpy(m.data.data() + m.offset, buffer, size);
        m.offset += size;
        return static_cast<std::int32_t>(size);
    }
    static std::int64_t seek_cb(TTA_io_callback *io, std::uint64_t position) {
        memory_io &m = of(io);
        if (m.seeks++ == m.fail_seek_at) return -1;
        m.offset = static_cast<std::size_t>(position);  // past the end: reads get nothing, writes extend
        return static_cast<std::int64_t>(position);
    }
};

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
    tta::tta_encoder encoder(&out.io);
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
    tta::tta_decoder decoder(&source.io);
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
