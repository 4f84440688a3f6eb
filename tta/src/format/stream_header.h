// The 22-byte stream header as bytes: "TTA1", format, channels, bits,
// rate, sample count, and the CRC-32 of the 18 bytes before it.
#ifndef TTA_STREAM_HEADER_H
#define TTA_STREAM_HEADER_H

#include <tta/codec.h>

#include <cstdint>

#include "format/byte_buffer.h"
#include "format/stream_layout.h"

namespace tta {

inline void store_header_le(std::uint8_t *p, std::uint32_t v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void make_stream_header(const TTA_info &info, std::uint8_t out[header_size]) {
    out[0] = 'T';
    out[1] = 'T';
    out[2] = 'A';
    out[3] = '1';
    store_header_le(out + 4, info.stream_format, 2);
    store_header_le(out + 6, info.channels, 2);
    store_header_le(out + 8, info.bits_per_sample, 2);
    store_header_le(out + 10, info.sample_rate, 4);
    store_header_le(out + 14, info.sample_count, 4);
    store_header_le(out + 18, crc32_of(out, 18), 4);
}

}  // namespace tta

#endif  // TTA_STREAM_HEADER_H
