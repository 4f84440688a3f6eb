// Little-endian sample packing between the codec and the caller's areas.
#ifndef TTA_PCM_H
#define TTA_PCM_H

#include <cstdint>
#include <cstring>

#include "common/inline.h"

namespace tta {

TTA_INLINE void store_le16(std::uint8_t *p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    p[0] = static_cast<std::uint8_t>(u);
    p[1] = static_cast<std::uint8_t>(u >> 8);
}

// A 3-byte sample as one 4-byte store whose fourth byte the next sample
// overwrites; the caller guarantees the fourth byte lies inside its area.
TTA_INLINE void store_le32(std::uint8_t *p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(p, &u, 4);
#else
    p[0] = static_cast<std::uint8_t>(u);
    p[1] = static_cast<std::uint8_t>(u >> 8);
    p[2] = static_cast<std::uint8_t>(u >> 16);
    p[3] = static_cast<std::uint8_t>(u >> 24);
#endif
}

TTA_INLINE void store_le24(std::uint8_t *p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    p[0] = static_cast<std::uint8_t>(u);
    p[1] = static_cast<std::uint8_t>(u >> 8);
    p[2] = static_cast<std::uint8_t>(u >> 16);
}

TTA_INLINE std::int32_t load_le16(const std::uint8_t *p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

// Bit 23 is the sign.
TTA_INLINE std::int32_t load_le24(const std::uint8_t *p) {
    const std::uint32_t u = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
    return static_cast<std::int32_t>(u << 8) >> 8;
}

}  // namespace tta

#endif  // TTA_PCM_H
