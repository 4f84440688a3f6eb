// The 8-tap filter on SSE4.1 registers: coefficients, steps and history as
// two vectors of four each, for the x86-64 kernels (SSE4.1 and AVX2 builds).
#ifndef TTA_FILTER_SIMD_X86_H
#define TTA_FILTER_SIMD_X86_H

#include <immintrin.h>

#include "filter.h"

namespace tta {
namespace TTA_KERNEL_NAMESPACE {
namespace {

// Runs an adaptive 8-tap predictor one value at a time with its state held in registers. load
// brings the state in, decode or encode is then called once per value in stream order, and store
// writes the state back. Both directions predict from past values, set previous to the residual
// and push the sample x into the history, so an encoder and a decoder that start from equal states
// stay in step. Arithmetic wraps at 32 bits throughout.
struct sse_filter {
    __m128i c0, c1, s0, s1, h0, h1;
    std::int32_t previous;
    std::int32_t rounding;
    std::int32_t shift;

    TTA_INLINE void load(const TTA_filter_state &f) {
        c0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(f.coefficients));
        c1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(f.coefficients + 4));
        s0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(f.steps));
        s1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(f.steps + 4));
        h0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(f.history));
        h1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(f.history + 4));
        previous = f.previous_residual;
        rounding = f.rounding;
        shift = f.sum_shift;
    }
    // rounding and shift are not written back because no method here changes them after load.
    TTA_INLINE void store(TTA_filter_state &f) const {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(f.coefficients), c0);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(f.coefficients + 4), c1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(f.steps), s0);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(f.steps + 4), s1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(f.history), h0);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(f.history + 4), h1);
        f.previous_residual = previous;
    }

    // Adapts, predicts and renews the steps; returns the prediction.
    TTA_INLINE std::int32_t predict() {
        // The last residual's sign steers the adaptation: each step is added to its coefficient
        // when previous is positive, subtracted when negative, and left out when it is 0. This
        // must come before the products, which use the adapted coefficients.
        const __m128i sign = _mm_set1_epi32(previous);
        c0 = _mm_add_epi32(c0, _mm_sign_epi32(s0, sign));
        c1 = _mm_add_epi32(c1, _mm_sign_epi32(s1, sign));
        __m128i sum = _mm_add_epi32(_mm_mullo_epi32(c0, h0), _mm_mullo_epi32(c1, h1));
        // Adds the four lanes by swapping halves, then neighbours: 1, 2, 3, 4 becomes 4, 6, 4, 6
        // and then 10 in every lane.
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
        // steps[0..3] = steps[1..4]; steps[4..7] = g(history[4..7]) x 1, 2, 2, 4.
        s0 = _mm_alignr_epi8(s1, s0, 4);
        // The mask is -1 for a negative history value and 0 otherwise, and (v ^ mask) - mask
        // negates v under -1: 2 becomes -3, then -2. A history value of 0 gives a positive step.
        // The old s1 was needed for s0 above, so it is replaced only now.
        const __m128i negative = _mm_srai_epi32(h1, 31);
        s1 = _mm_sub_epi32(_mm_xor_si128(_mm_setr_epi32(1, 2, 2, 4), negative), negative);
        // Added as unsigned so that overflow wraps instead of being undefined; the cast back to
        // signed makes the shift keep the sign.
        const auto total = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum)) + static_cast<std::uint32_t>(rounding);
        return static_cast<std::int32_t>(total) >> shift;
    }
    // history[0..3] = history[1..4]; history[4..7] = x minus the running sums
    // of the old history[7], [6], [5].
    TTA_INLINE void update_history(std::int32_t x) {
        const __m128i up = _mm_srli_si128(h1, 4);                                 // h5 h6 h7 0
        const __m128i sums = _mm_add_epi32(_mm_add_epi32(up, _mm_srli_si128(up, 4)), _mm_srli_si128(up, 8));
        // Needs the old h1, whose lowest lane becomes history[3], so it must run before h1 is
        // replaced. With old history[5..7] = 1, 2, 3 and x = 10, sums is 6, 5, 3, 0 and the new h1
        // is 4, 5, 7, 10.
        h0 = _mm_alignr_epi8(h1, h0, 4);
        h1 = _mm_sub_epi32(_mm_set1_epi32(x), sums);
    }
    TTA_INLINE std::int32_t decode(std::int32_t r) {
        const std::int32_t x = wrap_add(r, predict());
        // Set only after predict(), which adapts by the residual of the value before this one.
        previous = r;
        update_history(x);
        return x;
    }
    TTA_INLINE std::int32_t encode(std::int32_t x) {
        const std::int32_t r = wrap_sub(x, predict());
        previous = r;
        update_history(x);
        return r;
    }
};

}  // namespace
}  // namespace TTA_KERNEL_NAMESPACE
}  // namespace tta

#endif  // TTA_FILTER_SIMD_X86_H
