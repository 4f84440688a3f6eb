// The prediction stages: adaptive filter, fixed predictor, inter-channel
// decorrelation and the per-frame reset of the channel states.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <vector>

#include "codec_test_support.h"
#include "kernels/filter.h"
#include "format/password_key.h"

using namespace codec_test;

namespace {

// Passing the same address as both first and last channel resets exactly one state, because the
// range that init_channel_states takes includes its last element.
TTA_channel_state fresh_channel(std::uint32_t sample_bytes, const std::int8_t key[8]) {
    TTA_channel_state ch{};
    tta::init_channel_states(&ch, &ch, sample_bytes, key);
    return ch;
}

const std::int8_t no_key[8] = {};

// Two of the six states are reset, so the checks cover both the fields that must change and a
// neighbour that must not. The key includes -128 and 127 to show that its bytes reach the wider
// coefficients with their sign intact.
TEST(ChannelReset, SetsShiftRoundingKeyAndRiceStartValues) {
    const std::int8_t key[8] = {0, 1, -1, 127, -128, 5, -6, 7};
    std::array<TTA_channel_state, 6> states{};
    states[2].previous_sample = 99;  // beyond the last channel: untouched
    // The array starts out zeroed, so the history and base_k of the first channel are made dirty
    // here; otherwise the later check for a cleared history would pass without any reset.
    states[0].filter.history[3] = 5;
    states[0].rice.base_k = 3;
    tta::init_channel_states(&states[0], &states[1], 2, key);
    for (int c = 0; c < 2; ++c) {
        const TTA_channel_state &s = states[c];
        EXPECT_EQ(s.filter.sum_shift, 9);
        // The rounding term is half the divisor of the shift: 1 << 8 = 256 for a shift of 9, and 1
        // << 9 = 512 for the shift of 10 used with three-byte samples.
        EXPECT_EQ(s.filter.rounding, 256);
        EXPECT_EQ(s.filter.previous_residual, 0);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(s.filter.coefficients[i], key[i]);
            EXPECT_EQ(s.filter.steps[i], 0);
            EXPECT_EQ(s.filter.history[i], 0);
        }
        EXPECT_EQ(s.rice.base_k, 10u);
        EXPECT_EQ(s.rice.excess_k, 10u);
        // 16384 is 2 to the power 14, that is 16 << 10, so the starting sum belongs to the
        // starting k of 10 and the two have to change together.
        EXPECT_EQ(s.rice.base_sum, 16384u);
        EXPECT_EQ(s.rice.excess_sum, 16384u);
        EXPECT_EQ(s.previous_sample, 0);
    }
    EXPECT_EQ(states[2].previous_sample, 99);

    const TTA_channel_state wide = fresh_channel(3, key);
    EXPECT_EQ(wide.filter.sum_shift, 10);
    EXPECT_EQ(wide.filter.rounding, 512);
}

// History all zero: the prediction is 0 for both shifts, so the first value
// passes unchanged; zero history counts as positive for the new steps.
TEST(FilterStep, FirstStepOfAFrame) {
    // With no history only the rounding term is left in the sum, and it is too small to survive
    // the shift: 256 >> 9 and 512 >> 10 are both 0.
    for (std::uint32_t sample_bytes : {2u, 3u}) {
        for (std::int32_t x : {1234, -77, 0}) {
            TTA_channel_state enc = fresh_channel(sample_bytes, no_key);
            std::int32_t v = x;
            tta::filter_encode_step(enc.filter, v);
            EXPECT_EQ(v, x);
            EXPECT_EQ(enc.filter.previous_residual, x);
            // The same steps are expected for 1234, -77 and 0, since they follow from the history
            // as it stood before this value was added.
            const std::array<std::int32_t, 8> steps = {0, 0, 0, 0, 1, 2, 2, 4};
            const std::array<std::int32_t, 8> history = {0, 0, 0, 0, x, x, x, x};
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(enc.filter.steps[i], steps[i]) << i;
                EXPECT_EQ(enc.filter.history[i], history[i]) << i;
            }
            TTA_channel_state dec = fresh_channel(sample_bytes, no_key);
            std::int32_t r = x;
            tta::filter_decode_step(dec.filter, r);
            EXPECT_EQ(r, x);
        }
    }
}

// The sign of the previous residual alone picks how the coefficients adapt.
TEST(FilterStep, PreviousResidualSignChoosesTheAdaptation) {
    struct row {
        std::int32_t previous_residual;
        int direction;
    };
    // Each row gives the factor applied to the steps. Coefficient 1 starts at 10 with a step of
    // -2, so it ends at 10, 8 or 12 for a previous residual of 0, 5 or -5.
    for (row r : {row{0, 0}, row{5, 1}, row{-5, -1}}) {
        TTA_channel_state ch = fresh_channel(2, no_key);
        for (int i = 0; i < 8; ++i) {
            ch.filter.coefficients[i] = 10 * i;
            ch.filter.steps[i] = i % 2 ? -2 : 4;
        }
        // Set by hand because the step reads the residual left by the step before it, then
        // overwrites the field with its own.
        ch.filter.previous_residual = r.previous_residual;
        std::int32_t v = 0;
        tta::filter_encode_step(ch.filter, v);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(ch.filter.coefficients[i], 10 * i + r.direction * (i % 2 ? -2 : 4)) << r.previous_residual;
    }
}

// One run of consecutive steps on a single channel. Both vectors need the same length, as the test
// indexes residuals by the position in input.
struct filter_vector {
    const char *name;
    std::uint32_t sample_bytes;
    const char *password;  // nullptr: no key
    std::vector<std::int32_t> input;
    std::vector<std::int32_t> residuals;
};

class FilterSequence : public ::testing::TestWithParam<filter_vector> {};

// Residuals of a run of steps, worked out independently from the filter's
// definition; decoding the residuals gives the input back.
TEST_P(FilterSequence, MatchesTheWorkedResidualsAndInverts) {
    const filter_vector &c = GetParam();
    std::int8_t key[8] = {};
    if (c.password) tta::derive_password_key(c.password, static_cast<std::uint32_t>(std::strlen(c.password)), key);
    TTA_channel_state enc = fresh_channel(c.sample_bytes, key);
    TTA_channel_state dec = fresh_channel(c.sample_bytes, key);
    for (std::size_t i = 0; i < c.input.size(); ++i) {
        // The one variable goes through both directions: the encoder replaces the sample with its
        // residual, and the decoder turns that residual back into the sample.
        std::int32_t v = c.input[i];
        tta::filter_encode_step(enc.filter, v);
        EXPECT_EQ(v, c.residuals[i]) << i;
        tta::filter_decode_step(dec.filter, v);
        EXPECT_EQ(v, c.input[i]) << i;
    }
    // Equal outputs could still hide states that have drifted apart and would only show on a later
    // value, so the whole filter states are compared too.
    EXPECT_EQ(0, std::memcmp(&enc.filter, &dec.filter, sizeof enc.filter));
}

// The second plain residual can be checked by hand. The first step leaves 8388607 in the upper
// four history slots and steps of 1, 2, 2, 4, which a positive residual adds to the zero
// coefficients. The prediction is (9 * 8388607 + 512) >> 10 = 73728, and -8388608 - 73728 =
// -8462336. Residuals can therefore exceed the 24-bit range of the samples.
INSTANTIATE_TEST_SUITE_P(
    Worked, FilterSequence,
    ::testing::Values(
        filter_vector{"keyed_16_bit", 2, "123456789",
                      {100, -50, 3000, 3000, -32768, 32767, 7, 0, 0, 12345, -1, 1},
                      {100, -79, 3030, 2246, -33117, 42194, -14629, 2040, 18751, -13083, 6711, 7168}},
        filter_vector{"plain_24_bit_extremes", 3, nullptr,
                      {8388607, -8388608, 8388607, -8388608, 0, 0, 100000, -3},
                      {8388607, -8462336, 8396799, -8208384, -442368, 8192, 460448, -123176}}),
    [](const ::testing::TestParamInfo<filter_vector> &info) { return std::string(info.param.name); });

// Sums and products that overflow 32 bits wrap identically both ways, so
// even a run of extreme values comes back exactly.
TEST(FilterStep, WrapsIdenticallyOnExtremeValues) {
    const std::int8_t key[8] = {127, -128, 127, -128, 127, -128, 127, -128};
    TTA_channel_state enc = fresh_channel(3, key);
    TTA_channel_state dec = fresh_channel(3, key);
    const std::int32_t pattern[] = {INT_MAX, INT_MIN, INT_MAX, -1, INT_MIN, INT_MIN, 0, INT_MAX};
    for (int i = 0; i < 400; ++i) {
        // The XOR keeps the values near the extremes of the pattern but stops the run from
        // repeating every eight steps.
        const std::int32_t x = pattern[i % 8] ^ (i * 7919);
        std::int32_t v = x;
        tta::filter_encode_step(enc.filter, v);
        tta::filter_decode_step(dec.filter, v);
        // Stops at the first mismatch, because each later step depends on the state this one left
        // behind.
        ASSERT_EQ(v, x) << i;
    }
}

// The prediction is x * 31 >> 5. For 32 that is 992 >> 5 = 31, and for -1 it is -31 >> 5 = -1,
// where a division would give 0.
TEST(FixedPredictor, ShiftsArithmeticallyWithAWrappingProduct) {
    EXPECT_EQ(tta::fixed_prediction(0), 0);
    EXPECT_EQ(tta::fixed_prediction(-1), -1);
    EXPECT_EQ(tta::fixed_prediction(32), 31);
    EXPECT_EQ(tta::fixed_prediction(-32), -31);
    // The expected product is formed in unsigned arithmetic, where wrapping is defined. It wraps
    // to 0x7FFFFFE1, which is still positive as a signed value, and the shift gives 67108863.
    EXPECT_EQ(tta::fixed_prediction(INT_MAX), static_cast<std::int32_t>(0x7FFFFFFFu * 31u) >> 5);
}

// The first value of a frame through the whole channel pipeline: fixed
// prediction of 0, filter unchanged, so the coded value is fold(sample).
TEST(ChannelPipeline, FirstValueIsCodedAsItsFoldedSelf) {
    memory_io sink;
    TTA_byte_buffer w{};
    w.callbacks = sink.io();
    tta::rewind(w);
    tta::reset_counters(w);
    TTA_channel_state enc = fresh_channel(2, no_key);
    tta::encode_channel_value(w, enc, -3);
    // The state keeps the sample itself, not its residual, since the fixed prediction of the next
    // value starts from it.
    EXPECT_EQ(enc.previous_sample, -3);
    // fold(-3) = 6 with base_k 10: a zero bit and ten bits of 6.
    EXPECT_EQ(w.reservoir_bits, 11u);
    // The first bit written sits lowest in the reservoir, so the zero bit takes bit 0 and the 6
    // starts at bit 1, giving 12.
    EXPECT_EQ(w.bit_reservoir, 6u << 1);
    tta::encode_channel_value(w, enc, 200);
    // The CRC has to follow the last value and precede the flush; only after the flush does the
    // sink hold the complete frame that the reader is built from.
    tta::write_frame_crc(w);
    tta::flush(w);

    memory_io source(sink.data);
    TTA_byte_buffer r{};
    r.callbacks = source.io();
    tta::mark_empty(r);
    tta::reset_counters(r);
    // The decoder must start from the same sample size and key as the encoder, or its predictions
    // would differ from the second value on.
    TTA_channel_state dec = fresh_channel(2, no_key);
    EXPECT_EQ(tta::decode_channel_value(r, dec), -3);
    EXPECT_EQ(tta::decode_channel_value(r, dec), 200);
    EXPECT_EQ(dec.previous_sample, 200);
    EXPECT_TRUE(tta::read_frame_crc(r));
}

// One sample frame with one entry per channel, before and after decorrelation.
struct channels_case {
    const char *name;
    std::vector<std::int32_t> samples;
    std::vector<std::int32_t> decorrelated;
};

class InterChannel : public ::testing::TestWithParam<channels_case> {};

// Both calls work in place. Each channel but the last becomes the next channel minus itself, and
// the last then loses half of the difference before it: {10, -20, 33} gives -30, 53 and 33 - 26 =
// 7. Restoring has to run from the last channel down: 7 + 26 = 33, 33 - 53 = -20, -20 + 30 = 10.
TEST_P(InterChannel, DecorrelatesAndRestores) {
    const channels_case &c = GetParam();
    std::vector<std::int32_t> v = c.samples;
    const auto n = static_cast<unsigned>(v.size());
    tta::decorrelate_channels(v.data(), n);
    EXPECT_EQ(v, c.decorrelated);
    tta::restore_channels(v.data(), n);
    EXPECT_EQ(v, c.samples);
}

// In the wrapping row INT_MAX - INT_MIN comes to -1, and half of -1 rounds to 0, so the last
// channel stays at INT_MAX.
INSTANTIATE_TEST_SUITE_P(
    Frames, InterChannel,
    ::testing::Values(
        channels_case{"mono_untouched", {-7}, {-7}},
        // halve(-3) is -1 (toward zero), not -2 as a shift would give.
        channels_case{"stereo_halving", {5, 2}, {-3, 3}},
        channels_case{"stereo_positive_odd", {0, 7}, {7, 4}},
        channels_case{"three", {10, -20, 33}, {-30, 53, 33 - 26}},
        channels_case{"six", {1, 4, 9, 16, 25, 36}, {3, 5, 7, 9, 11, 36 - 5}},
        channels_case{"six_negative_odd", {0, 0, 0, 0, 5, 0}, {0, 0, 0, 5, -5, 0 + 2}},
        channels_case{"stereo_wraps", {INT_MIN, INT_MAX}, {-1, INT_MAX}}),
    [](const ::testing::TestParamInfo<channels_case> &info) { return std::string(info.param.name); });

}  // namespace
