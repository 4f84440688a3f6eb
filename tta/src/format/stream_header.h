// The 22-byte stream header as bytes: "TTA1", format, channels, bits,
// rate, sample count, and the CRC-32 of the 18 bytes before it.
#ifndef TTA_STREAM_HEADER_H
#define TTA_STREAM_HEADER_H

#include <tta/tta.h>

#include <cstdint>

#include "format/byte_buffer.h"
#include "format/stream_layout.h"

namespace tta {

inline void store_header_le(std::uint8_t *p, std::uint32_t v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint32_t load_header_le(const std::uint8_t *p, unsigned bytes) {
    std::uint32_t v = 0;
    for (unsigned i = bytes; i-- > 0;) v = v << 8 | p[i];
    return v;
}

inline void make_stream_header(const tta_format &f, std::uint32_t stream_format, std::uint8_t out[header_size]) {
    out[0] = 'T';
    out[1] = 'T';
    out[2] = 'A';
    out[3] = '1';
    store_header_le(out + 4, stream_format, 2);
    store_header_le(out + 6, f.channels, 2);
    store_header_le(out + 8, f.bits_per_sample, 2);
    store_header_le(out + 10, f.sample_rate, 4);
    store_header_le(out + 14, f.sample_count, 4);
    store_header_le(out + 18, crc32_of(out, 18), 4);
}

// The fields of a header's bytes 4 to 17 into f; returns the stream format.
// Neither the magic nor the CRC is looked at.
inline std::uint32_t read_header_fields(const std::uint8_t header[18], tta_format &f) {
    f.channels = load_header_le(header + 6, 2);
    f.bits_per_sample = load_header_le(header + 8, 2);
    f.sample_rate = load_header_le(header + 10, 4);
    f.sample_count = load_header_le(header + 14, 4);
    return load_header_le(header + 4, 2);
}

}  // namespace tta

#endif  // TTA_STREAM_HEADER_H
