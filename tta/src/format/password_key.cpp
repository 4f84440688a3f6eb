/*
 * Folds a password's bytes into a 64-bit CRC register, one table lookup per byte, and writes the
 * complemented register out as the key.
 */
#include "format/password_key.h"

#include "format/tables.h"

namespace tta {

void derive_password_key(void const *data, std::uint32_t length, std::int8_t key[8]) {
    // The 64-bit register as two 32-bit halves.
    std::uint32_t hi = 0xFFFFFFFFu, lo = 0xFFFFFFFFu;
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint32_t index = (hi >> 24) ^ bytes[i];
        // hi must be updated before lo, because it takes in the top byte that lo is about to shift
        // out.
        hi = crc64_table_hi[index] ^ ((hi << 8) | (lo >> 24));
        lo = crc64_table_lo[index] ^ (lo << 8);
    }
    hi = ~hi;
    lo = ~lo;
    for (int i = 0; i < 4; ++i) {
        key[i] = static_cast<std::int8_t>(static_cast<std::uint8_t>(lo >> (8 * i)));
        key[i + 4] = static_cast<std::int8_t>(static_cast<std::uint8_t>(hi >> (8 * i)));
    }
}

}  // namespace tta
