// Frame kernels with the filter on NEON registers, for ARM; on 32-bit ARM
// built with -mfpu=neon and used only when the processor has NEON. The runs
// are those of the x86 filter, in NEON instructions.
#define TTA_KERNEL_NAMESPACE kernels_neon
#include <arm_neon.h>

#include "kernels/frame_kernels.h"

namespace tta {
namespace kernels_neon {
namespace {

// Runs the adaptive filter and the fixed predictor over one channel's values in place, with eight
// coefficients, steps and history values held in pairs of four-lane registers. A caller loads the
// state, makes runs in one direction and stores it back; the fixed predictor's last sample travels
// separately, as previous. Between runs the adaptation for the last residual is still pending,
// remembered only through previous_residual. Sums wrap modulo 2^32.
struct neon_filter {
    int32x4_t c0, c1, s0, s1, h0, h1;
    std::int32_t previous_residual;
    std::int32_t rounding;
    std::int32_t shift;

    TTA_INLINE void load(const TTA_filter_state &f) {
        c0 = vld1q_s32(f.coefficients);
        c1 = vld1q_s32(f.coefficients + 4);
        s0 = vld1q_s32(f.steps);
        s1 = vld1q_s32(f.steps + 4);
        h0 = vld1q_s32(f.history);
        h1 = vld1q_s32(f.history + 4);
        previous_residual = f.previous_residual;
        rounding = f.rounding;
        shift = f.sum_shift;
    }
    TTA_INLINE void store(TTA_filter_state &f) const {
        vst1q_s32(f.coefficients, c0);
        vst1q_s32(f.coefficients + 4, c1);
        vst1q_s32(f.steps, s0);
        vst1q_s32(f.steps + 4, s1);
        vst1q_s32(f.history, h0);
        vst1q_s32(f.history + 4, h1);
        // rounding and shift are not written back, since no run changes them.
        f.previous_residual = previous_residual;
    }

    static TTA_INLINE std::int32_t sign_of(std::int32_t r) { return (r > 0) - (r < 0); }
    static TTA_INLINE void sums(int32x4_t a, int32x4_t b, std::uint32_t &sa, std::uint32_t &sb) {
        // Adds up the lanes of both vectors together: a = {1, 2, 3, 4} folds to {4, 6}, then to
        // 10.
        const int32x2_t p = vpadd_s32(vadd_s32(vget_low_s32(a), vget_high_s32(a)), vadd_s32(vget_low_s32(b), vget_high_s32(b)));
        sa = static_cast<std::uint32_t>(vget_lane_s32(p, 0));
        sb = static_cast<std::uint32_t>(vget_lane_s32(p, 1));
    }
    TTA_INLINE void renew_steps() {
        s0 = vextq_s32(s0, s1, 1);
        static const std::int32_t m[4] = {1, 2, 2, 4};
        const int32x4_t negative = vshrq_n_s32(h1, 31);
        // Each new step takes the sign of its history lane, zero counting as positive: h1 = {5,
        // -3, 0, -7} gives {1, -2, 2, -4}. This must run before h1 is replaced.
        s1 = vsubq_s32(veorq_s32(vld1q_s32(m), negative), negative);
    }
    static TTA_INLINE int32x4_t history_sums(int32x4_t hi) {
        const int32x4_t zero = vdupq_n_s32(0);
        const int32x4_t up = vextq_s32(hi, zero, 1);  // h5 h6 h7 0
        // Gives {h5+h6+h7, h6+h7, h7, 0}; the new upper history is x minus this. For {1, 2, 3, 4}
        // the sums are {9, 7, 4, 0}, and x = 10 then makes {1, 3, 6, 10}.
        return vaddq_s32(vaddq_s32(up, vextq_s32(up, zero, 1)), vextq_s32(up, zero, 2));
    }

    TTA_INLINE void decode_run(std::int32_t *v, std::uint32_t n, std::int32_t &previous) {
        // An empty run must leave here, or the pending residual would be overwritten with 0.
        if (!n) return;
        const std::int32_t sign = sign_of(previous_residual);
        c0 = vmlaq_n_s32(c0, s0, sign);
        c1 = vmlaq_n_s32(c1, s1, sign);
        std::uint32_t a, b, unused;
        sums(vaddq_s32(vmulq_s32(c0, h0), vmulq_s32(c1, h1)), c1, a, unused);
        a += static_cast<std::uint32_t>(rounding);
        b = 0;
        std::uint32_t x_before = 0;
        auto y = static_cast<std::uint32_t>(previous);
        std::int32_t r = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            r = v[i];
            // The newest x enters all four upper history lanes, so the filter sum splits into a,
            // which doesn't depend on it, and x_before times b, the sum of the upper coefficients.
            // Only one multiply-add has to wait for x. On the first turn b is 0 and a is the whole
            // sum.
            const auto x = static_cast<std::uint32_t>(r) +
                           static_cast<std::uint32_t>(static_cast<std::int32_t>(a + x_before * b) >> shift);
            renew_steps();
            // The sign comes from the residual just read, so the next coefficients are ready
            // without waiting for x.
            const std::int32_t next_sign = sign_of(r);
            const int32x4_t n0 = vmlaq_n_s32(c0, s0, next_sign);
            const int32x4_t n1 = vmlaq_n_s32(c1, s1, next_sign);
            const int32x4_t low = vextq_s32(h0, h1, 1);
            const int32x4_t run = history_sums(h1);
            sums(vsubq_s32(vmulq_s32(n0, low), vmulq_s32(n1, run)), n1, a, b);
            a += static_cast<std::uint32_t>(rounding);
            h0 = low;
            h1 = vsubq_s32(vdupq_n_s32(static_cast<std::int32_t>(x)), run);
            c0 = n0;
            c1 = n1;
            x_before = x;
            y = x + static_cast<std::uint32_t>(fixed_prediction(static_cast<std::int32_t>(y)));
            v[i] = static_cast<std::int32_t>(y);
        }
        // The last step adapted the coefficients for a step that is not
        // taken; that adaptation is undone.
        const std::int32_t last_sign = sign_of(r);
        // The undoing is exact, because lanes wrap and s0 and s1 are still the steps that were
        // added.
        c0 = vmlsq_n_s32(c0, s0, last_sign);
        c1 = vmlsq_n_s32(c1, s1, last_sign);
        previous_residual = r;
        previous = static_cast<std::int32_t>(y);
    }

    TTA_INLINE void encode_run(std::int32_t *v, std::uint32_t n, std::int32_t &previous) {
        if (!n) return;
        std::uint32_t d1, d2;
        // When encoding, a residual is known only after its prediction, so coefficients and steps
        // are each summed with the history; the adapted sum is then d1 plus, minus or without d2.
        sums(vaddq_s32(vmulq_s32(c0, h0), vmulq_s32(c1, h1)), vaddq_s32(vmulq_s32(s0, h0), vmulq_s32(s1, h1)), d1, d2);
        std::int32_t r = previous_residual;
        auto p = static_cast<std::uint32_t>(previous);
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto sample = static_cast<std::uint32_t>(v[i]);
            const auto x = static_cast<std::int32_t>(sample - static_cast<std::uint32_t>(fixed_prediction(static_cast<std::int32_t>(p))));
            p = sample;
            const std::uint32_t negative = 0u - static_cast<std::uint32_t>(r < 0);
            const std::uint32_t nonzero = 0u - static_cast<std::uint32_t>(r != 0);
            // Multiplies d2 by the sign of r without a branch: for d2 = 7, r = -5 gives -7 and r =
            // 0 gives 0.
            const std::uint32_t adapt = ((d2 & nonzero) ^ negative) - negative;
            const std::uint32_t total = d1 + adapt + static_cast<std::uint32_t>(rounding);
            const std::int32_t sign = sign_of(r);
            // The coefficients catch up with the adaptation already counted in total, before
            // renew_steps changes the steps.
            c0 = vmlaq_n_s32(c0, s0, sign);
            c1 = vmlaq_n_s32(c1, s1, sign);
            r = wrap_sub(x, static_cast<std::int32_t>(total) >> shift);
            renew_steps();
            const int32x4_t run = history_sums(h1);
            h0 = vextq_s32(h0, h1, 1);
            h1 = vsubq_s32(vdupq_n_s32(x), run);
            sums(vaddq_s32(vmulq_s32(c0, h0), vmulq_s32(c1, h1)), vaddq_s32(vmulq_s32(s0, h0), vmulq_s32(s1, h1)), d1, d2);
            v[i] = r;
        }
        previous_residual = r;
        previous = static_cast<std::int32_t>(p);
    }
};

}  // namespace
}  // namespace kernels_neon

const kernel_table neon_kernels = kernels_neon::kernels_of<kernels_neon::neon_filter>::table;

}  // namespace tta
