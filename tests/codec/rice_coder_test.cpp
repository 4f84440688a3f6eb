// The adaptive Rice coder: bit layout of codes, parameter adaptation, the
// residual mapping and the frame end, in both directions.
#include <gtest/gtest.h>

#include <string>

#include "codec_test_support.h"
#include "kernels/rice_coder.h"

using namespace codec_test;

namespace {

TTA_rice_state rice(std::uint32_t a, std::uint32_t b) { return TTA_rice_state{a, b, 16384, 16384}; }

// The first n bits of a byte run, least significant bit of each byte first.
std::string bits_of(const bytes &data, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += ((data[i / 8] >> (i % 8)) & 1u) ? '1' : '0';
    return s;
}

std::string unary(std::uint32_t u) { return std::string(u, '1') + "0"; }

std::string binary(std::uint32_t v, std::uint32_t k) {
    std::string s;
    for (std::uint32_t i = 0; i < k; ++i) s += ((v >> i) & 1u) ? '1' : '0';
    return s;
}

struct code_case {
    const char *name;
    std::uint32_t base_k, excess_k, value;
    std::string code;  // expected bits, first bit first
};

class RiceCode : public ::testing::TestWithParam<code_case> {};

// Each code is written behind 0, 3 and 7 pending bits (the prefix is a zero
// value coded with base_k = prefix - 1), so it also starts mid-byte, and is
// read back with the same parameters. Both sides must adapt alike.
TEST_P(RiceCode, WritesTheExpectedBitsAndReadsThemBack) {
    const code_case &c = GetParam();
    for (std::uint32_t prefix : {0u, 3u, 7u}) {
        SCOPED_TRACE(prefix);
        memory_io sink;
        TTA_byte_buffer w = writer_over(sink);
        TTA_rice_state pre_w = rice(prefix ? prefix - 1 : 0, 0);
        if (prefix) tta::write_coded_value(w, pre_w, 0);
        TTA_rice_state state_w = rice(c.base_k, c.excess_k);
        tta::write_coded_value(w, state_w, c.value);
        tta::write_frame_crc(w);
        tta::flush(w);

        const std::size_t total = prefix + c.code.size();
        const std::size_t data_bytes = (total + 7) / 8;
        ASSERT_EQ(sink.data.size(), data_bytes + 4);
        EXPECT_EQ(bits_of(sink.data, data_bytes * 8), std::string(prefix, '0') + c.code + std::string(data_bytes * 8 - total, '0'));

        memory_io source(sink.data);
        TTA_byte_buffer r = reader_over(source);
        TTA_rice_state pre_r = rice(prefix ? prefix - 1 : 0, 0);
        if (prefix) {
            EXPECT_EQ(tta::read_coded_value(r, pre_r), 0u);
        }
        TTA_rice_state state_r = rice(c.base_k, c.excess_k);
        EXPECT_EQ(tta::read_coded_value(r, state_r), c.value);
        EXPECT_EQ(r.byte_count, data_bytes);
        EXPECT_TRUE(tta::read_frame_crc(r));
        EXPECT_EQ(state_r.base_k, state_w.base_k);
        EXPECT_EQ(state_r.excess_k, state_w.excess_k);
        EXPECT_EQ(state_r.base_sum, state_w.base_sum);
        EXPECT_EQ(state_r.excess_sum, state_w.excess_sum);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, RiceCode,
    ::testing::Values(
        code_case{"zero_at_frame_start", 10, 10, 0, "0" "0000000000"},
        code_case{"threshold_value_1024", 10, 10, 1024, "10" "0000000000"},
        code_case{"second_stage_5", 2, 1, 5, "101"},
        code_case{"first_stage_3", 2, 1, 3, "011"},
        code_case{"base_k_0_value_0", 0, 3, 0, "0"},
        code_case{"base_k_0_value_1", 0, 3, 1, "10" "000"},
        code_case{"base_k_0_value_6", 0, 2, 6, "110" "10"},
        code_case{"unary_8", 0, 0, 8, unary(8)},
        code_case{"unary_16", 0, 0, 16, unary(16)},
        code_case{"unary_23", 0, 0, 23, unary(23)},
        code_case{"unary_24", 0, 0, 24, unary(24)},
        code_case{"unary_47", 0, 0, 47, unary(47)},
        code_case{"unary_24_then_25_bits", 3, 25, 8 + (23u << 25) + 0x1ABCDEFu, unary(24) + binary(0x1ABCDEF, 25)},
        code_case{"widest_binary_part", 25, 25, (1u << 25) + (3u << 25) + 0x1FFFFFFu, unary(4) + binary(0x1FFFFFF, 25)},
        code_case{"first_stage_25_bits", 25, 10, 0x1555555u, "0" + binary(0x1555555u, 25)}),
    [](const ::testing::TestParamInfo<code_case> &info) { return std::string(info.param.name); });

// The worked example of the first values of a frame: 0 drops base_k to 9;
// 1024 sums exactly to the threshold and keeps base_k, while the excess 0
// drops excess_k to 9.
TEST(RiceAdaptation, FirstValuesOfAFrame) {
    memory_io sink;
    TTA_byte_buffer w = writer_over(sink);
    TTA_rice_state s0 = rice(10, 10);
    tta::write_coded_value(w, s0, 0);
    EXPECT_EQ(s0.base_k, 9u);
    EXPECT_EQ(s0.base_sum, 15360u);
    EXPECT_EQ(s0.excess_k, 10u);
    EXPECT_EQ(s0.excess_sum, 16384u);

    TTA_rice_state s1 = rice(10, 10);
    tta::write_coded_value(w, s1, 1024);
    EXPECT_EQ(s1.base_k, 10u);
    EXPECT_EQ(s1.base_sum, 16384u);
    EXPECT_EQ(s1.excess_k, 9u);
    EXPECT_EQ(s1.excess_sum, 15360u);
}

struct adapt_case {
    std::uint32_t k, sum, amount, expected_k;
};

class RiceAdapt : public ::testing::TestWithParam<adapt_case> {};

TEST_P(RiceAdapt, MovesAtMostOneStepOnStrictComparisons) {
    const adapt_case &c = GetParam();
    std::uint32_t k = c.k, sum = c.sum;
    tta::adapt_parameter(k, sum, c.amount);
    EXPECT_EQ(sum, c.sum - (c.sum >> 4) + c.amount);
    EXPECT_EQ(k, c.expected_k);
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, RiceAdapt,
    ::testing::Values(adapt_case{10, 0, 16384, 10},        // equal to thr(k)
                      adapt_case{10, 0, 16383, 9},         // below thr(k)
                      adapt_case{10, 0, 32768, 10},        // equal to thr(k + 1)
                      adapt_case{10, 0, 32769, 11},        // above thr(k + 1)
                      adapt_case{10, 0, 0xFFFFFFFFu, 11},  // one step only
                      adapt_case{10, 16384, 15360, 10},    // decay: 16384 - 1024 + 15360
                      adapt_case{0, 0, 0, 0},              // 0 stays 0
                      adapt_case{1, 0, 31, 0},
                      adapt_case{24, 0, 0x40000000u, 25},
                      adapt_case{25, 0, 0xFFFFFFFFu, 25}));  // never raised past 25

// Pending ones are counted before the next byte continues the unary part,
// and a parameter of 0 reads no binary bit, not even from an empty reservoir.
TEST(RiceRead, PendingOnesContinueIntoTheNextByte) {
    memory_io source(bytes{0x01, 0xAB});
    TTA_byte_buffer r = reader_over(source);
    r.bit_reservoir = 0x7;  // three pending ones left by an earlier byte
    r.reservoir_bits = 3;
    TTA_rice_state s = rice(0, 0);
    // Three pending ones, then bits 1, 0 of 0x01: unary 4, so 1 + (4 - 1).
    EXPECT_EQ(tta::read_coded_value(r, s), 4u);
    EXPECT_EQ(r.byte_count, 1u);
    EXPECT_EQ(r.reservoir_bits, 6u);
    EXPECT_EQ(r.bit_reservoir, 0u);
}

// Whatever a damaged stream holds, no parameter passes 25 and the reader
// stays within its tables and its 32-bit reservoir (checked under UBSan).
TEST(RiceRead, ParametersStayBoundedOnArbitraryBytes) {
    bytes junk(20000);
    std::uint32_t x = 99;
    for (std::size_t i = 0; i < junk.size(); ++i) {
        x = x * 1103515245u + 12345u;
        // Mostly 0xFF, so that sums and parameters are pushed upwards.
        junk[i] = (x >> 24) < 200 ? 0xFF : static_cast<std::uint8_t>(x >> 16);
    }
    memory_io source(junk);
    TTA_byte_buffer r = reader_over(source);
    TTA_rice_state s = rice(10, 10);
    std::uint32_t highest = 0;
    while (r.byte_count < 19000) {
        tta::read_coded_value(r, s);
        ASSERT_LE(s.base_k, tta::max_rice_parameter);
        ASSERT_LE(s.excess_k, tta::max_rice_parameter);
        ASSERT_LT(r.reservoir_bits, 8u);
        highest = std::max(highest, std::max(s.base_k, s.excess_k));
    }
    EXPECT_EQ(highest, tta::max_rice_parameter);
}

// A long run of values through one state: the reader gets back every value
// and ends in the writer's state, and the stored CRC covers the padding.
TEST(RiceRoundTrip, ManyValuesThroughOneAdaptingState) {
    std::vector<std::uint32_t> values;
    std::uint32_t x = 7;
    for (int i = 0; i < 3000; ++i) {
        x = x * 1664525u + 1013904223u;
        const unsigned width = (i / 300) % 10 * 3;  // magnitudes from 0 up to 27 bits and back
        values.push_back(width ? x >> (32 - width) : 0);
    }
    values.push_back(0x80000000u);  // fold of -2^30, the largest mapped value
    values.push_back(0);

    memory_io sink;
    TTA_byte_buffer w = writer_over(sink);
    TTA_rice_state sw = rice(10, 10);
    for (std::uint32_t v : values) tta::write_coded_value(w, sw, v);
    tta::write_frame_crc(w);
    const std::uint32_t frame_size = w.byte_count;
    tta::flush(w);
    ASSERT_EQ(sink.data.size(), frame_size);
    for (std::uint32_t size : sink.write_sizes) EXPECT_TRUE(size == 5120 || size == sink.write_sizes.back());

    memory_io source(sink.data);
    TTA_byte_buffer r = reader_over(source);
    TTA_rice_state sr = rice(10, 10);
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(tta::read_coded_value(r, sr), values[i]) << i;
    EXPECT_TRUE(tta::read_frame_crc(r));
    EXPECT_EQ(r.byte_count, frame_size);
    EXPECT_EQ(sr.base_k, sw.base_k);
    EXPECT_EQ(sr.excess_sum, sw.excess_sum);

    // A wrong stored CRC still lets every value be read; only the check fails.
    sink.data.back() ^= 0x01;
    memory_io damaged(sink.data);
    TTA_byte_buffer d = reader_over(damaged);
    TTA_rice_state sd = rice(10, 10);
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(tta::read_coded_value(d, sd), values[i]) << i;
    EXPECT_FALSE(tta::read_frame_crc(d));
}

// Values at the top of the 32-bit range drive both parameters up to 25 and
// no further; with 25-bit binary parts behind up to 7 pending bits the
// writer's reservoir still holds every bit, and the reader gets them back.
TEST(RiceRoundTrip, ExtremeValuesKeepTheParametersAt25) {
    std::vector<std::uint32_t> values;
    for (int i = 0; i < 100; ++i) {
        values.push_back(0xFFFFFFFFu);
        values.push_back(0x80000000u);
        values.push_back(0xFFFFFFFEu);
        values.push_back(static_cast<std::uint32_t>(i) * 0x01000193u);
    }
    memory_io sink;
    TTA_byte_buffer w = writer_over(sink);
    TTA_rice_state sw = rice(18, 18);
    for (std::uint32_t v : values) {
        tta::write_coded_value(w, sw, v);
        ASSERT_LE(sw.base_k, tta::max_rice_parameter);
        ASSERT_LE(sw.excess_k, tta::max_rice_parameter);
    }
    EXPECT_EQ(sw.base_k, tta::max_rice_parameter);
    EXPECT_EQ(sw.excess_k, tta::max_rice_parameter);
    tta::write_frame_crc(w);
    tta::flush(w);

    memory_io source(sink.data);
    TTA_byte_buffer r = reader_over(source);
    TTA_rice_state sr = rice(18, 18);
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(tta::read_coded_value(r, sr), values[i]) << i;
    EXPECT_TRUE(tta::read_frame_crc(r));
    EXPECT_EQ(r.byte_count, sink.data.size());
}

struct padding_case {
    std::uint32_t pending_bits;
    bytes data;  // the bytes written before the CRC
};

class FrameEnd : public ::testing::TestWithParam<padding_case> {};

TEST_P(FrameEnd, PadsPendingBitsToWholeBytesThenWritesTheCrc) {
    const padding_case &c = GetParam();
    memory_io sink;
    TTA_byte_buffer w = writer_over(sink);
    w.bit_reservoir = static_cast<std::uint32_t>(tta::bit_mask_table[c.pending_bits]);
    w.reservoir_bits = c.pending_bits;
    tta::write_frame_crc(w);
    EXPECT_EQ(w.reservoir_bits, 0u);
    EXPECT_EQ(w.byte_count, c.data.size() + 4);
    tta::flush(w);
    bytes expected = c.data;
    put_le(expected, tta::crc32_of(c.data.data(), c.data.size()), 4);
    EXPECT_EQ(sink.data, expected);
}

INSTANTIATE_TEST_SUITE_P(Padding, FrameEnd,
                         ::testing::Values(padding_case{0, {}}, padding_case{1, {0x01}}, padding_case{5, {0x1F}},
                                           padding_case{8, {0xFF}}, padding_case{13, {0xFF, 0x1F}}));

struct fold_case {
    std::int32_t residual;
    std::uint32_t folded;
};

class ResidualMapping : public ::testing::TestWithParam<fold_case> {};

TEST_P(ResidualMapping, FoldsAndUnfoldsBothWays) {
    const fold_case &c = GetParam();
    EXPECT_EQ(tta::fold_residual(c.residual), c.folded);
    EXPECT_EQ(tta::unfold_residual(c.folded), c.residual);
}

INSTANTIATE_TEST_SUITE_P(Values, ResidualMapping,
                         ::testing::Values(fold_case{0, 0}, fold_case{1, 1}, fold_case{-1, 2}, fold_case{2, 3},
                                           fold_case{-2, 4}, fold_case{3, 5},
                                           fold_case{(1 << 30) - 1, 0x7FFFFFFDu},
                                           fold_case{-(1 << 30), 0x80000000u}));

}  // namespace
