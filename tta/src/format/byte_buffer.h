// The buffered reader and writer inside every codec object. Every byte that
// passes is counted and enters the running CRC-32, so each checked unit
// (header, seek table, frame) gets its own CRC and byte count.
#ifndef TTA_BYTE_BUFFER_H
#define TTA_BYTE_BUFFER_H

#include <tta/codec.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "common/errors.h"
#include "common/inline.h"
#include "format/tables.h"

namespace tta {

TTA_INLINE std::uint32_t crc32_step(std::uint32_t crc, std::uint8_t byte) {
    return crc32_table[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
}

// CRC-32 register update over a run of bytes, one byte at a time.
TTA_INLINE std::uint32_t crc32_update_bytewise(std::uint32_t crc, const std::uint8_t *data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) crc = crc32_step(crc, data[i]);
    return crc;
}

// The same over eight bytes per step (slicing by eight); defined out of line.
std::uint32_t crc32_update_sliced(std::uint32_t crc, const std::uint8_t *data, std::size_t n);
// The same by carry-less multiplication, where the processor has it (x86-64
// only); crc32_update_runs picks it or the sliced form.
std::uint32_t crc32_update_clmul(std::uint32_t crc, const std::uint8_t *data, std::size_t n);
std::uint32_t crc32_update_runs(std::uint32_t crc, const std::uint8_t *data, std::size_t n);

// CRC-32 register update over a run of bytes.
TTA_INLINE std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t *data, std::size_t n) {
    return n < 16 ? crc32_update_bytewise(crc, data, n) : crc32_update_runs(crc, data, n);
}

// The common CRC-32 check value of a run of bytes.
inline std::uint32_t crc32_of(const void *data, std::size_t n) {
    return crc32_update(0xFFFFFFFFu, static_cast<const std::uint8_t *>(data), n) ^ 0xFFFFFFFFu;
}

TTA_INLINE void reset_counters(TTA_byte_buffer &b) {
    b.crc_register = 0xFFFFFFFFu;
    b.reservoir_bits = 0;
    b.bit_reservoir = 0;
    b.byte_count = 0;
}

// Reader: the next get_byte refills.
TTA_INLINE void mark_empty(TTA_byte_buffer &b) {
    b.end = b.bytes + TTA_BUFFER_SIZE;
    b.position = b.end;
}

// Writer: nothing pending.
TTA_INLINE void rewind(TTA_byte_buffer &b) {
    b.end = b.bytes + TTA_BUFFER_SIZE;
    b.position = b.bytes;
}

// A short read is accepted and the whole buffer is treated as valid: a
// well-formed stream never reads past what the source delivered, and stale
// bytes of a damaged one are caught by the frame CRC. A result of 0 (or a
// negative one, which no source may return for success) is a read failure.
// The buffer's own bytes are read from then on, also where the reader had
// pointed position and end at bytes of its own (see frame_decoder).
inline void refill(TTA_byte_buffer &b) {
    const std::int32_t got = b.callbacks->read_bytes(b.callbacks, b.bytes, TTA_BUFFER_SIZE);
    if (got <= 0) raise_error(TTA_ERROR_READ);
    b.position = b.bytes;
    b.end = b.bytes + TTA_BUFFER_SIZE;
}

TTA_INLINE std::uint8_t get_byte(TTA_byte_buffer &b) {
    if (TTA_UNLIKELY(b.position == b.end)) refill(b);
    const std::uint8_t v = *b.position++;
    b.crc_register = crc32_step(b.crc_register, v);
    ++b.byte_count;
    return v;
}

inline std::uint32_t get_uint16(TTA_byte_buffer &b) {
    std::uint32_t v = get_byte(b);
    return v | (std::uint32_t{get_byte(b)} << 8);
}

inline std::uint32_t get_uint32(TTA_byte_buffer &b) {
    std::uint32_t v = get_byte(b);
    v |= std::uint32_t{get_byte(b)} << 8;
    v |= std::uint32_t{get_byte(b)} << 16;
    return v | (std::uint32_t{get_byte(b)} << 24);
}

// Drops n bytes, a buffer at a time, with the same CRC and count as n get_byte.
inline void discard_bytes(TTA_byte_buffer &b, std::uint32_t n) {
    while (n) {
        if (b.position == b.end) refill(b);
        const std::uint32_t run = std::min<std::uint32_t>(n, static_cast<std::uint32_t>(b.end - b.position));
        b.crc_register = crc32_update(b.crc_register, b.position, run);
        b.byte_count += run;
        b.position += run;
        n -= run;
    }
}

// Reads the stored CRC of the unit read since reset_counters and compares.
inline bool check_crc(TTA_byte_buffer &b) {
    const std::uint32_t expected = b.crc_register ^ 0xFFFFFFFFu;
    return get_uint32(b) == expected;
}

inline void write_full_buffer(TTA_byte_buffer &b) {
    const std::int32_t took = b.callbacks->write_bytes(b.callbacks, b.bytes, TTA_BUFFER_SIZE);
    if (took != TTA_BUFFER_SIZE) raise_error(TTA_ERROR_WRITE);
    b.position = b.bytes;
}

TTA_INLINE void put_byte(TTA_byte_buffer &b, std::uint8_t v) {
    if (TTA_UNLIKELY(b.position == b.end)) write_full_buffer(b);
    b.crc_register = crc32_step(b.crc_register, v);
    ++b.byte_count;
    *b.position++ = v;
}

inline void put_uint16(TTA_byte_buffer &b, std::uint32_t v) {
    put_byte(b, static_cast<std::uint8_t>(v));
    put_byte(b, static_cast<std::uint8_t>(v >> 8));
}

inline void put_uint32(TTA_byte_buffer &b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) put_byte(b, static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void put_crc(TTA_byte_buffer &b) { put_uint32(b, b.crc_register ^ 0xFFFFFFFFu); }

inline void put_zeros(TTA_byte_buffer &b, std::uint64_t n) {
    while (n--) put_byte(b, 0);
}

// Hands the pending bytes to the sink; no call when nothing is pending.
inline void flush(TTA_byte_buffer &b) {
    if (b.position == b.bytes) return;
    const auto pending = static_cast<std::int32_t>(b.position - b.bytes);
    if (b.callbacks->write_bytes(b.callbacks, b.bytes, static_cast<std::uint32_t>(pending)) != pending)
        raise_error(TTA_ERROR_WRITE);
    b.position = b.bytes;
}

// Points a copied buffer's position and end at its own bytes.
inline void rebase_copy(TTA_byte_buffer &dst, const TTA_byte_buffer &src) {
    std::memcpy(&dst, &src, sizeof dst);
    dst.end = src.end ? dst.bytes + (src.end - src.bytes) : nullptr;
    dst.position = src.position ? dst.bytes + (src.position - src.bytes) : nullptr;
}

}  // namespace tta

#endif  // TTA_BYTE_BUFFER_H
