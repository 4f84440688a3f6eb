// CRC-32 over runs by carry-less multiplication: 64 bytes folded per step in
// four 128-bit lanes, then one lane, then a Barrett reduction to the 32-bit
// register. Built with -mpclmul -msse4.1 and used only when the processor
// has both (kernel_support.cpp picks it).
#include <immintrin.h>

#include "format/byte_buffer.h"

namespace tta {
namespace {

inline __m128i load(const std::uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// a carried 128 bits (one lane step) onward and combined with the next 16 bytes.
inline __m128i fold(__m128i a, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00)), next);
}

}  // namespace

std::uint32_t crc32_update_clmul(std::uint32_t crc, const std::uint8_t *data, std::size_t n) {
    if (n < 64) return crc32_update_sliced(crc, data, n);
    // Folding constants of the reflected polynomial 0xEDB88320: x^k mod P
    // for the distances of a four-lane step and a one-lane step, for the
    // step from 64 to 32 bits, and P with its Barrett quotient.
    const __m128i fold4 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i fold1 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i fold64 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(data + 16), x3 = load(data + 32), x4 = load(data + 48);
    data += 64;
    n -= 64;
    for (; n >= 64; n -= 64, data += 64) {
        x1 = fold(x1, fold4, load(data));
        x2 = fold(x2, fold4, load(data + 16));
        x3 = fold(x3, fold4, load(data + 32));
        x4 = fold(x4, fold4, load(data + 48));
    }
    x1 = fold(fold(fold(x1, fold1, x2), fold1, x3), fold1, x4);
    for (; n >= 16; n -= 16, data += 16) x1 = fold(x1, fold1, load(data));
    // 128 bits to 64, to 32, and the reduction.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, fold1, 0x10));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), fold64, 0x00), _mm_srli_si128(x1, 4));
    __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), barrett, 0x00);
    crc = static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, q), 1));
    return crc32_update_bytewise(crc, data, n);
}

}  // namespace tta
