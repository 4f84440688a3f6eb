#include "format/md5.h"

#include <cstring>

namespace tta {
namespace {

inline std::uint32_t rotl(std::uint32_t x, unsigned s) { return x << s | x >> (32 - s); }

inline std::uint32_t load_le(const std::uint8_t *p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The sines' table and the rotations of the four rounds.
constexpr std::uint32_t sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr unsigned shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

}  // namespace

void md5::reset() {
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    length_ = 0;
    held_size_ = 0;
}

void md5::block(const std::uint8_t *p) {
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = load_le(p + 4 * i);
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (unsigned i = 0; i < 64; ++i) {
        std::uint32_t f;
        unsigned g;
        switch (i >> 4) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) & 15; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
        default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
        }
        const std::uint32_t t = d;
        d = c;
        c = b;
        b += rotl(a + f + sine[i] + m[g], shifts[i >> 4][i & 3]);
        a = t;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void md5::add(const std::uint8_t *data, std::size_t size) {
    length_ += size;
    if (held_size_) {
        const std::size_t take = size < 64 - held_size_ ? size : 64 - held_size_;
        std::memcpy(held_ + held_size_, data, take);
        held_size_ += take;
        data += take;
        size -= take;
        if (held_size_ < 64) return;
        block(held_);
        held_size_ = 0;
    }
    for (; size >= 64; data += 64, size -= 64) block(data);
    if (size) std::memcpy(held_, data, size);
    held_size_ = size;
}

void md5::digest(std::uint8_t out[16]) const {
    md5 copy = *this;
    // A one bit, zeros to 56 bytes of the last block, then the bit length.
    std::uint8_t tail[72] = {0x80};
    const std::size_t pad = (held_size_ < 56 ? 56 : 120) - held_size_;
    const std::uint64_t bits = length_ * 8;
    for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    copy.add(tail, pad + 8);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<std::uint8_t>(copy.state_[i] >> (8 * k));
}

}  // namespace tta
