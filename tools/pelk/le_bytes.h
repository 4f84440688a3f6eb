// Little-endian loads and stores for the audio file headers pelk reads and
// writes (WAV, RF64, AIFF's chunk walk).
#ifndef PELK_LE_BYTES_H
#define PELK_LE_BYTES_H

#include <cstddef>
#include <cstdint>

namespace pelk {

inline std::uint32_t load_le32(const std::uint8_t *p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
inline std::uint16_t load_le16(const std::uint8_t *p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline void store_le32(std::uint8_t *p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void store_le16(std::uint8_t *p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
// One sample as the codec takes it: 2 bytes, or 3 for samples wider than 16
// bits; returns the place of the next one.
inline std::uint8_t *store_packed_sample(std::uint8_t *p, std::uint32_t v, bool three) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    if (!three) return p + 2;
    p[2] = static_cast<std::uint8_t>(v >> 16);
    return p + 3;
}
inline void store_le64(std::uint8_t *p, std::uint64_t v) {
    store_le32(p, static_cast<std::uint32_t>(v));
    store_le32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace pelk

#endif  // PELK_LE_BYTES_H
