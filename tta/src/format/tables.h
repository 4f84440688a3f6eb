// Constant tables shared by the decoder and the encoder, computed at compile
// time from their rules so that no hand-typed constant can be wrong.
#ifndef TTA_TABLES_H
#define TTA_TABLES_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace tta {
namespace table_rules {

constexpr std::array<std::uint32_t, 33> bit_masks() {
    std::array<std::uint32_t, 33> t{};
    for (unsigned n = 0; n < 32; ++n) t[n] = (std::uint32_t{1} << n) - 1u;
    t[32] = 0xFFFFFFFFu;
    return t;
}

constexpr std::array<std::uint32_t, 31> powers() {
    std::array<std::uint32_t, 31> t{};
    for (unsigned n = 0; n < 31; ++n) t[n] = std::uint32_t{1} << n;
    return t;
}

constexpr std::array<std::uint32_t, 256> crc32() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int i = 0; i < 8; ++i) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[n] = c;
    }
    return t;
}

// Eight tables for CRC-32 over eight bytes at a time: entry [j][n] is the
// register change of byte n followed by j zero bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 8> crc32_slices() {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    t[0] = crc32();
    for (std::size_t j = 1; j < 8; ++j)
        for (std::size_t n = 0; n < 256; ++n) t[j][n] = (t[j - 1][n] >> 8) ^ t[0][t[j - 1][n] & 0xFFu];
    return t;
}

constexpr std::array<std::uint64_t, 256> crc64() {
    std::array<std::uint64_t, 256> t{};
    for (std::uint64_t n = 0; n < 256; ++n) {
        std::uint64_t c = n << 56;
        for (int i = 0; i < 8; ++i)
            c = (c & 0x8000000000000000ull) ? (c << 1) ^ 0x42F0E1EBA9EA3693ull : c << 1;
        t[n] = c;
    }
    return t;
}

constexpr std::array<std::uint32_t, 256> half_of(const std::array<std::uint64_t, 256> &src, unsigned shift) {
    std::array<std::uint32_t, 256> t{};
    for (std::size_t i = 0; i < 256; ++i) t[i] = static_cast<std::uint32_t>(src[i] >> shift);
    return t;
}

}  // namespace table_rules

// Entry n has the n low bits set (n = 0..32).
inline constexpr std::array<std::uint32_t, 33> bit_mask_table = table_rules::bit_masks();
// Entry n is 2^n. The Rice thresholds of parameter k (0..25) are entries
// k + 4 and k + 5, so 30 is the last one read.
inline constexpr std::array<std::uint32_t, 31> power_table = table_rules::powers();
// Filter shift by sample_bytes - 2 (2- and 3-byte samples).
inline constexpr std::array<std::int32_t, 2> filter_shift_table = {9, 10};
// Reflected CRC-32, polynomial 0xEDB88320.
inline constexpr std::array<std::uint32_t, 256> crc32_table = table_rules::crc32();
inline constexpr std::array<std::array<std::uint32_t, 256>, 8> crc32_slice_table = table_rules::crc32_slices();
// MSB-first CRC-64 of polynomial 0x42F0E1EBA9EA3693, as low and high halves,
// which suits 32-bit targets.
inline constexpr std::array<std::uint32_t, 256> crc64_table_lo = table_rules::half_of(table_rules::crc64(), 0);
inline constexpr std::array<std::uint32_t, 256> crc64_table_hi = table_rules::half_of(table_rules::crc64(), 32);

}  // namespace tta

#endif  // TTA_TABLES_H
