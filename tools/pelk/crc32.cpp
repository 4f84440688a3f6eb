/*
 * Computes the CRC-32 from lookup tables built once at start-up: crc32_update folds in eight bytes
 * per step, then takes the last zero to seven one at a time, with the same result as going
 * bytewise throughout.
 */
#include "crc32.h"

#include <array>

namespace pelk {
namespace {

// Eight tables, for eight bytes per step: entry [j][n] is the register change
// of byte n followed by j zero bytes.
std::array<std::array<std::uint32_t, 256>, 8> make_tables() {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (std::size_t j = 1; j < 8; ++j)
        for (std::size_t n = 0; n < 256; ++n) t[j][n] = (t[j - 1][n] >> 8) ^ t[0][t[j - 1][n] & 0xFFu];
    return t;
}

const std::array<std::array<std::uint32_t, 256>, 8> tables = make_tables();

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, const void *data, std::size_t size) {
    const auto *p = static_cast<const std::uint8_t *>(data);
    const auto &t = tables;
    // Undoes the inversion of the previous call's result, so pieces chain: A then B gives the CRC
    // of AB, and an empty piece returns crc unchanged.
    crc = ~crc;
    for (; size >= 8; size -= 8, p += 8) {
        const std::uint32_t lo = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                        std::uint32_t{p[3]} << 24);
        // p[0] has seven bytes after it in this step, hence table 7; p[7] has none, hence table 0.
        crc = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; size; --size, ++p) crc = t[0][(crc ^ *p) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

}  // namespace pelk
