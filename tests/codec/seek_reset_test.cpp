// Moving the decoder: set_position through the seek table, and frame_reset
// onto a source the caller has positioned (with or without a header).
#include <gtest/gtest.h>

#include <array>

#include "codec_test_support.h"
#include "golden_streams.h"

using namespace codec_test;

namespace {

std::vector<std::array<std::uint32_t, 3>> progress_calls;

void record_progress(std::uint32_t rate, std::uint32_t done, std::uint32_t total) {
    progress_calls.push_back({rate, done, total});
}

// 70 frames of 10 sample frames each (10 Hz), mono 16 bits: sample i is i.
const TTA_info seventy_frames = {1, 1, 16, 10, 700};

const bytes &seventy_frame_stream() {
    static const bytes stream = [] {
        std::vector<std::int32_t> s;
        for (std::int32_t i = 0; i < 700; ++i) s.push_back(i);
        return encode_stream(seventy_frames, pack_pcm(s, 2));
    }();
    return stream;
}

struct position_case {
    std::uint32_t seconds, frame, reached;
};

class SetPosition : public ::testing::TestWithParam<position_case> {};

// The frame holding the time is reached with one seek to its seek table
// position, decoding restarts at its first sample, and progress counts on
// from it.
TEST_P(SetPosition, SeeksToTheFrameHoldingTheTime) {
    const position_case &c = GetParam();
    const bytes &stream = seventy_frame_stream();
    memory_io source(stream);
    decoder_probe dec(source.io());
    TTA_info info{};
    dec.init_get_info(&info, 0);
    ASSERT_TRUE(dec.table_valid());
    bytes area(2 * 15);
    ASSERT_EQ(dec.process_stream(area.data(), 10), 5);  // leave frame 0 half decoded

    std::uint32_t reached = 12345;
    dec.set_position(c.seconds, &reached);
    EXPECT_EQ(reached, c.reached);
    EXPECT_EQ(source.seeks, (std::vector<std::uint64_t>{frame_offset(stream, c.frame)}));
    EXPECT_EQ(dec.frame(), c.frame);

    progress_calls.clear();
    ASSERT_EQ(dec.process_stream(area.data(), 30, record_progress), 15);
    for (std::int32_t i = 0; i < 15; ++i)
        EXPECT_EQ(area[2 * i] | area[2 * i + 1] << 8, static_cast<int>(c.frame * 10 + i)) << i;
    ASSERT_EQ(progress_calls.size(), 1u);
    EXPECT_EQ(progress_calls[0][1], c.frame + 1);
    EXPECT_EQ(progress_calls[0][2], 70u);
}

INSTANTIATE_TEST_SUITE_P(Times, SetPosition,
                         ::testing::Values(position_case{0, 0, 0}, position_case{1, 0, 0}, position_case{2, 1, 1},
                                           position_case{10, 9, 9}, position_case{60, 57, 59},
                                           position_case{70, 66, 68}));

TEST(SetPosition, PastTheEndOrWithoutTableIsRefusedWithTheTimeStored) {
    memory_io source(seventy_frame_stream());
    decoder_probe dec(source.io());
    TTA_info info{};
    dec.init_get_info(&info, 0);
    std::uint32_t reached = 0;
    // 74 s is frame 70, one past the last.
    EXPECT_EQ(error_of([&] { dec.set_position(74, &reached); }), TTA_ERROR_SEEK);
    EXPECT_EQ(reached, 73u);
    EXPECT_EQ(error_of([&] { dec.set_position(0xFFFFFFFFu, &reached); }), TTA_ERROR_SEEK);
    EXPECT_TRUE(source.seeks.empty());
    EXPECT_EQ(dec.frame(), 0u);
    // The refusals left the decoder where it was.
    bytes area(20);
    EXPECT_EQ(dec.process_stream(area.data(), 20), 10);
    EXPECT_EQ(area[18], 9);

    TTA_info headerless = seventy_frames;
    tta::tta_decoder plain(source.io());
    plain.init_set_info(&headerless);
    EXPECT_EQ(error_of([&] { plain.set_position(0, &reached); }), TTA_ERROR_SEEK);
}

TEST(SetPosition, FailingSeekRaisesSeek) {
    memory_io source(seventy_frame_stream());
    tta::tta_decoder dec(source.io());
    TTA_info info{};
    dec.init_get_info(&info, 0);
    source.fail_seek = true;
    std::uint32_t reached = 0;
    EXPECT_EQ(error_of([&] { dec.set_position(10, &reached); }), TTA_ERROR_SEEK);
    EXPECT_EQ(reached, 9u);
}

// After frame_reset every read goes to the new callbacks and none to the old.
TEST(FrameReset, SwitchesToTheNewCallbacksWithoutSeeking) {
    const bytes golden = golden_mono_stream();
    const std::vector<std::int32_t> expected = golden_mono_samples();
    memory_io first(golden);
    tta::tta_decoder dec(first.io());
    TTA_info info{};
    dec.init_get_info(&info, 0);
    bytes area(10);
    ASSERT_EQ(dec.process_stream(area.data(), 10), 5);
    const std::size_t first_reads = first.read_sizes.size();

    memory_io second(bytes(golden.begin() + static_cast<std::ptrdiff_t>(frame_offset(golden, 1)), golden.end()));
    dec.frame_reset(1, second.io());
    progress_calls.clear();
    bytes rest(30);
    EXPECT_EQ(dec.process_stream(rest.data(), 30, record_progress), 15);
    EXPECT_EQ(rest, pack_pcm(std::vector<std::int32_t>(expected.begin() + 10, expected.end()), 2));
    EXPECT_EQ(first.read_sizes.size(), first_reads);
    EXPECT_TRUE(first.seeks.empty());
    EXPECT_TRUE(second.seeks.empty());
    EXPECT_FALSE(second.read_sizes.empty());
    ASSERT_EQ(progress_calls.size(), 2u);
    EXPECT_EQ(progress_calls[0][1], 2u);
    EXPECT_EQ(progress_calls[1][1], 3u);

    // A frame past the end only switches the callbacks; the stream stays finished.
    memory_io third(golden);
    dec.frame_reset(3, third.io());
    EXPECT_EQ(dec.process_stream(rest.data(), 30), 0);
    EXPECT_TRUE(third.read_sizes.empty());
}

// Frames carried without header: init_set_info, then frame_reset and
// process_frame for each frame, each from a source of its own.
TEST(FrameReset, HeaderlessFramesDecodeFrameByFrame) {
    const bytes golden = golden_mono_stream();
    const std::vector<std::uint32_t> sizes = frame_sizes_of(golden);
    memory_io frame0(bytes(golden.begin() + static_cast<std::ptrdiff_t>(frame_offset(golden, 0)), golden.end()));
    decoder_probe dec(frame0.io());
    TTA_info info = golden_mono_info;
    dec.init_set_info(&info);
    EXPECT_FALSE(dec.table_valid());
    bytes got;
    bytes area(40);
    for (std::uint32_t k = 0; k < 3; ++k) {
        memory_io source(bytes(golden.begin() + static_cast<std::ptrdiff_t>(frame_offset(golden, k)), golden.end()));
        if (k) dec.frame_reset(k, source.io());
        for (;;) {
            const std::int32_t n = dec.process_frame(sizes[k], area.data(), 8);
            if (n == 0) break;
            got.insert(got.end(), area.begin(), area.begin() + 2 * n);
        }
        EXPECT_EQ(dec.current_length(), k == 2 ? 5u : 10u);
        EXPECT_EQ(dec.get_rate(), sizes[k] * 8 / 1070);
    }
    EXPECT_EQ(got, pack_pcm(golden_mono_samples(), 2));
}

}  // namespace
