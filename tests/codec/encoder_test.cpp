// The encoder: header and seek table, its callback traffic, the checks on
// its input, frame-by-frame coding, password timing and progress.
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

bytes slice(const bytes &b, std::size_t from, std::size_t n) {
    return bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

TEST(EncoderSetup, HeaderBytesAndFrameLayout) {
    memory_io sink;
    encoder_probe enc(sink.io());
    TTA_info info = {1, 2, 16, 44100, 441000};
    enc.init_set_info(&info, 0);
    EXPECT_TRUE(sink.write_sizes.empty()) << "header and table place wait in the buffer";
    EXPECT_EQ(enc.frames(), 10u);
    EXPECT_EQ(enc.length(), 46080u);
    EXPECT_EQ(enc.last_length(), 26280u);
    EXPECT_EQ(enc.current_length(), 46080u);
    EXPECT_EQ(enc.table_position(), 22u);
    EXPECT_EQ(enc.bytes_per_sample(), 2u);
    EXPECT_EQ(enc.shift(), 16u);
    EXPECT_EQ(enc.channel(0)->filter.sum_shift, 9);
    EXPECT_EQ(enc.last(), enc.channel(1));
    EXPECT_EQ(enc.get_rate(), 0u);
    enc.finalize();
    ASSERT_GE(sink.data.size(), 22u + 44u);
    EXPECT_EQ(slice(sink.data, 0, 22), from_hex("5454413101000200100044ac0000a8ba06008194c259"));

    memory_io sink17;
    encoder_probe wide(sink17.io());
    TTA_info info17 = {0, 1, 17, 8000, 100};
    wide.init_set_info(&info17, 0);
    EXPECT_EQ(wide.bytes_per_sample(), 3u);
    EXPECT_EQ(wide.shift(), 8u);
    EXPECT_EQ(wide.channel(0)->filter.sum_shift, 10);
    EXPECT_EQ(wide.frames(), 1u);
    EXPECT_EQ(wide.current_length(), 100u);
}

// The encoder writes, byte for byte, the streams worked out independently.
TEST(EncoderOutput, MatchesTheReferenceStreams) {
    EXPECT_EQ(encode_stream(golden_mono_info, pack_pcm(golden_mono_samples(), 2)), golden_mono_stream());
    EXPECT_EQ(encode_stream(golden_stereo_info, pack_pcm(golden_stereo_samples(), 3), {true, golden_stereo_password}),
              golden_stereo_keyed_stream());
    EXPECT_EQ(encode_stream(golden_stereo_info, pack_pcm(golden_stereo_samples(), 3)), golden_stereo_zero_key_stream());
    // Block sizes do not change the stream.
    EXPECT_EQ(encode_stream(golden_mono_info, pack_pcm(golden_mono_samples(), 2), {}, 1), golden_mono_stream());
    EXPECT_EQ(encode_stream(golden_mono_info, pack_pcm(golden_mono_samples(), 2), {}, 7), golden_mono_stream());
}

// Full blocks only go out as 5120 bytes; finalize flushes the rest, seeks to
// the seek table and rewrites it with the frame sizes and their CRC.
TEST(EncoderTraffic, BlocksSeeksAndSeekTableRewrite) {
    const TTA_info info = {1, 1, 16, 8000, 20000};  // 3 frames of noise, about 40 KB
    bytes pcm = pack_pcm(make_signal(waveform::noise, 1, 16, 20000), 2);
    for (std::uint64_t start : {0u, 1000u}) {
        SCOPED_TRACE(start);
        memory_io sink;
        if (start) sink.data.assign(start, 0xEE);
        TTA_info in = info;
        encoder_probe enc(sink.io());
        enc.init_set_info(&in, start);
        EXPECT_EQ(sink.seeks, start ? std::vector<std::uint64_t>{1000} : std::vector<std::uint64_t>{});
        enc.process_stream(pcm.data(), static_cast<std::uint32_t>(pcm.size()));
        EXPECT_EQ(sink.seeks.size(), start ? 1u : 0u) << "no seek while coding";
        enc.finalize();
        EXPECT_EQ(sink.seeks.back(), start + 22);
        EXPECT_EQ(sink.seeks.size(), start ? 2u : 1u);

        const std::size_t n = sink.write_sizes.size();
        ASSERT_GE(n, 6u);
        for (std::size_t i = 0; i + 2 < n; ++i) EXPECT_EQ(sink.write_sizes[i], 5120u) << i;
        EXPECT_LT(sink.write_sizes[n - 2], 5120u);           // the last data
        EXPECT_EQ(sink.write_sizes[n - 1], 4u * (3 + 1));     // the seek table
        EXPECT_EQ(sink.write_offsets[n - 1], start + 22);

        const bytes stream = slice(sink.data, start, sink.data.size() - start);
        const std::vector<std::uint32_t> sizes = frame_sizes_of(stream);
        ASSERT_EQ(sizes.size(), 3u);
        EXPECT_EQ(slice(stream, 22, 16), seek_table_bytes(sizes));
        EXPECT_EQ(stream.size(), 38u + sizes[0] + sizes[1] + sizes[2]);
        for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(enc.entries()[k], sizes[k]);
        TTA_info read{};
        EXPECT_EQ(decode_stream(stream, &read), pcm);
    }
}

TEST(EncoderTraffic, ShortWriteRaisesWrite) {
    const TTA_info info = {1, 1, 16, 8000, 20000};
    bytes pcm = pack_pcm(make_signal(waveform::noise, 1, 16, 20000), 2);
    memory_io sink;
    sink.write_answer = 5119;
    tta::tta_encoder enc(sink.io());
    TTA_info in = info;
    enc.init_set_info(&in, 0);
    EXPECT_EQ(error_of([&] { enc.process_stream(pcm.data(), static_cast<std::uint32_t>(pcm.size())); }),
              TTA_ERROR_WRITE);
    EXPECT_EQ(sink.write_sizes, (std::vector<std::uint32_t>{5120}));
}

TEST(EncoderTraffic, FailingSeekInFinalizeComesAfterTheFlush) {
    memory_io sink;
    tta::tta_encoder enc(sink.io());
    TTA_info info = golden_mono_info;
    enc.init_set_info(&info, 0);
    bytes pcm = pack_pcm(golden_mono_samples(), 2);
    enc.process_stream(pcm.data(), static_cast<std::uint32_t>(pcm.size()));
    sink.fail_seek = true;
    EXPECT_EQ(error_of([&] { enc.finalize(); }), TTA_ERROR_SEEK);
    EXPECT_EQ(sink.seeks, (std::vector<std::uint64_t>{22}));
    // Everything but the seek table's sizes is out.
    const bytes golden = golden_mono_stream();
    ASSERT_EQ(sink.data.size(), golden.size());
    EXPECT_EQ(slice(sink.data, 0, 22), slice(golden, 0, 22));
    EXPECT_EQ(slice(sink.data, 22, 16), bytes(16, 0));
    EXPECT_EQ(slice(sink.data, 38, golden.size() - 38), slice(golden, 38, golden.size() - 38));
}

TEST(EncoderTraffic, EmptyStream) {
    memory_io sink;
    encoder_probe enc(sink.io());
    TTA_info info = {1, 2, 16, 44100, 0};
    enc.init_set_info(&info, 0);
    EXPECT_EQ(enc.frames(), 0u);
    bytes pcm(4);
    EXPECT_EQ(error_of([&] { enc.process_stream(pcm.data(), 4); }), TTA_ERROR_FORMAT) << "no sample frame is left";
    enc.finalize();
    EXPECT_EQ(sink.write_sizes, (std::vector<std::uint32_t>{26, 4}));
    EXPECT_EQ(sink.seeks, (std::vector<std::uint64_t>{22}));
    bytes expected = header_bytes(info);
    put_le(expected, 0, 4);
    EXPECT_EQ(sink.data, expected);
    TTA_info read{};
    EXPECT_TRUE(decode_stream(sink.data, &read).empty());
}

class EncoderRefusal : public ::testing::TestWithParam<bad_parameters> {};

// Refused before anything is written or sought, and the encoder stays unopened.
TEST_P(EncoderRefusal, BadParametersMakeNoCallback) {
    TTA_info info = GetParam().info;
    memory_io sink;
    encoder_probe enc(sink.io());
    EXPECT_EQ(error_of([&] { enc.init_set_info(&info, 1000); }), TTA_ERROR_FORMAT);
    EXPECT_TRUE(sink.seeks.empty());
    EXPECT_EQ(enc.entries(), nullptr);
    bytes pcm(12);
    EXPECT_EQ(error_of([&] { enc.process_stream(pcm.data(), 12); }), TTA_ERROR_FORMAT);
    enc.finalize();
    EXPECT_TRUE(sink.write_sizes.empty());
    EXPECT_TRUE(sink.seeks.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, EncoderRefusal, ::testing::ValuesIn(bad_stream_parameters()),
                         [](const ::testing::TestParamInfo<bad_parameters> &info) { return std::string(info.param.name); });

TEST(EncoderSetup, FailingStartSeekLeavesTheEncoderUnopened) {
    memory_io sink;
    sink.fail_seek = true;
    encoder_probe enc(sink.io());
    TTA_info info = golden_mono_info;
    EXPECT_EQ(error_of([&] { enc.init_set_info(&info, 1000); }), TTA_ERROR_SEEK);
    EXPECT_EQ(enc.entries(), nullptr);
    enc.finalize();
    EXPECT_TRUE(sink.write_sizes.empty());
}

TEST(EncoderSetup, MethodsBeforeOpening) {
    memory_io sink;
    tta::tta_encoder enc(sink.io());
    bytes pcm(4);
    EXPECT_EQ(error_of([&] { enc.process_stream(pcm.data(), 4); }), TTA_ERROR_FORMAT);
    EXPECT_EQ(error_of([&] { enc.process_frame(pcm.data(), 4); }), TTA_ERROR_FORMAT);
    EXPECT_EQ(error_of([&] { enc.process_stream(pcm.data(), 0); }), 0);
    EXPECT_EQ(error_of([&] { enc.frame_reset(0, sink.io()); }), 0);
    EXPECT_EQ(error_of([&] { enc.finalize(); }), 0);
    EXPECT_EQ(enc.get_rate(), 0u);
    EXPECT_TRUE(sink.write_sizes.empty());
    EXPECT_TRUE(sink.seeks.empty());
}

// A block that is not whole sample frames, or holds more sample frames than
// remain, is refused before any of it is coded: the stream comes out as if
// the call had not been made.
TEST(EncoderInput, RefusesPartialSampleFramesAndExcessBeforeCoding) {
    const TTA_info info = golden_stereo_info;  // 6 bytes per sample frame, 12 sample frames
    bytes pcm = pack_pcm(golden_stereo_samples(), 3);
    memory_io sink;
    encoder_probe enc(sink.io());
    TTA_info in = info;
    enc.set_password(golden_stereo_password, 9);
    enc.init_set_info(&in, 0);
    EXPECT_EQ(error_of([&] { enc.process_stream(pcm.data(), 7); }), TTA_ERROR_FORMAT);
    EXPECT_EQ(error_of([&] { enc.process_stream(pcm.data(), 3); }), TTA_ERROR_FORMAT);
    EXPECT_EQ(error_of([&] { enc.process_stream(pcm.data(), 13 * 6); }), TTA_ERROR_FORMAT);
    EXPECT_EQ(enc.position_in_frame(), 0u);
    enc.process_stream(pcm.data(), 0);
    enc.process_stream(pcm.data(), 8 * 6);
    EXPECT_EQ(enc.position_in_frame(), 8u);
    EXPECT_EQ(error_of([&] { enc.process_stream(pcm.data() + 48, 5 * 6); }), TTA_ERROR_FORMAT);
    EXPECT_EQ(error_of([&] { enc.process_frame(pcm.data() + 48, 4); }), TTA_ERROR_FORMAT);
    EXPECT_EQ(enc.position_in_frame(), 8u);
    enc.process_stream(pcm.data() + 48, 4 * 6);
    EXPECT_EQ(error_of([&] { enc.process_stream(pcm.data(), 6); }), TTA_ERROR_FORMAT) << "the stream is complete";
    enc.finalize();
    EXPECT_EQ(sink.data, golden_stereo_keyed_stream());
}

// Progress for every closed frame, also for a call that ends exactly at a
// frame end; the second argument runs from 1 to frame_count.
TEST(EncoderProgress, ReportsEveryClosedFrame) {
    memory_io sink;
    encoder_probe enc(sink.io());
    TTA_info info = golden_mono_info;
    enc.init_set_info(&info, 0);
    bytes pcm = pack_pcm(golden_mono_samples(), 2);
    progress_calls.clear();
    enc.process_stream(pcm.data(), 20, record_progress);  // exactly frame 0
    ASSERT_EQ(progress_calls.size(), 1u);
    EXPECT_EQ(enc.frame(), 1u);
    EXPECT_EQ(enc.position_in_frame(), 0u);
    enc.process_stream(pcm.data() + 20, 30, record_progress);
    enc.finalize();
    const std::vector<std::uint32_t> sizes = frame_sizes_of(golden_mono_stream());
    ASSERT_EQ(progress_calls.size(), 3u);
    for (std::uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(progress_calls[k], (std::array<std::uint32_t, 3>{sizes[k] * 8 / 1070, k + 1, 3})) << k;
    EXPECT_EQ(enc.get_rate(), sizes[2] * 8 / 1070);
    EXPECT_EQ(enc.frame(), 3u);
}

// Coded frame by frame, each into a sink of its own, the frames are the same
// bytes as process_stream gives; process_frame stops at the frame end and
// records nothing in the seek table.
TEST(EncoderFrames, FrameByFrameGivesTheSameFrameBytes) {
    const bytes golden = golden_mono_stream();
    const std::vector<std::uint32_t> sizes = frame_sizes_of(golden);
    bytes pcm = pack_pcm(golden_mono_samples(), 2);
    memory_io header_sink;
    encoder_probe enc(header_sink.io());
    TTA_info info = golden_mono_info;
    enc.init_set_info(&info, 0);
    for (std::uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        memory_io sink;
        enc.frame_reset(k, sink.io());  // drops what was pending, the header included
        // More input than the frame needs: the rest is not coded.
        enc.process_frame(pcm.data() + 20 * k, static_cast<std::uint32_t>(pcm.size() - 20 * k));
        EXPECT_EQ(enc.frame(), k);
        EXPECT_EQ(enc.position_in_frame(), enc.current_length());
        EXPECT_EQ(enc.get_rate(), sizes[k] * 8 / 1070);
        enc.process_frame(pcm.data(), 2);  // a closed frame takes nothing more
        enc.finalize();
        ASSERT_EQ(sink.write_blocks.size(), 2u);
        EXPECT_EQ(sink.write_blocks[0], slice(golden, frame_offset(golden, k), sizes[k]));
        // No size was recorded: the table is zeros and their CRC.
        EXPECT_EQ(sink.write_blocks[1], seek_table_bytes({0, 0, 0}));
        EXPECT_EQ(sink.seeks, (std::vector<std::uint64_t>{22}));
    }
    EXPECT_TRUE(header_sink.write_sizes.empty()) << "pending bytes dropped by frame_reset reach no output";
}

// A key set after init_set_info leaves frame 0 with the old key (none) and
// applies from frame 1 on.
TEST(EncoderPassword, SetAfterOpeningAppliesFromTheNextFrame) {
    memory_io sink;
    tta::tta_encoder enc(sink.io());
    TTA_info info = golden_stereo_info;
    enc.init_set_info(&info, 0);
    enc.set_password(golden_stereo_password, 9);
    bytes pcm = pack_pcm(golden_stereo_samples(), 3);
    enc.process_stream(pcm.data(), static_cast<std::uint32_t>(pcm.size()));
    enc.finalize();
    const bytes keyed = golden_stereo_keyed_stream();
    const bytes plain = golden_stereo_zero_key_stream();
    const std::vector<std::uint32_t> plain_sizes = frame_sizes_of(plain);
    const std::vector<std::uint32_t> keyed_sizes = frame_sizes_of(keyed);
    const std::vector<std::uint32_t> sizes = frame_sizes_of(sink.data);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0], plain_sizes[0]);
    EXPECT_EQ(sizes[1], keyed_sizes[1]);
    EXPECT_EQ(slice(sink.data, frame_offset(sink.data, 0), sizes[0]), slice(plain, frame_offset(plain, 0), sizes[0]));
    EXPECT_EQ(slice(sink.data, frame_offset(sink.data, 1), sizes[1]), slice(keyed, frame_offset(keyed, 1), sizes[1]));
}

// Fewer sample frames than declared: the open frame is never closed, its
// whole bytes are written by finalize, and its size stays 0.
TEST(EncoderFrames, UnfinishedLastFrame) {
    memory_io sink;
    encoder_probe enc(sink.io());
    TTA_info info = golden_mono_info;
    enc.init_set_info(&info, 0);
    bytes pcm = pack_pcm(golden_mono_samples(), 2);
    enc.process_stream(pcm.data(), 22 * 2);
    const std::uint32_t pending_whole_bytes = enc.buffer().byte_count;
    enc.finalize();
    const bytes golden = golden_mono_stream();
    const std::vector<std::uint32_t> sizes = frame_sizes_of(sink.data);
    const std::vector<std::uint32_t> golden_sizes = frame_sizes_of(golden);
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{golden_sizes[0], golden_sizes[1], 0}));
    EXPECT_EQ(sink.data.size(), frame_offset(golden, 2) + pending_whole_bytes);
    EXPECT_EQ(slice(sink.data, 38, golden_sizes[0] + golden_sizes[1]), slice(golden, 38, golden_sizes[0] + golden_sizes[1]));
}

// 24-bit input is sign-extended from bit 23: decoded with a spare byte, the
// sign byte shows what the encoder read.
TEST(EncoderInput, ThreeByteSamplesAreSignExtended) {
    const TTA_info info = {1, 1, 24, 8000, 3};
    const bytes pcm = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF};
    const bytes stream = encode_stream(info, pcm);
    memory_io source(stream);
    tta::tta_decoder dec(source.io());
    TTA_info read{};
    dec.init_get_info(&read, 0);
    bytes area(4, 0xCC);
    for (const bytes &expected : {bytes{0x00, 0x00, 0x80, 0xFF}, bytes{0xFF, 0xFF, 0x7F, 0x00}, bytes{0xFF, 0xFF, 0xFF, 0xFF}}) {
        ASSERT_EQ(dec.process_stream(area.data(), 3), 1);
        EXPECT_EQ(bytes(area.begin(), area.begin() + 3), bytes(expected.begin(), expected.begin() + 3));
        std::fill(area.begin(), area.end(), 0xCC);
    }
}

// A second init_set_info starts a new stream and releases the first table.
TEST(EncoderSetup, SecondInitStartsANewStream) {
    memory_io first;
    encoder_probe enc(first.io());
    TTA_info big = {1, 1, 16, 10, 5000};
    enc.init_set_info(&big, 0);
    ASSERT_EQ(enc.frames(), 500u);
    memory_io second;
    enc.frame_reset(0, second.io());
    TTA_info info = golden_mono_info;
    enc.init_set_info(&info, 0);
    EXPECT_EQ(enc.frames(), 3u);
    bytes pcm = pack_pcm(golden_mono_samples(), 2);
    enc.process_stream(pcm.data(), static_cast<std::uint32_t>(pcm.size()));
    enc.finalize();
    EXPECT_EQ(second.data, golden_mono_stream());
    EXPECT_TRUE(first.write_sizes.empty());
}

}  // namespace
