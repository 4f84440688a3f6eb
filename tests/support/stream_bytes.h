// Building stream bytes by hand for tests: little-endian fields, a CRC-32
// of our own (independent of the library's), headers and seek tables with
// their CRCs, and the frame arithmetic a test needs to cut a stream.
#ifndef PELK_TEST_SUPPORT_STREAM_BYTES_H
#define PELK_TEST_SUPPORT_STREAM_BYTES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

using bytes = std::vector<std::uint8_t>;

// CRC-32 (reflected, polynomial 0xEDB88320), bit by bit.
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

inline std::uint32_t get_le32(const bytes &b, std::size_t at) { return get_le(b.data() + at, 4); }

// Appends the CRC of out[from..].
inline void append_crc(bytes &out, std::size_t from) {
    put_le(out, crc32_of(out.data() + from, out.size() - from), 4);
}

// The 22-byte stream header with any field values, its CRC computed (or
// spoiled).
inline bytes header_bytes(std::uint32_t format, std::uint32_t channels, std::uint32_t bits,
                          std::uint32_t rate, std::uint32_t count, bool good_crc = true) {
    bytes h = {'T', 'T', 'A', '1'};
    put_le(h, format, 2);
    put_le(h, channels, 2);
    put_le(h, bits, 2);
    put_le(h, rate, 4);
    put_le(h, count, 4);
    put_le(h, crc32_of(h.data(), h.size()) ^ (good_crc ? 0u : 1u), 4);
    return h;
}

// A seek table of the given frame sizes with its CRC.
inline bytes seek_table_bytes(const std::vector<std::uint32_t> &sizes) {
    bytes t;
    for (std::uint32_t s : sizes) put_le(t, s, 4);
    append_crc(t, 0);
    return t;
}

inline bytes cat(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::uint32_t sample_bytes_of(std::uint32_t bits) { return (bits + 7) / 8; }
inline std::uint32_t frame_length_of(std::uint32_t rate) { return rate * 256u / 245u; }
inline std::uint32_t frame_count_of(std::uint32_t rate, std::uint32_t count) {
    const std::uint32_t length = frame_length_of(rate);
    return length == 0 ? 0 : count / length + (count % length != 0 ? 1 : 0);
}

}  // namespace test_support

#endif  // PELK_TEST_SUPPORT_STREAM_BYTES_H
