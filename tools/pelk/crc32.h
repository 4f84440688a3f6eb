// CRC-32 (reflected, polynomial 0xEDB88320) of the TTA container: the header,
// the seek table and every frame end in the CRC-32 of their own bytes.
#ifndef PELK_CRC32_H
#define PELK_CRC32_H

#include <cstddef>
#include <cstdint>

namespace pelk {

// Continues a CRC over more bytes; start with crc32_update(0, ...).
std::uint32_t crc32_update(std::uint32_t crc, const void *data, std::size_t size);

inline std::uint32_t crc32(const void *data, std::size_t size) { return crc32_update(0, data, size); }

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
inline void store_le64(std::uint8_t *p, std::uint64_t v) {
    store_le32(p, static_cast<std::uint32_t>(v));
    store_le32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace pelk

#endif  // PELK_CRC32_H
