// The decoding loop: sample packing, calls across frame boundaries, progress,
// damaged frames, the bounds of the caller's area and process_frame.
#include <gtest/gtest.h>

#include <array>
#include <new>

#include "codec_test_support.h"
#include "golden_streams.h"
#include "kernels/rice_coder.h"

using namespace codec_test;

namespace {

std::vector<std::array<std::uint32_t, 3>> progress_calls;

void record_progress(std::uint32_t rate, std::uint32_t done, std::uint32_t total) {
    progress_calls.push_back({rate, done, total});
}

class DecodeLoop : public ::testing::Test {
protected:
    void SetUp() override { progress_calls.clear(); }
};

bool slice_equal(const bytes &a, const bytes &b, std::size_t from, std::size_t n) {
    return std::equal(a.begin() + static_cast<std::ptrdiff_t>(from), a.begin() + static_cast<std::ptrdiff_t>(from + n),
                      b.begin() + static_cast<std::ptrdiff_t>(from));
}

bytes samples_of(const std::vector<std::int32_t> &s, std::size_t from, std::size_t count, std::uint32_t width) {
    return pack_pcm(std::vector<std::int32_t>(s.begin() + static_cast<std::ptrdiff_t>(from),
                                              s.begin() + static_cast<std::ptrdiff_t>(from + count)),
                    width);
}

// Calls continue where the last one stopped, one call may cross frame
// boundaries, and progress is reported once per frame with its bit rate.
TEST_F(DecodeLoop, CallsCrossFrameBoundariesAndReportProgress) {
    memory_io source(golden_mono_stream());
    tta::tta_decoder dec(source.io());
    TTA_info info{};
    dec.init_get_info(&info, 0);
    const std::vector<std::uint32_t> sizes = frame_sizes_of(source.data);
    const std::vector<std::int32_t> expected = golden_mono_samples();

    bytes area(30);
    EXPECT_EQ(dec.process_stream(area.data(), 30, record_progress), 15);
    EXPECT_EQ(area, samples_of(expected, 0, 15, 2));
    ASSERT_EQ(progress_calls.size(), 1u);
    EXPECT_EQ(progress_calls[0], (std::array<std::uint32_t, 3>{sizes[0] * 8 / 1070, 1, 3}));
    EXPECT_EQ(dec.get_rate(), sizes[0] * 8 / 1070);

    // The rest of the stream is 10 sample frames: the call ends with the last frame.
    EXPECT_EQ(dec.process_stream(area.data(), 30, record_progress), 10);
    EXPECT_EQ(bytes(area.begin(), area.begin() + 20), samples_of(expected, 15, 10, 2));
    ASSERT_EQ(progress_calls.size(), 3u);
    EXPECT_EQ(progress_calls[1], (std::array<std::uint32_t, 3>{sizes[1] * 8 / 1070, 2, 3}));
    EXPECT_EQ(progress_calls[2], (std::array<std::uint32_t, 3>{sizes[2] * 8 / 1070, 3, 3}));
    EXPECT_EQ(dec.get_rate(), sizes[2] * 8 / 1070);
    EXPECT_EQ(dec.process_stream(area.data(), 30, record_progress), 0);
    EXPECT_EQ(progress_calls.size(), 3u);

    // No area, no work: nothing is read.
    memory_io again(golden_mono_stream());
    tta::tta_decoder idle(again.io());
    idle.init_get_info(&info, 0);
    const std::size_t reads = again.read_sizes.size();
    EXPECT_EQ(idle.process_stream(area.data(), 0), 0);
    EXPECT_EQ(again.read_sizes.size(), reads);
}

TEST_F(DecodeLoop, KeyedStereo24BitReferenceStream) {
    TTA_info info{};
    const bytes pcm = decode_stream(golden_stereo_keyed_stream(), &info, password{true, golden_stereo_password}, 3);
    EXPECT_EQ(pcm, pack_pcm(golden_stereo_samples(), 3));
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.bits_per_sample, 24u);
}

// A 3-byte sample is stored as a 4-byte word when there is room; the last
// one of the area is stored as 3 bytes so nothing lands past the end.
TEST_F(DecodeLoop, ThreeByteSamplesAndTheSpareByte) {
    const TTA_info info = {1, 1, 24, 8000, 2};
    const bytes stream = encode_stream(info, pack_pcm({-1, 0x123456}, 3));
    for (std::uint32_t spare : {0u, 1u}) {
        memory_io source(stream);
        tta::tta_decoder dec(source.io());
        TTA_info read{};
        dec.init_get_info(&read, 0);
        bytes area(6 + spare + 4, 0xCC);
        EXPECT_EQ(dec.process_stream(area.data(), 6), 2);
        bytes expected = {0xFF, 0xFF, 0xFF, 0x56, 0x34, 0x12, 0xCC, 0xCC, 0xCC, 0xCC};
        if (spare) expected.insert(expected.begin() + 6, 0xCC);
        EXPECT_EQ(area, expected) << "spare " << spare;
    }
    // With more room than the stream holds, the byte after the last sample
    // gets that sample's sign byte.
    memory_io source(stream);
    tta::tta_decoder dec(source.io());
    TTA_info read{};
    dec.init_get_info(&read, 0);
    bytes area(12, 0xCC);
    EXPECT_EQ(dec.process_stream(area.data(), 12), 2);
    EXPECT_EQ(bytes(area.begin(), area.begin() + 8), (bytes{0xFF, 0xFF, 0xFF, 0x56, 0x34, 0x12, 0x00, 0xCC}));
}

struct bounds_case {
    const char *name;
    TTA_info info;
    password pw;
    bytes stream;
    std::vector<std::int32_t> samples;
    std::vector<std::uint32_t> sizes;  // area sizes to try; empty: 1 to 3 sample frames + 2 bytes
};

// Decodes c's stream with areas of the given size, by process_stream or
// frame by frame with process_frame, checking that each call writes whole
// sample frames only and not one byte past output_bytes.
void decode_with_area(const bounds_case &c, std::uint32_t size, bool by_frame) {
    const std::uint32_t width = sample_bytes_of(c.info);
    const std::uint32_t frame_bytes = width * c.info.channels;
    const bytes expected = pack_pcm(c.samples, width);
    const std::vector<std::uint32_t> sizes = frame_sizes_of(c.stream);
    memory_io source(c.stream);
    tta::tta_decoder dec(source.io());
    if (c.pw.set) dec.set_password(c.pw.text.data(), static_cast<std::uint32_t>(c.pw.text.size()));
    TTA_info info{};
    dec.init_get_info(&info, 0);
    bytes got;
    bytes area(size + 8);
    std::uint32_t frame = 0;
    for (int calls = 0; calls < 100000; ++calls) {
        std::fill(area.begin(), area.end(), 0xCC);
        std::int32_t n;
        if (by_frame) {
            n = dec.process_frame(sizes[frame], area.data(), size);
            if (n == 0 && size >= frame_bytes && ++frame < sizes.size()) {
                // The caller positions the source at the frame it restarts on.
                source.offset = frame_offset(c.stream, frame);
                dec.frame_reset(frame, source.io());
                continue;
            }
        } else {
            n = dec.process_stream(area.data(), size);
        }
        const std::size_t left = (expected.size() - got.size()) / frame_bytes;
        ASSERT_LE(n, static_cast<std::int32_t>(std::min<std::size_t>(size / frame_bytes, left)));
        if (!by_frame) {
            ASSERT_EQ(n, static_cast<std::int32_t>(std::min<std::size_t>(size / frame_bytes, left)));
        }
        for (std::size_t i = size; i < area.size(); ++i) ASSERT_EQ(area[i], 0xCC) << i;
        if (n == 0) break;
        got.insert(got.end(), area.begin(), area.begin() + n * frame_bytes);
    }
    if (size >= frame_bytes) {
        EXPECT_TRUE(got == expected);
    }
}

class AreaBounds : public ::testing::TestWithParam<bounds_case> {};

// Whatever the area's size, whole sample frames only are written and not
// one byte past output_bytes (3-byte samples included, which have no spare
// byte here), with the same samples as any other split.
TEST_P(AreaBounds, NeverWritesOutsideTheArea) {
    const bounds_case &c = GetParam();
    const std::uint32_t frame_bytes = sample_bytes_of(c.info) * c.info.channels;
    std::vector<std::uint32_t> sizes = c.sizes;
    if (sizes.empty())
        for (std::uint32_t s = 1; s <= 3 * frame_bytes + 2; ++s) sizes.push_back(s);
    for (std::uint32_t size : sizes) {
        for (bool by_frame : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (by_frame ? " by frame" : " by stream"));
            decode_with_area(c, size, by_frame);
            if (HasFatalFailure()) return;
        }
    }
}

bounds_case long_noise_case() {
    const TTA_info info = {1, 6, 24, 1000, 3000};
    std::vector<std::int32_t> samples = make_signal(waveform::noise, 6, 24, 3000, 5);
    return {"long_6ch_24", info, {}, encode_stream(info, pack_pcm(samples, 3)), samples,
            {17, 18, 7 * 18, 7 * 18 + 5, 1000 * 18, 3000 * 18}};
}

INSTANTIATE_TEST_SUITE_P(
    Streams, AreaBounds,
    ::testing::Values(bounds_case{"mono_16", golden_mono_info, {}, golden_mono_stream(), golden_mono_samples(), {}},
                      bounds_case{"stereo_24", golden_stereo_info, {true, golden_stereo_password},
                                  golden_stereo_keyed_stream(), golden_stereo_samples(), {}},
                      long_noise_case()),
    [](const ::testing::TestParamInfo<bounds_case> &info) { return std::string(info.param.name); });

struct layout_case {
    std::uint32_t channels, bits;
};

class DecodeLayouts : public ::testing::TestWithParam<layout_case> {};

// Streams of several frames decode the same in one call and in small calls.
TEST_P(DecodeLayouts, SmallCallsGiveTheSameSamples) {
    const layout_case &c = GetParam();
    const TTA_info info = {1, c.channels, c.bits, 100, 250};  // frames of 104 sample frames
    const std::vector<std::int32_t> samples = make_signal(waveform::noise, c.channels, c.bits, 250, c.channels);
    const std::uint32_t width = sample_bytes_of(info);
    const bytes pcm = pack_pcm(samples, width);
    const bytes stream = encode_stream(info, pcm);
    TTA_info read{};
    EXPECT_EQ(decode_stream(stream, &read, {}, 7), pcm);
    EXPECT_EQ(decode_stream(stream, &read, {}, 1000), pcm);
    EXPECT_EQ(read.channels, c.channels);
    EXPECT_EQ(read.bits_per_sample, c.bits);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DecodeLayouts,
                         ::testing::Values(layout_case{1, 16}, layout_case{2, 16}, layout_case{6, 16},
                                           layout_case{1, 20}, layout_case{2, 20}, layout_case{6, 24},
                                           layout_case{2, 24}),
                         [](const ::testing::TestParamInfo<layout_case> &info) {
                             return std::to_string(info.param.channels) + "ch_" + std::to_string(info.param.bits) +
                                    "bit";
                         });

struct damage_case {
    const char *name;
    bool break_seek_table;
    std::uint32_t block;             // sample frames per call
    std::vector<std::int32_t> counts;  // what the calls return, up to the first 0
    std::vector<bool> zeroed;        // per returned sample frame: silenced
};

class DamagedFrame : public ::testing::TestWithParam<damage_case> {};

// Frame 1 of three is damaged. With a valid seek table the call's area is
// silenced and decoding resumes at frame 2's position; without one the call
// returns its count and decoding ends.
TEST_P(DamagedFrame, SilencesTheCallAndResynchronisesOrStops) {
    const damage_case &c = GetParam();
    const bytes golden = golden_mono_stream();
    const std::vector<std::int32_t> expected = golden_mono_samples();
    for (std::size_t at : {frame_offset(golden, 1) + 3, frame_offset(golden, 2) - 1 /* its CRC */}) {
        SCOPED_TRACE(at);
        bytes stream = golden;
        stream[at] ^= 0x5A;
        if (c.break_seek_table) stream[23] ^= 0x01;
        memory_io source(stream);
        decoder_probe dec(source.io());
        TTA_info info{};
        dec.init_get_info(&info, 0);
        ASSERT_EQ(dec.table_valid(), !c.break_seek_table);
        progress_calls.clear();

        std::vector<std::int32_t> counts;
        bytes got;
        bytes area(c.block * 2);
        for (;;) {
            const std::int32_t n = dec.process_stream(area.data(), c.block * 2, record_progress);
            counts.push_back(n);
            if (n == 0 || counts.size() > 10) break;
            got.insert(got.end(), area.begin(), area.begin() + n * 2);
        }
        counts.pop_back();
        EXPECT_EQ(counts, c.counts);
        ASSERT_EQ(got.size(), c.zeroed.size() * 2);
        for (std::size_t i = 0; i < c.zeroed.size(); ++i) {
            const bytes sample(got.begin() + 2 * i, got.begin() + 2 * i + 2);
            EXPECT_EQ(sample, c.zeroed[i] ? bytes(2, 0) : samples_of(expected, i, 1, 2)) << i;
        }
        EXPECT_EQ(progress_calls.size(), c.break_seek_table ? 1u : 3u);
        if (!c.break_seek_table) {
            // The resynchronising seek went to frame 2's position.
            EXPECT_EQ(source.seeks, (std::vector<std::uint64_t>{frame_offset(golden, 2)}));
        }
    }
}

std::vector<bool> zeros_then_real(std::size_t zeros, std::size_t real) {
    std::vector<bool> v(zeros, true);
    v.resize(zeros + real, false);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFrame,
    ::testing::Values(
        // One call for the whole stream: frames 0 and 1 silenced, frame 2 real.
        damage_case{"valid_table_one_call", false, 25, {25}, zeros_then_real(20, 5)},
        damage_case{"valid_table_frame_calls", false, 10, {10, 10, 5},
                    [] {
                        std::vector<bool> v(25, false);
                        for (int i = 10; i < 20; ++i) v[i] = true;
                        return v;
                    }()},
        damage_case{"unusable_table_one_call", true, 25, {20}, zeros_then_real(20, 0)},
        damage_case{"unusable_table_frame_calls", true, 10, {10, 10},
                    [] {
                        std::vector<bool> v(20, false);
                        for (int i = 10; i < 20; ++i) v[i] = true;
                        return v;
                    }()}),
    [](const ::testing::TestParamInfo<damage_case> &info) { return std::string(info.param.name); });

// In a stream of several buffers, samples of a damaged frame returned by
// earlier calls stay as they were; the call that meets its CRC is silenced up
// to the frame's end, and the next frame is decoded from its seek position.
TEST_F(DecodeLoop, DamagedFrameInALongStream) {
    const TTA_info info = {1, 2, 16, 1000, 3000};  // frames of 1044, 1044 and 912
    const std::vector<std::int32_t> samples = make_signal(waveform::noise, 2, 16, 3000, 3);
    const bytes pcm = pack_pcm(samples, 2);
    bytes stream = encode_stream(info, pcm);
    const std::size_t frame2 = frame_offset(stream, 2);
    // Frame 1 spans the end of the first buffer; the damage lies in the second.
    ASSERT_LT(frame_offset(stream, 1), 5120u);
    ASSERT_GT(frame2, 5120u + 100);
    stream[5120 + 100] ^= 0x10;

    memory_io source(stream);
    tta::tta_decoder dec(source.io());
    TTA_info read{};
    dec.init_get_info(&read, 0);
    bytes got(pcm.size() + 2000);
    std::size_t at = 0;
    for (int calls = 0; calls < 100 && at + 2000 <= got.size(); ++calls) {
        const std::int32_t n = dec.process_stream(got.data() + at, 2000);
        if (n <= 0) break;
        at += 4 * static_cast<std::size_t>(n);
    }
    ASSERT_EQ(at, pcm.size());
    EXPECT_TRUE(slice_equal(got, pcm, 0, 1044 * 4));
    EXPECT_TRUE(slice_equal(got, bytes(pcm.size(), 0), 2000 * 4, 88 * 4)) << "the call that met the CRC";
    EXPECT_TRUE(slice_equal(got, pcm, 2088 * 4, 912 * 4));
    EXPECT_EQ(source.seeks, (std::vector<std::uint64_t>{frame2}));
}

TEST_F(DecodeLoop, SourceEndingInsideAFrameRaisesRead) {
    const TTA_info info = {1, 1, 16, 8000, 6000};
    const bytes stream = encode_stream(info, pack_pcm(make_signal(waveform::noise, 1, 16, 6000), 2));
    ASSERT_GT(stream.size(), 10240u);
    memory_io source(bytes(stream.begin(), stream.begin() + 6000));
    tta::tta_decoder dec(source.io());
    TTA_info read{};
    dec.init_get_info(&read, 0);
    bytes area(6000 * 2);
    EXPECT_EQ(error_of([&] { dec.process_stream(area.data(), 12000); }), TTA_ERROR_READ);
}

struct truncated_outcome {
    std::int32_t count = -1;
    std::int32_t error = 0;
    std::uint32_t rate = 0;
    bytes area;
};

// Decodes the truncated stream with a decoder built in memory that was
// filled with the given byte beforehand.
truncated_outcome decode_truncated_in(std::uint8_t fill, const bytes &stream) {
    alignas(tta::tta_decoder) unsigned char storage[sizeof(tta::tta_decoder)];
    std::memset(storage, fill, sizeof storage);
    memory_io source(stream);
    auto *dec = new (storage) tta::tta_decoder(source.io());
    truncated_outcome out;
    TTA_info info{};
    dec->init_get_info(&info, 0);
    out.area.assign(50, 0xCC);
    out.error = error_of([&] { out.count = dec->process_stream(out.area.data(), 50); });
    out.rate = dec->get_rate();
    dec->~tta_decoder();
    return out;
}

// A source that ends inside frame 0 leaves the reader on stale buffer bytes.
// The buffer starts zeroed, so what comes out does not depend on what the
// decoder's memory held before.
TEST_F(DecodeLoop, StaleBytesAfterAShortReadAreTheSameEveryRun) {
    bytes stream = golden_mono_stream();
    stream[23] ^= 0x01;  // unusable seek table: the damaged frame ends decoding
    stream.resize(frame_offset(stream, 0) + 20);
    const truncated_outcome zero = decode_truncated_in(0x00, stream);
    EXPECT_EQ(zero.error, 0);
    EXPECT_EQ(zero.count, 10);
    EXPECT_EQ(bytes(zero.area.begin(), zero.area.begin() + 50), bytes(50, 0)) << "the damaged frame is silenced";
    for (std::uint8_t fill : {0xFF, 0xAB}) {
        const truncated_outcome other = decode_truncated_in(fill, stream);
        EXPECT_EQ(other.error, zero.error) << int(fill);
        EXPECT_EQ(other.count, zero.count) << int(fill);
        EXPECT_EQ(other.rate, zero.rate) << int(fill);
        EXPECT_EQ(other.area, zero.area) << int(fill);
    }
}

// process_frame with the true size decodes the frame, checks its CRC and sets
// the bit rate; the next call returns 0 until frame_reset opens another.
TEST_F(DecodeLoop, ProcessFrameWithTheTrueSize) {
    const bytes golden = golden_mono_stream();
    const std::vector<std::uint32_t> sizes = frame_sizes_of(golden);
    const std::vector<std::int32_t> expected = golden_mono_samples();
    memory_io source(golden);
    tta::tta_decoder dec(source.io());
    TTA_info info{};
    dec.init_get_info(&info, 0);
    bytes area(60);
    EXPECT_EQ(dec.process_frame(sizes[0], area.data(), 60), 10);
    EXPECT_EQ(bytes(area.begin(), area.begin() + 20), samples_of(expected, 0, 10, 2));
    EXPECT_EQ(dec.get_rate(), sizes[0] * 8 / 1070);
    EXPECT_EQ(dec.process_frame(sizes[0], area.data(), 60), 0);

    // The last frame, from a source of its own that stands at its first byte.
    memory_io last(bytes(golden.begin() + static_cast<std::ptrdiff_t>(frame_offset(golden, 2)), golden.end()));
    dec.frame_reset(2, last.io());
    EXPECT_EQ(dec.process_frame(sizes[2], area.data(), 4), 2);  // area full
    EXPECT_EQ(dec.process_frame(sizes[2], area.data() + 4, 56), 3);
    EXPECT_EQ(bytes(area.begin(), area.begin() + 10), samples_of(expected, 20, 5, 2));
    EXPECT_EQ(dec.process_frame(sizes[2], area.data(), 60), 0);
    EXPECT_EQ(dec.get_rate(), sizes[2] * 8 / 1070);
    EXPECT_TRUE(last.seeks.empty());
}

// An intact frame whose last values share its last data byte (silence codes
// one bit a value) comes out whole from process_frame with its true size:
// reading the last data byte does not end the frame, its sample count does.
TEST_F(DecodeLoop, ProcessFrameWithTheTrueSizeKeepsValuesOfTheLastByte) {
    for (std::uint32_t channels : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const TTA_info info{1, channels, 16, 8000, 8359 + 100};
        const bytes pcm(static_cast<std::size_t>(info.sample_count) * channels * 2, 0);
        const bytes stream = encode_stream(info, pcm);
        const std::vector<std::uint32_t> sizes = frame_sizes_of(stream);
        for (std::uint32_t frame = 0; frame < 2; ++frame) {
            memory_io source(bytes(stream.begin() + static_cast<std::ptrdiff_t>(frame_offset(stream, frame)), stream.end()));
            tta::tta_decoder dec(source.io());
            TTA_info opened = info;
            dec.init_set_info(&opened);
            dec.frame_reset(frame, source.io());
            const std::uint32_t length = frame == 0 ? 8359 : 100;
            bytes area(static_cast<std::size_t>(length + 10) * channels * 2, 0xCC);
            EXPECT_EQ(dec.process_frame(sizes[frame], area.data(), static_cast<std::uint32_t>(area.size())),
                      static_cast<std::int32_t>(length));
            EXPECT_EQ(bytes(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(length) * channels * 2),
                      bytes(static_cast<std::size_t>(length) * channels * 2, 0));
            EXPECT_EQ(dec.get_rate(), sizes[frame] * 8 / 1070) << "the frame's CRC was read at its end";
            EXPECT_EQ(dec.process_frame(sizes[frame], area.data(), static_cast<std::uint32_t>(area.size())), 0);
        }
    }
}

// A frame size short of the truth ends the frame early. After every value
// (not only at sample frame ends) the first value that takes a byte of the
// place the size gives the CRC (a count past size - 4) ends the frame: the
// CRC is read there, does not match, the area is silenced and the values of
// an unfinished sample frame are dropped (unless that value is the frame's
// last, which ends it as usual). A size below 4 holds no CRC: the
// call just stops once the count reaches it. The byte counts after each
// value come from reading the frame's codes alone, which the key does not
// affect.
TEST_F(DecodeLoop, ProcessFrameWithAShortSize) {
    struct short_case {
        TTA_info info;
        password pw;
        bytes stream;
        std::vector<std::int32_t> samples;
    };
    const std::vector<short_case> cases = {
        {golden_mono_info, {}, golden_mono_stream(), golden_mono_samples()},
        {golden_stereo_info, {true, golden_stereo_password}, golden_stereo_keyed_stream(), golden_stereo_samples()},
    };
    for (const short_case &c : cases) {
        const std::uint32_t channels = c.info.channels;
        const std::uint32_t width = sample_bytes_of(c.info);
        const std::uint32_t frame_bytes = channels * width;
        const std::uint32_t size0 = frame_sizes_of(c.stream)[0];
        const std::uint32_t values = 10 * channels;  // frame 0 holds 10 sample frames

        std::vector<std::uint32_t> count_after;  // bytes read after value i
        {
            memory_io source(bytes(c.stream.begin() + static_cast<std::ptrdiff_t>(frame_offset(c.stream, 0)), c.stream.end()));
            TTA_byte_buffer b{};
            b.callbacks = source.io();
            tta::mark_empty(b);
            tta::reset_counters(b);
            std::vector<TTA_rice_state> rice(channels, TTA_rice_state{10, 10, 16384, 16384});
            for (std::uint32_t i = 0; i < values; ++i) {
                tta::read_coded_value(b, rice[i % channels]);
                count_after.push_back(b.byte_count);
            }
        }

        for (std::uint32_t size = 1; size < size0; ++size) {
            SCOPED_TRACE(std::to_string(channels) + " channels, size " + std::to_string(size));
            // Without either event the frame ends at its last value with its
            // true CRC, which matches.
            std::int32_t want = 10;
            bool silenced = false;
            for (std::uint32_t i = 0; i < values; ++i) {
                const auto complete = static_cast<std::int32_t>((i + 1) / channels);
                if (size >= 4 && count_after[i] > size - 4) {
                    // The frame's last value still ends it at its sample
                    // count, where its true CRC follows.
                    want = complete;
                    silenced = i + 1 < values;
                    break;
                }
                if (size < 4 && count_after[i] >= size) {
                    want = complete;
                    break;
                }
            }
            memory_io source(c.stream);
            tta::tta_decoder dec(source.io());
            if (c.pw.set) dec.set_password(c.pw.text.data(), static_cast<std::uint32_t>(c.pw.text.size()));
            TTA_info info{};
            dec.init_get_info(&info, 0);
            const std::uint32_t area_bytes = 10 * frame_bytes;
            bytes area(area_bytes + 8, 0xCC);
            EXPECT_EQ(dec.process_frame(size, area.data(), area_bytes), want);
            for (std::size_t i = area_bytes; i < area.size(); ++i) ASSERT_EQ(area[i], 0xCC);
            const bytes written(area.begin(), area.begin() + want * frame_bytes);
            if (silenced) {
                EXPECT_EQ(bytes(area.begin(), area.begin() + area_bytes), bytes(area_bytes, 0)) << "a mismatch silences the area";
            } else {
                EXPECT_EQ(written, samples_of(c.samples, 0, static_cast<std::size_t>(want) * channels, width));
            }
            EXPECT_EQ(dec.process_frame(size, area.data(), area_bytes), 0);
        }
    }
}

}  // namespace
