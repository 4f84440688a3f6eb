// The prediction stages between samples and residuals: an 8-tap sign-sign
// adaptive filter and a fixed first-order predictor per channel, and the
// inter-channel decorrelation of a sample frame. All arithmetic wraps in 32
// bits (done on uint32), identically in both directions.
#ifndef TTA_FILTER_H
#define TTA_FILTER_H

#include "common/inline.h"
#include "kernels/rice_coder.h"

namespace tta {

TTA_INLINE std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
TTA_INLINE std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
TTA_INLINE std::int32_t wrap_mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// Adapts the coefficients, forms the prediction and shifts the steps; shared
// by both directions.
TTA_INLINE std::int32_t filter_predict(TTA_filter_state &f) {
    std::int32_t *c = f.coefficients;
    std::int32_t *s = f.steps;
    const std::int32_t *h = f.history;
    if (f.previous_residual < 0) {
        c[0] = wrap_sub(c[0], s[0]); c[1] = wrap_sub(c[1], s[1]);
        c[2] = wrap_sub(c[2], s[2]); c[3] = wrap_sub(c[3], s[3]);
        c[4] = wrap_sub(c[4], s[4]); c[5] = wrap_sub(c[5], s[5]);
        c[6] = wrap_sub(c[6], s[6]); c[7] = wrap_sub(c[7], s[7]);
    } else if (f.previous_residual > 0) {
        c[0] = wrap_add(c[0], s[0]); c[1] = wrap_add(c[1], s[1]);
        c[2] = wrap_add(c[2], s[2]); c[3] = wrap_add(c[3], s[3]);
        c[4] = wrap_add(c[4], s[4]); c[5] = wrap_add(c[5], s[5]);
        c[6] = wrap_add(c[6], s[6]); c[7] = wrap_add(c[7], s[7]);
    }
    std::uint32_t sum = static_cast<std::uint32_t>(f.rounding);
    sum += static_cast<std::uint32_t>(c[0]) * static_cast<std::uint32_t>(h[0]);
    sum += static_cast<std::uint32_t>(c[1]) * static_cast<std::uint32_t>(h[1]);
    sum += static_cast<std::uint32_t>(c[2]) * static_cast<std::uint32_t>(h[2]);
    sum += static_cast<std::uint32_t>(c[3]) * static_cast<std::uint32_t>(h[3]);
    sum += static_cast<std::uint32_t>(c[4]) * static_cast<std::uint32_t>(h[4]);
    sum += static_cast<std::uint32_t>(c[5]) * static_cast<std::uint32_t>(h[5]);
    sum += static_cast<std::uint32_t>(c[6]) * static_cast<std::uint32_t>(h[6]);
    sum += static_cast<std::uint32_t>(c[7]) * static_cast<std::uint32_t>(h[7]);
    s[0] = s[1]; s[1] = s[2]; s[2] = s[3]; s[3] = s[4];
    s[4] = h[4] < 0 ? -1 : 1;
    s[5] = h[5] < 0 ? -2 : 2;
    s[6] = h[6] < 0 ? -2 : 2;
    s[7] = h[7] < 0 ? -4 : 4;
    return static_cast<std::int32_t>(sum) >> f.sum_shift;
}

// history[7] is the latest value, [6] its first, [5] its second and [4] its
// third difference; [0..3] keep the four previous third differences.
TTA_INLINE void filter_update_history(TTA_filter_state &f, std::int32_t x) {
    std::int32_t *h = f.history;
    const std::int32_t h5 = h[5], h6 = h[6], h7 = h[7];
    h[0] = h[1]; h[1] = h[2]; h[2] = h[3]; h[3] = h[4];
    h[7] = x;
    h[6] = wrap_sub(x, h7);
    h[5] = wrap_sub(h[6], h6);
    h[4] = wrap_sub(h[5], h5);
}

// One step of the filter. Decoding: residual in, filtered value out;
// encoding: value in, residual out. The residual adapts the next step and
// the value goes into the history.
template <bool DECODE>
TTA_INLINE void filter_step(TTA_filter_state &f, std::int32_t &value) {
    const std::int32_t prediction = filter_predict(f);
    const std::int32_t in = value;
    value = DECODE ? wrap_add(in, prediction) : wrap_sub(in, prediction);
    f.previous_residual = DECODE ? in : value;
    filter_update_history(f, DECODE ? value : in);
}
TTA_INLINE void filter_decode_step(TTA_filter_state &f, std::int32_t &value) { filter_step<true>(f, value); }
TTA_INLINE void filter_encode_step(TTA_filter_state &f, std::int32_t &value) { filter_step<false>(f, value); }

// (P * 31) >> 5 with a wrapping product and an arithmetic shift.
TTA_INLINE std::int32_t fixed_prediction(std::int32_t previous) { return wrap_mul(previous, 31) >> 5; }

TTA_INLINE std::int32_t decode_channel_value(TTA_byte_buffer &b, TTA_channel_state &ch) {
    std::int32_t value = unfold_residual(read_coded_value(b, ch.rice));
    filter_decode_step(ch.filter, value);
    value = wrap_add(value, fixed_prediction(ch.previous_sample));
    ch.previous_sample = value;
    return value;
}

TTA_INLINE void encode_channel_value(TTA_byte_buffer &b, TTA_channel_state &ch, std::int32_t value) {
    std::int32_t x = wrap_sub(value, fixed_prediction(ch.previous_sample));
    ch.previous_sample = value;
    filter_encode_step(ch.filter, x);
    write_coded_value(b, ch.rice, fold_residual(x));
}

// Halving toward zero, as the stream's inter-channel stage defines it.
TTA_INLINE std::int32_t halve(std::int32_t v) { return v / 2; }

// Decorrelated values of a sample frame back to its samples, in place.
TTA_INLINE void restore_channels(std::int32_t *v, unsigned channels) {
    if (channels < 2) return;
    v[channels - 1] = wrap_add(v[channels - 1], halve(v[channels - 2]));
    for (unsigned i = channels - 1; i-- > 0;) v[i] = wrap_sub(v[i + 1], v[i]);
}

// Samples of a sample frame to decorrelated values, in place: neighbouring
// differences, and the last channel against half the last difference.
TTA_INLINE void decorrelate_channels(std::int32_t *v, unsigned channels) {
    if (channels < 2) return;
    const std::int32_t last = v[channels - 1];
    for (unsigned i = 0; i + 1 < channels; ++i) v[i] = wrap_sub(v[i + 1], v[i]);
    v[channels - 1] = wrap_sub(last, halve(v[channels - 2]));
}

// Per-frame reset of the channel states, coefficients seeded from the key.
inline void init_channel_states(TTA_channel_state *first, TTA_channel_state *last, std::uint32_t sample_bytes,
                                const std::int8_t key[8]) {
    const std::int32_t shift = filter_shift_table[sample_bytes - 2];
    for (TTA_channel_state *ch = first; ch <= last; ++ch) {
        *ch = TTA_channel_state{};
        ch->filter.sum_shift = shift;
        ch->filter.rounding = std::int32_t{1} << (shift - 1);
        for (int i = 0; i < 8; ++i) ch->filter.coefficients[i] = key[i];
        ch->rice.base_k = 10;
        ch->rice.excess_k = 10;
        ch->rice.base_sum = power_table[14];
        ch->rice.excess_sum = power_table[14];
    }
}

}  // namespace tta

#endif  // TTA_FILTER_H
