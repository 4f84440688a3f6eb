// Adaptive two-stage Rice coding of the residuals of a frame, both
// directions. Bits are packed least significant first; a code is a unary
// part (ones closed by a zero) followed by a binary part.
#ifndef TTA_RICE_CODER_H
#define TTA_RICE_CODER_H

#include "format/byte_buffer.h"

namespace tta {

// Parameters are never raised past this: a binary part of up to 25 bits
// always fits the 32-bit reservoir beside the pending bits, and the
// thresholds stay inside power_table, whatever a damaged stream holds.
constexpr std::uint32_t max_rice_parameter = 25;

// Decaying sum s steers parameter k: one step down below thr(k), one step up
// above thr(k + 1); a sum equal to a threshold changes nothing.
TTA_INLINE void adapt_parameter(std::uint32_t &k, std::uint32_t &sum, std::uint32_t amount) {
    sum = sum - (sum >> 4) + amount;
    if (k > 0 && sum < power_table[k + 4])
        --k;
    else if (sum > power_table[k + 5] && k < max_rice_parameter)
        ++k;
}

TTA_INLINE unsigned count_trailing_ones(std::uint32_t v) {
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_ctz(~v));  // v always holds a zero bit here
#else
    unsigned n = 0;
    while (v & 1u) { v >>= 1; ++n; }
    return n;
#endif
}

TTA_INLINE std::uint32_t read_coded_value(TTA_byte_buffer &b, TTA_rice_state &rice) {
    std::uint32_t unary = 0;
    // A reservoir of nothing but ones (an empty one included): count them and
    // go on in the next bytes, eight at a time over 0xFF bytes.
    if (b.bit_reservoir == bit_mask_table[b.reservoir_bits]) {
        unary = b.reservoir_bits;
        std::uint32_t byte = get_byte(b);
        while (byte == 0xFFu) {
            unary += 8;
            byte = get_byte(b);
        }
        b.bit_reservoir = byte;
        b.reservoir_bits = 8;
    }
    // The closing zero bit is among the pending bits now.
    const unsigned ones = count_trailing_ones(b.bit_reservoir);
    unary += ones;
    b.bit_reservoir >>= ones + 1;
    b.reservoir_bits -= ones + 1;

    std::uint32_t k, value;
    if (unary == 0) {
        k = rice.base_k;
        value = 0;
    } else {
        k = rice.excess_k;
        value = unary - 1;
    }
    if (k) {
        while (b.reservoir_bits < k) {
            b.bit_reservoir |= std::uint32_t{get_byte(b)} << b.reservoir_bits;
            b.reservoir_bits += 8;
        }
        value = (value << k) + (b.bit_reservoir & bit_mask_table[k]);
        b.bit_reservoir >>= k;
        b.reservoir_bits -= k;
    }
    if (unary) {
        adapt_parameter(rice.excess_k, rice.excess_sum, value);
        value += power_table[rice.base_k];
    }
    adapt_parameter(rice.base_k, rice.base_sum, value);
    return value;
}

TTA_INLINE void flush_whole_bytes(TTA_byte_buffer &b) {
    while (b.reservoir_bits >= 8) {
        put_byte(b, static_cast<std::uint8_t>(b.bit_reservoir));
        b.bit_reservoir >>= 8;
        b.reservoir_bits -= 8;
    }
}

// A code of `unary` ones (the closing zero included in the count) and the k
// low bits of `bits`, through the reservoir. The unary part goes in pieces
// of at most 23 ones, so the reservoir never needs more than 32 bits.
TTA_INLINE void write_code(TTA_byte_buffer &b, std::uint32_t unary, std::uint32_t k, std::uint32_t bits) {
    for (;;) {
        flush_whole_bytes(b);
        if (unary > 23) {
            b.bit_reservoir |= 0x7FFFFFu << b.reservoir_bits;
            b.reservoir_bits += 23;
            unary -= 23;
        } else {
            b.bit_reservoir |= bit_mask_table[unary] << b.reservoir_bits;
            b.reservoir_bits += unary + 1;  // the closing zero is already there
            break;
        }
    }
    flush_whole_bytes(b);
    if (k) {
        b.bit_reservoir |= (bits & bit_mask_table[k]) << b.reservoir_bits;
        b.reservoir_bits += k;
    }
}

TTA_INLINE void write_coded_value(TTA_byte_buffer &b, TTA_rice_state &rice, std::uint32_t value) {
    const std::uint32_t a = rice.base_k;
    adapt_parameter(rice.base_k, rice.base_sum, value);
    std::uint32_t unary, k, bits;
    if (value < power_table[a]) {
        unary = 0;
        k = a;
        bits = value;
    } else {
        bits = value - power_table[a];
        k = rice.excess_k;
        adapt_parameter(rice.excess_k, rice.excess_sum, bits);
        unary = (bits >> k) + 1;
    }
    write_code(b, unary, k, bits);
}

TTA_INLINE std::uint32_t fold_residual(std::int32_t r) {
    const auto u = static_cast<std::uint32_t>(r);
    return r > 0 ? (u << 1) - 1u : 0u - (u << 1);
}

TTA_INLINE std::int32_t unfold_residual(std::uint32_t v) {
    const auto t = static_cast<std::int32_t>((v & 1u) ? v + 1u : 0u - v);
    return t >> 1;
}

// Decoder frame end: the padding bits stay in the reservoir until the next
// frame starts; the stored CRC is compared with the frame's bytes.
inline bool read_frame_crc(TTA_byte_buffer &b) { return check_crc(b); }

// Encoder frame end: pending bits out, the last byte padded with zeros, then
// the CRC of the frame's bytes.
inline void write_frame_crc(TTA_byte_buffer &b) {
    while (b.reservoir_bits) {
        put_byte(b, static_cast<std::uint8_t>(b.bit_reservoir));
        b.bit_reservoir >>= 8;
        b.reservoir_bits = b.reservoir_bits > 8 ? b.reservoir_bits - 8 : 0;
    }
    put_crc(b);
}

}  // namespace tta

#endif  // TTA_RICE_CODER_H
