/*
 * Computes an MD5 digest incrementally. add cuts the input into 64-byte blocks, passes each to
 * block, which mixes it into the four state words, and keeps an incomplete remainder in held_ for
 * the next call. digest pads and finishes a copy, so adding can go on afterwards. Between calls
 * held_size_ stays below 64 and length_ counts all bytes added since the last reset.
 */
#include "format/md5.h"

#include <cstring>

namespace tta {
namespace {

// s must lie in 1 to 31: with 0 the right shift would be by 32, which is undefined. The rotations
// used below run from 4 to 23.
inline std::uint32_t rotl(std::uint32_t x, unsigned s) { return x << s | x >> (32 - s); }

// Built byte by byte, so neither the host's byte order nor the alignment of p matters.
inline std::uint32_t load_le(const std::uint8_t *p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

void md5::reset() {
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    length_ = 0;
    // The bytes in held_ need no clearing, since only the first held_size_ of them are ever used.
    held_size_ = 0;
}

// One step of a round: a = b + ((a + f(b, c, d) + m + k) <<< s), the roles
// of the four words turning by one each step. b is the word the previous
// step has just made, so each f takes it last: G's two halves have no bit
// in common, so their | is a +, and the half without b joins a, m and k
// first; H joins c and d first.
#define TTA_MD5_F(b, c, d) (d ^ (b & (c ^ d)))
#define TTA_MD5_H(b, c, d) (b ^ (c ^ d))
#define TTA_MD5_I(b, c, d) (c ^ (b | ~d))
// f is pasted onto TTA_MD5_ to pick the round's function; x is the message word. The right side is
// fully evaluated before a is overwritten, and the sums wrap as unsigned arithmetic.
#define TTA_MD5_STEP(f, a, b, c, d, x, k, s) a = b + rotl(a + x + k + TTA_MD5_##f(b, c, d), s)
#define TTA_MD5_STEP_G(a, b, c, d, x, k, s) a = b + rotl(a + x + k + (c & ~d) + (b & d), s)

// Reads exactly 64 bytes at p. The steps form a dependency chain, each using the word made just
// before it, so their order cannot change.
void md5::block(const std::uint8_t *p) {
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = load_le(p + 4 * i);
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    TTA_MD5_STEP(F, a, b, c, d, m[0], 0xd76aa478u, 7);
    TTA_MD5_STEP(F, d, a, b, c, m[1], 0xe8c7b756u, 12);
    TTA_MD5_STEP(F, c, d, a, b, m[2], 0x242070dbu, 17);
    TTA_MD5_STEP(F, b, c, d, a, m[3], 0xc1bdceeeu, 22);
    TTA_MD5_STEP(F, a, b, c, d, m[4], 0xf57c0fafu, 7);
    TTA_MD5_STEP(F, d, a, b, c, m[5], 0x4787c62au, 12);
    TTA_MD5_STEP(F, c, d, a, b, m[6], 0xa8304613u, 17);
    TTA_MD5_STEP(F, b, c, d, a, m[7], 0xfd469501u, 22);
    TTA_MD5_STEP(F, a, b, c, d, m[8], 0x698098d8u, 7);
    TTA_MD5_STEP(F, d, a, b, c, m[9], 0x8b44f7afu, 12);
    TTA_MD5_STEP(F, c, d, a, b, m[10], 0xffff5bb1u, 17);
    TTA_MD5_STEP(F, b, c, d, a, m[11], 0x895cd7beu, 22);
    TTA_MD5_STEP(F, a, b, c, d, m[12], 0x6b901122u, 7);
    TTA_MD5_STEP(F, d, a, b, c, m[13], 0xfd987193u, 12);
    TTA_MD5_STEP(F, c, d, a, b, m[14], 0xa679438eu, 17);
    TTA_MD5_STEP(F, b, c, d, a, m[15], 0x49b40821u, 22);
    // From here the message words are taken in steps of 5 from 1, modulo 16: 1, 6, 11, 0.
    TTA_MD5_STEP_G(a, b, c, d, m[1], 0xf61e2562u, 5);
    TTA_MD5_STEP_G(d, a, b, c, m[6], 0xc040b340u, 9);
    TTA_MD5_STEP_G(c, d, a, b, m[11], 0x265e5a51u, 14);
    TTA_MD5_STEP_G(b, c, d, a, m[0], 0xe9b6c7aau, 20);
    TTA_MD5_STEP_G(a, b, c, d, m[5], 0xd62f105du, 5);
    TTA_MD5_STEP_G(d, a, b, c, m[10], 0x02441453u, 9);
    TTA_MD5_STEP_G(c, d, a, b, m[15], 0xd8a1e681u, 14);
    TTA_MD5_STEP_G(b, c, d, a, m[4], 0xe7d3fbc8u, 20);
    TTA_MD5_STEP_G(a, b, c, d, m[9], 0x21e1cde6u, 5);
    TTA_MD5_STEP_G(d, a, b, c, m[14], 0xc33707d6u, 9);
    TTA_MD5_STEP_G(c, d, a, b, m[3], 0xf4d50d87u, 14);
    TTA_MD5_STEP_G(b, c, d, a, m[8], 0x455a14edu, 20);
    TTA_MD5_STEP_G(a, b, c, d, m[13], 0xa9e3e905u, 5);
    TTA_MD5_STEP_G(d, a, b, c, m[2], 0xfcefa3f8u, 9);
    TTA_MD5_STEP_G(c, d, a, b, m[7], 0x676f02d9u, 14);
    TTA_MD5_STEP_G(b, c, d, a, m[12], 0x8d2a4c8au, 20);
    // This round goes in steps of 3 from 5: 5, 8, 11, 14, 1.
    TTA_MD5_STEP(H, a, b, c, d, m[5], 0xfffa3942u, 4);
    TTA_MD5_STEP(H, d, a, b, c, m[8], 0x8771f681u, 11);
    TTA_MD5_STEP(H, c, d, a, b, m[11], 0x6d9d6122u, 16);
    TTA_MD5_STEP(H, b, c, d, a, m[14], 0xfde5380cu, 23);
    TTA_MD5_STEP(H, a, b, c, d, m[1], 0xa4beea44u, 4);
    TTA_MD5_STEP(H, d, a, b, c, m[4], 0x4bdecfa9u, 11);
    TTA_MD5_STEP(H, c, d, a, b, m[7], 0xf6bb4b60u, 16);
    TTA_MD5_STEP(H, b, c, d, a, m[10], 0xbebfbc70u, 23);
    TTA_MD5_STEP(H, a, b, c, d, m[13], 0x289b7ec6u, 4);
    TTA_MD5_STEP(H, d, a, b, c, m[0], 0xeaa127fau, 11);
    TTA_MD5_STEP(H, c, d, a, b, m[3], 0xd4ef3085u, 16);
    TTA_MD5_STEP(H, b, c, d, a, m[6], 0x04881d05u, 23);
    TTA_MD5_STEP(H, a, b, c, d, m[9], 0xd9d4d039u, 4);
    TTA_MD5_STEP(H, d, a, b, c, m[12], 0xe6db99e5u, 11);
    TTA_MD5_STEP(H, c, d, a, b, m[15], 0x1fa27cf8u, 16);
    TTA_MD5_STEP(H, b, c, d, a, m[2], 0xc4ac5665u, 23);
    // The last round goes in steps of 7 from 0: 0, 7, 14, 5.
    TTA_MD5_STEP(I, a, b, c, d, m[0], 0xf4292244u, 6);
    TTA_MD5_STEP(I, d, a, b, c, m[7], 0x432aff97u, 10);
    TTA_MD5_STEP(I, c, d, a, b, m[14], 0xab9423a7u, 15);
    TTA_MD5_STEP(I, b, c, d, a, m[5], 0xfc93a039u, 21);
    TTA_MD5_STEP(I, a, b, c, d, m[12], 0x655b59c3u, 6);
    TTA_MD5_STEP(I, d, a, b, c, m[3], 0x8f0ccc92u, 10);
    TTA_MD5_STEP(I, c, d, a, b, m[10], 0xffeff47du, 15);
    TTA_MD5_STEP(I, b, c, d, a, m[1], 0x85845dd1u, 21);
    TTA_MD5_STEP(I, a, b, c, d, m[8], 0x6fa87e4fu, 6);
    TTA_MD5_STEP(I, d, a, b, c, m[15], 0xfe2ce6e0u, 10);
    TTA_MD5_STEP(I, c, d, a, b, m[6], 0xa3014314u, 15);
    TTA_MD5_STEP(I, b, c, d, a, m[13], 0x4e0811a1u, 21);
    TTA_MD5_STEP(I, a, b, c, d, m[4], 0xf7537e82u, 6);
    TTA_MD5_STEP(I, d, a, b, c, m[11], 0xbd3af235u, 10);
    TTA_MD5_STEP(I, c, d, a, b, m[2], 0x2ad7d2bbu, 15);
    TTA_MD5_STEP(I, b, c, d, a, m[9], 0xeb86d391u, 21);
    // The result is added to the state from before the block, which chains each block to all
    // earlier ones.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

#undef TTA_MD5_STEP
#undef TTA_MD5_STEP_G
#undef TTA_MD5_F
#undef TTA_MD5_H
#undef TTA_MD5_I

void md5::add(const std::uint8_t *data, std::size_t size) {
    length_ += size;
    // A partly filled held_ must be completed first, or the bytes would be hashed out of order.
    // With 60 held and 10 given, 4 are taken, the block is run and 6 are left for the code below.
    if (held_size_) {
        const std::size_t take = size < 64 - held_size_ ? size : 64 - held_size_;
        std::memcpy(held_ + held_size_, data, take);
        held_size_ += take;
        data += take;
        size -= take;
        // Still short of a block: everything given is already in held_, and held_size_ must keep
        // its new value.
        if (held_size_ < 64) return;
        block(held_);
        held_size_ = 0;
    }
    // Whole blocks are hashed straight from the caller's memory without passing through held_.
    for (; size >= 64; data += 64, size -= 64) block(data);
    if (size) std::memcpy(held_, data, size);
    held_size_ = size;
}

void md5::digest(std::uint8_t out[16]) const {
    md5 copy = *this;
    // A one bit, zeros to 56 bytes of the last block, then the bit length.
    std::uint8_t tail[72] = {0x80};
    // Fills up to 8 bytes short of a block end, with at least one byte for the 0x80. Holding 10
    // bytes gives 46, and 46 + 8 completes the block; holding 56 leaves no room for the length, so
    // 64 are used and a second block follows. That is the longest case and fills all 72 bytes of
    // tail.
    const std::size_t pad = (held_size_ < 56 ? 56 : 120) - held_size_;
    // Taken from this object's length_, so the padding added to the copy is not counted.
    const std::uint64_t bits = length_ * 8;
    for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    copy.add(tail, pad + 8);
    // The final add ended on a block boundary, so the copy's state is complete; each word goes out
    // low byte first.
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<std::uint8_t>(copy.state_[i] >> (8 * k));
}

}  // namespace tta
