// The 8-tap filter in 128-bit registers: coefficients, steps and history as
// two vectors of four each, for the x86-64 kernels, built once with SSE4.1
// and once with AVX2 (whose build adds the two-channel form in 256-bit
// registers).
#ifndef TTA_FILTER_SIMD_X86_H
#define TTA_FILTER_SIMD_X86_H

#include <immintrin.h>

#include "kernels/filter.h"

namespace tta {
namespace TTA_KERNEL_NAMESPACE {
namespace {

struct x86_filter {
    __m128i c0, c1, s0, s1, h0, h1;
    std::int32_t previous_residual;
    std::int32_t rounding;
    std::int32_t shift;

    TTA_INLINE void load(const TTA_filter_state &f) {
        c0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(f.coefficients));
        c1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(f.coefficients + 4));
        s0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(f.steps));
        s1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(f.steps + 4));
        h0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(f.history));
        h1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(f.history + 4));
        previous_residual = f.previous_residual;
        rounding = f.rounding;
        shift = f.sum_shift;
    }
    TTA_INLINE void store(TTA_filter_state &f) const {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(f.coefficients), c0);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(f.coefficients + 4), c1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(f.steps), s0);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(f.steps + 4), s1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(f.history), h0);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(f.history + 4), h1);
        f.previous_residual = previous_residual;
    }

    // Both runs below compute exactly what n filter steps compute, reordered
    // so that the value-to-value dependency is short.

    // *p in all four lanes, from memory in one instruction where AVX2 has it.
    static TTA_INLINE __m128i broadcast(const std::int32_t *p) {
#if defined(__AVX2__) && (defined(__GNUC__) || defined(__clang__))
        // Compilers keep *p in a general register when it is read there too,
        // and move it over in two instructions.
        __m128i lanes;
        __asm__("vpbroadcastd %1, %0" : "=x"(lanes) : "m"(*p));
        return lanes;
#else
        return _mm_set1_epi32(*p);
#endif
    }

    // Horizontal sums of a and b.
    static TTA_INLINE void sums(__m128i a, __m128i b, std::uint32_t &sa, std::uint32_t &sb) {
        const __m128i u = _mm_add_epi32(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
        const __m128i w = _mm_add_epi32(u, _mm_shuffle_epi32(u, _MM_SHUFFLE(2, 3, 0, 1)));
        sa = static_cast<std::uint32_t>(_mm_cvtsi128_si32(w));
        sb = static_cast<std::uint32_t>(_mm_extract_epi32(w, 2));
    }
    // steps[0..3] = steps[1..4]; steps[4..7] = g(history[4..7]) x 1, 2, 2, 4.
    TTA_INLINE void renew_steps() {
        s0 = _mm_alignr_epi8(s1, s0, 4);
        const __m128i negative = _mm_srai_epi32(h1, 31);
        s1 = _mm_sub_epi32(_mm_xor_si128(_mm_setr_epi32(1, 2, 2, 4), negative), negative);
    }
    // history[4..7] of the next step are x minus these (running sums of the
    // current history[7], [6], [5]).
    static TTA_INLINE __m128i history_sums(__m128i hi) {
        const __m128i up = _mm_srli_si128(hi, 4);  // h5 h6 h7 0
        return _mm_add_epi32(_mm_add_epi32(up, _mm_srli_si128(up, 4)), _mm_srli_si128(up, 8));
    }

    // Residuals in, values out, then the fixed predictor on `previous`. The
    // weighted sum of step i + 1 is split as A + x(i) * B,
    // where A and B depend only on what is known before x(i).
    TTA_INLINE void decode_run(std::int32_t *v, std::uint32_t n, std::int32_t &previous) {
        if (!n) return;
        // _mm_sign_epi32 takes only the sign of the previous residual.
        const __m128i sign = _mm_set1_epi32(previous_residual);
        c0 = _mm_add_epi32(c0, _mm_sign_epi32(s0, sign));
        c1 = _mm_add_epi32(c1, _mm_sign_epi32(s1, sign));
        std::uint32_t a, b, unused;
        sums(_mm_add_epi32(_mm_mullo_epi32(c0, h0), _mm_mullo_epi32(c1, h1)), c1, a, unused);
        a += static_cast<std::uint32_t>(rounding);
        b = 0;
        std::uint32_t x_before = 0;
        auto y = static_cast<std::uint32_t>(previous);
        std::int32_t r = 0;
#if defined(__GNUC__)
#pragma GCC unroll 2
#endif
        for (std::uint32_t i = 0; i < n; ++i) {
            r = v[i];
            const auto x = static_cast<std::uint32_t>(r) +
                           static_cast<std::uint32_t>(static_cast<std::int32_t>(a + x_before * b) >> shift);
            // Coefficients of step i + 1 and its A and B, from this step's history.
            renew_steps();
            const __m128i next_sign = broadcast(&v[i]);
            const __m128i n0 = _mm_add_epi32(c0, _mm_sign_epi32(s0, next_sign));
            const __m128i n1 = _mm_add_epi32(c1, _mm_sign_epi32(s1, next_sign));
            const __m128i low = _mm_alignr_epi8(h1, h0, 4);
            const __m128i run = history_sums(h1);
            sums(_mm_sub_epi32(_mm_mullo_epi32(n0, low), _mm_mullo_epi32(n1, run)), n1, a, b);
            a += static_cast<std::uint32_t>(rounding);
            h0 = low;
            h1 = _mm_sub_epi32(_mm_set1_epi32(static_cast<std::int32_t>(x)), run);
            c0 = n0;
            c1 = n1;
            x_before = x;
            y = x + static_cast<std::uint32_t>(fixed_prediction(static_cast<std::int32_t>(y)));
            v[i] = static_cast<std::int32_t>(y);
        }
        // The last step adapted the coefficients for a step that is not
        // taken; that adaptation is undone.
        const __m128i last_sign = _mm_set1_epi32(r);
        c0 = _mm_sub_epi32(c0, _mm_sign_epi32(s0, last_sign));
        c1 = _mm_sub_epi32(c1, _mm_sign_epi32(s1, last_sign));
        previous_residual = r;
        previous = static_cast<std::int32_t>(y);
    }

    // Values in, through the fixed predictor on `previous`, residuals out.
    // The weighted sum of step i is D1 + sign * D2, where D1
    // uses the coefficients before step i's adaptation and D2 the steps, so
    // only the choice by the sign waits for the previous residual.
    TTA_INLINE void encode_run(std::int32_t *v, std::uint32_t n, std::int32_t &previous) {
        if (!n) return;
        std::uint32_t d1, d2;
        sums(_mm_add_epi32(_mm_mullo_epi32(c0, h0), _mm_mullo_epi32(c1, h1)),
             _mm_add_epi32(_mm_mullo_epi32(s0, h0), _mm_mullo_epi32(s1, h1)), d1, d2);
        std::int32_t r = previous_residual;
        auto p = static_cast<std::uint32_t>(previous);
#if defined(__GNUC__)
#pragma GCC unroll 2
#endif
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto sample = static_cast<std::uint32_t>(v[i]);
            const auto x = static_cast<std::int32_t>(sample - static_cast<std::uint32_t>(fixed_prediction(static_cast<std::int32_t>(p))));
            p = sample;
            const std::uint32_t negative = 0u - static_cast<std::uint32_t>(r < 0);
            const std::uint32_t nonzero = 0u - static_cast<std::uint32_t>(r != 0);
            const std::uint32_t adapt = ((d2 & nonzero) ^ negative) - negative;
            const std::uint32_t total = d1 + adapt + static_cast<std::uint32_t>(rounding);
            const __m128i sign = _mm_set1_epi32(r);
            c0 = _mm_add_epi32(c0, _mm_sign_epi32(s0, sign));
            c1 = _mm_add_epi32(c1, _mm_sign_epi32(s1, sign));
            r = wrap_sub(x, static_cast<std::int32_t>(total) >> shift);
            renew_steps();
            const __m128i run = history_sums(h1);
            h0 = _mm_alignr_epi8(h1, h0, 4);
            h1 = _mm_sub_epi32(_mm_set1_epi32(x), run);
            sums(_mm_add_epi32(_mm_mullo_epi32(c0, h0), _mm_mullo_epi32(c1, h1)),
                 _mm_add_epi32(_mm_mullo_epi32(s0, h0), _mm_mullo_epi32(s1, h1)), d1, d2);
            v[i] = r;
        }
        previous_residual = r;
        previous = static_cast<std::int32_t>(p);
    }

#if defined(__AVX2__)
    struct pair;
#endif
};

#if defined(__AVX2__)
// Two channels' filters at once, one channel per 128-bit half of each 256-bit
// register. Every operation of x86_filter's runs stays within a half, so the
// arithmetic is the same; the per-value scalar work is done in the vector
// registers too, each channel's scalar in all four lanes of its half, so that
// no value has to cross between general and vector registers.
struct x86_filter::pair {
    __m256i c0, c1, s0, s1, h0, h1;
    __m256i previous_residual;  // per half, in all its lanes
    __m256i rounding;
    __m256i shift;

    static TTA_INLINE __m256i halves(__m128i low, __m128i high) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    }
    static TTA_INLINE __m256i load2(const std::int32_t *a, const std::int32_t *b) {
        return halves(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a)),
                      _mm_loadu_si128(reinterpret_cast<const __m128i *>(b)));
    }
    static TTA_INLINE void store2(__m256i v, std::int32_t *a, std::int32_t *b) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(a), _mm256_castsi256_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(b), _mm256_extracti128_si256(v, 1));
    }
    // *a in the four lanes of the low half, *b in those of the high half.
    static TTA_INLINE __m256i broadcast2(const std::int32_t *a, const std::int32_t *b) {
        return _mm256_blend_epi32(_mm256_set1_epi32(*a), _mm256_set1_epi32(*b), 0xF0);
    }
    static TTA_INLINE __m256i set2(std::int32_t a, std::int32_t b) {
        return halves(_mm_set1_epi32(a), _mm_set1_epi32(b));
    }
    // The low lane of each half to memory.
    static TTA_INLINE void store_lane0(__m256i v, std::int32_t *a, std::int32_t *b) {
        *a = _mm256_cvtsi256_si32(v);
        *b = _mm256_extract_epi32(v, 4);
    }

    TTA_INLINE void load(const TTA_filter_state &f, const TTA_filter_state &g) {
        c0 = load2(f.coefficients, g.coefficients);
        c1 = load2(f.coefficients + 4, g.coefficients + 4);
        s0 = load2(f.steps, g.steps);
        s1 = load2(f.steps + 4, g.steps + 4);
        h0 = load2(f.history, g.history);
        h1 = load2(f.history + 4, g.history + 4);
        previous_residual = set2(f.previous_residual, g.previous_residual);
        rounding = halves(_mm_cvtsi32_si128(f.rounding), _mm_cvtsi32_si128(g.rounding));
        shift = set2(f.sum_shift, g.sum_shift);
    }
    TTA_INLINE void store(TTA_filter_state &f, TTA_filter_state &g) const {
        store2(c0, f.coefficients, g.coefficients);
        store2(c1, f.coefficients + 4, g.coefficients + 4);
        store2(s0, f.steps, g.steps);
        store2(s1, f.steps + 4, g.steps + 4);
        store2(h0, f.history, g.history);
        store2(h1, f.history + 4, g.history + 4);
        store_lane0(previous_residual, &f.previous_residual, &g.previous_residual);
    }

    // Each half's sum in all four of its lanes.
    static TTA_INLINE __m256i sum(__m256i v) {
        const __m256i u = _mm256_add_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
        return _mm256_add_epi32(u, _mm256_shuffle_epi32(u, _MM_SHUFFLE(2, 3, 0, 1)));
    }
    TTA_INLINE void renew_steps() {
        s0 = _mm256_alignr_epi8(s1, s0, 4);
        const __m256i negative = _mm256_srai_epi32(h1, 31);
        s1 = _mm256_sub_epi32(_mm256_xor_si256(_mm256_setr_epi32(1, 2, 2, 4, 1, 2, 2, 4), negative), negative);
    }
    static TTA_INLINE __m256i history_sums(__m256i hi) {
        const __m256i up = _mm256_srli_si256(hi, 4);
        return _mm256_add_epi32(_mm256_add_epi32(up, _mm256_srli_si256(up, 4)), _mm256_srli_si256(up, 8));
    }
    // unfold_residual per lane: (v + 1 or -v) >> 1, as 0 - (v ^ odd) >> 1.
    static TTA_INLINE __m256i unfold(__m256i v) {
        const __m256i odd = _mm256_srai_epi32(_mm256_slli_epi32(v, 31), 31);
        return _mm256_srai_epi32(_mm256_sub_epi32(_mm256_setzero_si256(), _mm256_xor_si256(v, odd)), 1);
    }
    // fold_residual per lane: 2r - 1 for r > 0, else -2r.
    static TTA_INLINE __m256i fold(__m256i r) {
        const __m256i twice = _mm256_slli_epi32(r, 1);
        const __m256i positive = _mm256_cmpgt_epi32(r, _mm256_setzero_si256());
        return _mm256_blendv_epi8(_mm256_sub_epi32(_mm256_setzero_si256(), twice), _mm256_add_epi32(twice, positive),
                                  positive);
    }
    // (p * 31) >> 5 per lane, wrapping.
    static TTA_INLINE __m256i fixed_prediction(__m256i p) {
        return _mm256_srai_epi32(_mm256_sub_epi32(_mm256_slli_epi32(p, 5), p), 5);
    }

    // x86_filter::decode_run for both channels, n values each, with the
    // fixed predictor.
    TTA_INLINE void decode_run(std::int32_t *v, std::int32_t *w, std::uint32_t n, std::int32_t *previous_v,
                               std::int32_t *previous_w) {
        if (!n) return;
        c0 = _mm256_add_epi32(c0, _mm256_sign_epi32(s0, previous_residual));
        c1 = _mm256_add_epi32(c1, _mm256_sign_epi32(s1, previous_residual));
        // The rounding joins the product that is ready first.
        __m256i a = sum(_mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(c0, h0), rounding), _mm256_mullo_epi32(c1, h1)));
        __m256i b = _mm256_setzero_si256();
        __m256i x_before = _mm256_setzero_si256();
        __m256i y = set2(*previous_v, *previous_w);
        __m256i r = previous_residual;
#if defined(__GNUC__)
#pragma GCC unroll 2
#endif
        for (std::uint32_t i = 0; i < n; ++i) {
            r = broadcast2(&v[i], &w[i]);
            const __m256i x = _mm256_add_epi32(
                r, _mm256_srav_epi32(_mm256_add_epi32(a, _mm256_mullo_epi32(x_before, b)), shift));
            renew_steps();
            const __m256i n0 = _mm256_add_epi32(c0, _mm256_sign_epi32(s0, r));
            const __m256i n1 = _mm256_add_epi32(c1, _mm256_sign_epi32(s1, r));
            const __m256i low = _mm256_alignr_epi8(h1, h0, 4);
            const __m256i run = history_sums(h1);
            a = sum(_mm256_sub_epi32(_mm256_add_epi32(_mm256_mullo_epi32(n0, low), rounding), _mm256_mullo_epi32(n1, run)));
            b = sum(n1);
            h0 = low;
            h1 = _mm256_sub_epi32(x, run);
            c0 = n0;
            c1 = n1;
            x_before = x;
            y = _mm256_add_epi32(x, fixed_prediction(y));
            store_lane0(y, &v[i], &w[i]);
        }
        // The adaptation for the step after the last is undone.
        c0 = _mm256_sub_epi32(c0, _mm256_sign_epi32(s0, r));
        c1 = _mm256_sub_epi32(c1, _mm256_sign_epi32(s1, r));
        previous_residual = r;
        store_lane0(y, previous_v, previous_w);
    }

    // The same for codes (folded residuals) in v and w, where fill(i) puts
    // the codes of step i just before the step reads them, so that the caller
    // decodes them in the same loop. Their scalar work then hides the
    // latency of the filter, and the plain order of each step, with fewer
    // instructions than the split above, is the faster one.
    template <class Fill>
    TTA_INLINE void decode_codes_run(std::int32_t *v, std::int32_t *w, std::uint32_t n, std::int32_t *previous_v,
                                     std::int32_t *previous_w, Fill fill) {
        if (!n) return;
        __m256i y = set2(*previous_v, *previous_w);
        __m256i r = previous_residual;
        for (std::uint32_t i = 0; i < n; ++i) {
            fill(i);
            const __m256i residual = unfold(broadcast2(&v[i], &w[i]));
            c0 = _mm256_add_epi32(c0, _mm256_sign_epi32(s0, r));
            c1 = _mm256_add_epi32(c1, _mm256_sign_epi32(s1, r));
            const __m256i p = sum(_mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(c0, h0), rounding),
                                                   _mm256_mullo_epi32(c1, h1)));
            renew_steps();
            const __m256i x = _mm256_add_epi32(residual, _mm256_srav_epi32(p, shift));
            const __m256i run = history_sums(h1);
            h0 = _mm256_alignr_epi8(h1, h0, 4);
            h1 = _mm256_sub_epi32(x, run);
            r = residual;
            y = _mm256_add_epi32(x, fixed_prediction(y));
            store_lane0(y, &v[i], &w[i]);
        }
        previous_residual = r;
        store_lane0(y, previous_v, previous_w);
    }

    // x86_filter::encode_run for both channels, n values each, with the
    // fixed predictor, in the plain order of a step: the coefficients adapt
    // by the previous residual's sign, then one weighted sum. Its latency
    // hides behind the codes' scalar work, and it takes fewer instructions
    // than splitting the sum so as not to wait on that sign. drain(i), when
    // given, takes the residuals of step i from v[i] and w[i] as soon as they
    // are stored. With CODES, drain(code_v, code_w) takes the codes (folded
    // residuals) of each step from the registers instead, and v and w keep
    // the samples.
    template <bool CODES = false, class Drain = no_hook>
    TTA_INLINE void encode_run(std::int32_t *v, std::int32_t *w, std::uint32_t n, std::int32_t *previous_v,
                               std::int32_t *previous_w, Drain drain = Drain{}) {
        if (!n) return;
        __m256i r = previous_residual;
        __m256i p = set2(*previous_v, *previous_w);
        for (std::uint32_t i = 0; i < n; ++i) {
            const __m256i sample = broadcast2(&v[i], &w[i]);
            const __m256i x = _mm256_sub_epi32(sample, fixed_prediction(p));
            p = sample;
            c0 = _mm256_add_epi32(c0, _mm256_sign_epi32(s0, r));
            c1 = _mm256_add_epi32(c1, _mm256_sign_epi32(s1, r));
            const __m256i total = sum(_mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(c0, h0), rounding),
                                                       _mm256_mullo_epi32(c1, h1)));
            r = _mm256_sub_epi32(x, _mm256_srav_epi32(total, shift));
            renew_steps();
            const __m256i run = history_sums(h1);
            h0 = _mm256_alignr_epi8(h1, h0, 4);
            h1 = _mm256_sub_epi32(x, run);
            if constexpr (CODES) {
                const __m256i codes = fold(r);
                drain(static_cast<std::uint32_t>(_mm256_cvtsi256_si32(codes)),
                      static_cast<std::uint32_t>(_mm256_extract_epi32(codes, 4)));
            } else {
                store_lane0(r, &v[i], &w[i]);
                drain(i);
            }
        }
        previous_residual = r;
        store_lane0(p, previous_v, previous_w);
    }
};
#endif

}  // namespace
}  // namespace TTA_KERNEL_NAMESPACE
}  // namespace tta

#endif  // TTA_FILTER_SIMD_X86_H
