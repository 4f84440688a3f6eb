// Opening a stream: ID3v2 tag, header and its checks, frame arithmetic, the
// seek table, and the headerless setup.
#include <gtest/gtest.h>

#include "codec_test_support.h"
#include "golden_streams.h"

using namespace codec_test;

namespace {

const TTA_info sentinel_info = {0xA5A5A5A5u, 0xA5A5A5A5u, 0xA5A5A5A5u, 0xA5A5A5A5u, 0xA5A5A5A5u};

bool same_info(const TTA_info &a, const TTA_info &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A stream of the given parameters whose frames are not needed: header and a
// seek table of the given sizes.
bytes header_and_table(const TTA_info &info, const std::vector<std::uint32_t> &sizes) {
    bytes s = header_bytes(info);
    const bytes t = seek_table_bytes(sizes);
    s.insert(s.end(), t.begin(), t.end());
    return s;
}

struct layout_case {
    std::uint32_t bits, rate, count;
    std::uint32_t sample_bytes, frame_length, frame_count, last_frame_length;
};

class FrameArithmetic : public ::testing::TestWithParam<layout_case> {};

// Both the headerless setup and the opening of a stream with header derive
// the same frame layout.
TEST_P(FrameArithmetic, FromSampleRateAndCount) {
    const layout_case &c = GetParam();
    TTA_info info = {1, 2, c.bits, c.rate, c.count};
    decoder_probe headerless(nullptr);
    headerless.init_set_info(&info);

    memory_io source(header_and_table(info, std::vector<std::uint32_t>(c.frame_count, 0)));
    decoder_probe opened(source.io());
    TTA_info read{};
    opened.init_get_info(&read, 0);
    EXPECT_TRUE(same_info(read, info));
    EXPECT_TRUE(opened.table_valid());

    for (const decoder_probe *d : {&headerless, &opened}) {
        EXPECT_EQ(d->bytes_per_sample(), c.sample_bytes);
        EXPECT_EQ(d->length(), c.frame_length);
        EXPECT_EQ(d->frames(), c.frame_count);
        EXPECT_EQ(d->last_length(), c.last_frame_length);
        EXPECT_EQ(d->frame(), 0u);
        EXPECT_EQ(d->position_in_frame(), 0u);
        EXPECT_EQ(d->current_length(), c.frame_count == 0   ? 0u
                                       : c.frame_count == 1 ? c.last_frame_length
                                                            : c.frame_length);
        EXPECT_EQ(d->last(), d->channel(1));
        if (c.frame_count) {
            EXPECT_EQ(d->channel(0)->filter.sum_shift, c.sample_bytes == 2 ? 9 : 10);
        }
        EXPECT_EQ(const_cast<decoder_probe *>(d)->get_rate(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FrameArithmetic,
    ::testing::Values(layout_case{16, 44100, 138240, 2, 46080, 3, 46080},  // three full frames
                      layout_case{16, 44100, 46081, 2, 46080, 2, 1},
                      layout_case{16, 44100, 441000, 2, 46080, 10, 26280},
                      layout_case{17, 8000, 8359, 3, 8359, 1, 8359}, layout_case{20, 22050, 1, 3, 23040, 1, 1},
                      layout_case{24, 48000, 100311, 3, 50155, 3, 1}, layout_case{24, 96000, 0, 3, 100310, 0, 100310},
                      layout_case{16, 192000, 200620, 2, 200620, 1, 200620},
                      layout_case{16, 10, 25, 2, 10, 3, 5},
                      // The product is taken modulo 2^32: (2^24 + 1) * 256 wraps to 256.
                      layout_case{16, (1u << 24) + 1, 3, 2, 1, 3, 1}));

TEST(FrameArithmetic, BitRateOfAFrame) {
    EXPECT_EQ(tta::bit_rate_of(5350), 40u);
    EXPECT_EQ(tta::bit_rate_of(10000), 74u);
    EXPECT_EQ(tta::bit_rate_of(0), 0u);
}

struct tag_case {
    const char *name;
    bytes tag;  // whole tag: header, body and any footer
    std::uint64_t header_length;
};

bytes id3(std::uint8_t flags, std::array<std::uint8_t, 4> size, std::size_t body) {
    bytes t = {'I', 'D', '3', 4, 0, flags, size[0], size[1], size[2], size[3]};
    t.resize(t.size() + body, 0x33);
    return t;
}

class Id3Tag : public ::testing::TestWithParam<tag_case> {};

// The tag is skipped, its length counts into the header length and so into
// every seek table entry, and the stream behind it decodes.
TEST_P(Id3Tag, IsSkippedAndCountedIntoThePositions) {
    const tag_case &c = GetParam();
    bytes stream = c.tag;
    const bytes golden = golden_mono_stream();
    stream.insert(stream.end(), golden.begin(), golden.end());
    memory_io source(stream);
    decoder_probe dec(source.io());
    TTA_info info{};
    dec.init_get_info(&info, 0);
    EXPECT_TRUE(same_info(info, golden_mono_info));
    EXPECT_EQ(dec.table_position(), c.header_length);
    ASSERT_TRUE(dec.table_valid());
    EXPECT_EQ(dec.entries()[0], c.header_length + 16);
    EXPECT_EQ(dec.entries()[1], c.tag.size() + frame_offset(golden, 1));
    EXPECT_EQ(dec.entries()[2], c.tag.size() + frame_offset(golden, 2));

    bytes pcm(50);
    EXPECT_EQ(dec.process_stream(pcm.data(), 50), 25);
    EXPECT_EQ(pcm, pack_pcm(golden_mono_samples(), 2));
    EXPECT_EQ(dec.process_stream(pcm.data(), 50), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, Id3Tag,
    ::testing::Values(tag_case{"none", {}, 22},
                      tag_case{"size_1000", id3(0x00, {0x00, 0x00, 0x07, 0x68}, 1000), 1032},
                      tag_case{"size_1000_with_footer", id3(0x10, {0x00, 0x00, 0x07, 0x68}, 1010), 1042},
                      // Only the low 7 bits of each size byte count.
                      tag_case{"high_bits_ignored", id3(0x0F, {0x80, 0x80, 0x87, 0xE8}, 1000), 1032},
                      tag_case{"empty_tag", id3(0x00, {0, 0, 0, 0}, 0), 32},
                      // A tag longer than the reader's buffer.
                      tag_case{"size_12000", id3(0x00, {0x00, 0x00, 0x5D, 0x60}, 12000), 12032}),
    [](const ::testing::TestParamInfo<tag_case> &info) { return std::string(info.param.name); });

TEST(Id3Tag, IdNotFollowedByThreeIsNoTagAndNoHeader) {
    for (const char *start : {"ID4", "IDT", "I"}) {
        bytes stream(start, start + std::strlen(start));
        const bytes golden = golden_mono_stream();
        stream.insert(stream.end(), golden.begin(), golden.end());
        memory_io source(stream);
        tta::tta_decoder dec(source.io());
        TTA_info info = sentinel_info;
        EXPECT_EQ(error_of([&] { dec.init_get_info(&info, 0); }), TTA_ERROR_FORMAT) << start;
        EXPECT_TRUE(same_info(info, sentinel_info));
    }
}

struct open_failure {
    const char *name;
    std::function<void(memory_io &)> prepare;  // changes a valid stream or its source
    std::uint64_t start_position;
    std::int32_t code;
    bool info_filled;  // *info holds the header's values afterwards
};

class OpenFailure : public ::testing::TestWithParam<open_failure> {};

TEST_P(OpenFailure, RaisesItsCodeAndLeavesInfoAsDocumented) {
    const open_failure &c = GetParam();
    memory_io source(golden_mono_stream());
    c.prepare(source);
    TTA_info header = sentinel_info;
    if (source.data.size() >= 22) {
        // The values the header holds, read straight from its bytes.
        const bytes &d = source.data;
        header.stream_format = d[4] | d[5] << 8;
        header.channels = d[6] | d[7] << 8;
        header.bits_per_sample = d[8] | d[9] << 8;
        header.sample_rate = d[10] | d[11] << 8 | d[12] << 16 | std::uint32_t{d[13]} << 24;
        header.sample_count = d[14] | d[15] << 8 | d[16] << 16 | std::uint32_t{d[17]} << 24;
    }
    tta::tta_decoder dec(source.io());
    TTA_info info = sentinel_info;
    EXPECT_EQ(error_of([&] { dec.init_get_info(&info, c.start_position); }), c.code);
    EXPECT_TRUE(same_info(info, c.info_filled ? header : sentinel_info));
    // Whatever failed, the decoder is still safe to use and to destroy.
    bytes out(64);
    EXPECT_EQ(error_of([&] { dec.process_stream(out.data(), 64); }), 0);
}

std::function<void(memory_io &)> replace_header(TTA_info info) {
    return [info](memory_io &m) {
        const bytes h = header_bytes(info);
        std::copy(h.begin(), h.end(), m.data.begin());
    };
}

std::vector<open_failure> open_failures() {
    std::vector<open_failure> rows = {
        {"seek_fails", [](memory_io &m) { m.fail_seek = true; }, 1000, TTA_ERROR_SEEK, false},
        {"empty_source", [](memory_io &m) { m.data.clear(); }, 0, TTA_ERROR_READ, false},
        {"read_fails_in_tag", [](memory_io &m) { m.data = id3(0, {0, 0, 0x40, 0}, 100); }, 0, TTA_ERROR_READ, false},
        {"not_tta1", [](memory_io &m) { m.data[3] = '2'; }, 0, TTA_ERROR_FORMAT, false},
        {"header_crc", [](memory_io &m) { m.data[20] ^= 0x40; }, 0, TTA_ERROR_FILE, true},
        {"header_byte", [](memory_io &m) { m.data[12] ^= 0x01; }, 0, TTA_ERROR_FILE, true},
        {"password_missing", replace_header({2, 1, 16, 10, 25}), 0, TTA_ERROR_PASSWORD, true},
        // 2000 frames: the table runs past the first buffer and the source ends.
        {"truncated_seek_table",
         [](memory_io &m) {
             m.data = header_bytes({1, 1, 16, 10, 20000});
             m.data.resize(200, 0);
         },
         0, TTA_ERROR_READ, true},
        // The seek table claims far more frames than the source holds: the
        // read fails when the data ends instead of reserving memory for all.
        {"huge_frame_count", replace_header({1, 1, 16, 1, 0xFFFFFFF0u}), 0, TTA_ERROR_READ, true},
    };
    for (const bad_parameters &bad : bad_stream_parameters())
        rows.push_back({bad.name, replace_header(bad.info), 0, TTA_ERROR_FORMAT, true});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, OpenFailure, ::testing::ValuesIn(open_failures()),
                         [](const ::testing::TestParamInfo<open_failure> &info) { return std::string(info.param.name); });

class HeaderlessRefusal : public ::testing::TestWithParam<bad_parameters> {};

TEST_P(HeaderlessRefusal, InitSetInfoRefusesBadParameters) {
    TTA_info info = GetParam().info;
    decoder_probe dec(nullptr);
    EXPECT_EQ(error_of([&] { dec.init_set_info(&info); }), TTA_ERROR_FORMAT);
    bytes out(64);
    EXPECT_EQ(dec.process_stream(out.data(), 64), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, HeaderlessRefusal, ::testing::ValuesIn(bad_stream_parameters()),
                         [](const ::testing::TestParamInfo<bad_parameters> &info) { return std::string(info.param.name); });

TEST(SeekTable, EntriesAreAbsoluteFramePositions) {
    memory_io source(golden_mono_stream());
    decoder_probe dec(source.io());
    TTA_info info{};
    dec.init_get_info(&info, 0);
    ASSERT_TRUE(dec.table_valid());
    EXPECT_EQ(dec.table_position(), 22u);
    const std::vector<std::uint32_t> sizes = frame_sizes_of(source.data);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(dec.entries()[0], 26u + 4 * 3);
    EXPECT_EQ(dec.entries()[1], 26u + 4 * 3 + sizes[0]);
    EXPECT_EQ(dec.entries()[2], 26u + 4 * 3 + sizes[0] + sizes[1]);
    EXPECT_EQ(source.data.size(), dec.entries()[2] + sizes[2]);
}

// One wrong size byte is no error: the stream opens without seeking.
TEST(SeekTable, OneWrongByteLeavesItUnusable) {
    for (std::size_t at : {22u, 27u, 34u /* its CRC */}) {
        memory_io source(golden_mono_stream());
        source.data[at] ^= 0x04;
        decoder_probe dec(source.io());
        TTA_info info{};
        EXPECT_EQ(error_of([&] { dec.init_get_info(&info, 0); }), 0) << at;
        EXPECT_FALSE(dec.table_valid()) << at;
        std::uint32_t reached = 77;
        EXPECT_EQ(error_of([&] { dec.set_position(0, &reached); }), TTA_ERROR_SEEK);
        EXPECT_EQ(reached, 0u);
    }
}

// One seek to the start before anything is read, and every entry 1000 larger.
TEST(SeekTable, StartPosition1000) {
    bytes stream(1000, 0xEE);
    const bytes golden = golden_mono_stream();
    stream.insert(stream.end(), golden.begin(), golden.end());
    memory_io source(stream);
    decoder_probe dec(source.io());
    TTA_info info{};
    dec.init_get_info(&info, 1000);
    EXPECT_EQ(source.seeks, (std::vector<std::uint64_t>{1000}));
    EXPECT_EQ(dec.table_position(), 1022u);
    ASSERT_TRUE(dec.table_valid());
    for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(dec.entries()[k], 1000 + frame_offset(golden, k));

    // A start position of 0 makes no seek at all.
    memory_io plain(golden);
    tta::tta_decoder at_zero(plain.io());
    at_zero.init_get_info(&info, 0);
    EXPECT_TRUE(plain.seeks.empty());
}

TEST(SeekTable, EmptyStreamHasAFourByteTable) {
    const TTA_info empty = {1, 2, 16, 44100, 0};
    bytes stream = header_bytes(empty);
    put_le(stream, 0, 4);  // CRC-32 of no bytes
    memory_io source(stream);
    decoder_probe dec(source.io());
    TTA_info info{};
    dec.init_get_info(&info, 0);
    EXPECT_TRUE(dec.table_valid());
    EXPECT_EQ(dec.frames(), 0u);
    bytes out(100);
    EXPECT_EQ(dec.process_stream(out.data(), 100), 0);
    std::uint32_t reached = 9;
    EXPECT_EQ(error_of([&] { dec.set_position(0, &reached); }), TTA_ERROR_SEEK);
}

TEST(Password, KeyedStreamOpensOnlyAfterSetPassword) {
    const bytes keyed = golden_stereo_keyed_stream();
    {
        memory_io source(keyed);
        tta::tta_decoder dec(source.io());
        TTA_info info{};
        EXPECT_EQ(error_of([&] { dec.init_get_info(&info, 0); }), TTA_ERROR_PASSWORD);
        EXPECT_EQ(info.stream_format, 2u);
    }
    TTA_info info{};
    password pw{true, golden_stereo_password};
    EXPECT_EQ(decode_stream(keyed, &info, pw), pack_pcm(golden_stereo_samples(), 3));
    // Headerless frames are not checked for a password.
    tta::tta_decoder headerless(nullptr);
    TTA_info keyed_info = {2, 1, 16, 44100, 100};
    EXPECT_EQ(error_of([&] { headerless.init_set_info(&keyed_info); }), 0);
    // An empty password opens a keyed stream and decodes as no key at all.
    EXPECT_EQ(decode_stream(golden_stereo_zero_key_stream(), &info, password{true, ""}),
              pack_pcm(golden_stereo_samples(), 3));
}

// The key seeds the coefficients of every channel from the first frame on,
// key bytes 0x80 to 0xFF as negative values.
TEST(Password, KeySeedsTheCoefficientsAtOpening) {
    memory_io source(golden_stereo_keyed_stream());
    decoder_probe dec(source.io());
    dec.set_password(golden_stereo_password, 9);
    TTA_info info{};
    dec.init_get_info(&info, 0);
    const std::int32_t expected[8] = {0x0A, -0x10, -0x5C, -0x0F, -0x1D, 0x59, -0x14, 0x62};
    for (unsigned c = 0; c < 2; ++c)
        for (int i = 0; i < 8; ++i) EXPECT_EQ(dec.channel(c)->filter.coefficients[i], expected[i]);
}

// A password set after opening leaves frame 0 with the key it started with
// and applies from frame 1 on. The stream joins frame 0 coded without key
// and frame 1 coded with the key.
TEST(Password, SetAfterOpeningAppliesFromTheNextFrame) {
    const bytes plain = golden_stereo_zero_key_stream();
    const bytes keyed = golden_stereo_keyed_stream();
    const std::uint32_t size0 = frame_sizes_of(plain)[0];
    const std::uint32_t size1 = frame_sizes_of(keyed)[1];
    bytes stream = header_and_table(golden_stereo_info, {size0, size1});
    stream.insert(stream.end(), plain.begin() + static_cast<std::ptrdiff_t>(frame_offset(plain, 0)),
                  plain.begin() + static_cast<std::ptrdiff_t>(frame_offset(plain, 0) + size0));
    stream.insert(stream.end(), keyed.begin() + static_cast<std::ptrdiff_t>(frame_offset(keyed, 1)), keyed.end());

    memory_io source(stream);
    tta::tta_decoder dec(source.io());
    dec.set_password("", 0);  // a keyed stream opens only with a password set
    TTA_info info{};
    dec.init_get_info(&info, 0);
    dec.set_password(golden_stereo_password, 9);
    bytes area(12 * 6 + 1);
    EXPECT_EQ(dec.process_stream(area.data(), 12 * 6), 12);
    area.pop_back();
    EXPECT_EQ(area, pack_pcm(golden_stereo_samples(), 3));
}

// A second opening replaces the first stream's table with the new one, and
// a headerless setup afterwards drops it: seeking then has nothing to use.
TEST(Reopening, ReplacesOrDropsTheEarlierSeekTable) {
    const TTA_info big = {1, 1, 16, 10, 2000};  // 200 frames
    bytes first = header_and_table(big, std::vector<std::uint32_t>(200, 8));
    memory_io source(first);
    decoder_probe dec(source.io());
    TTA_info info{};
    dec.init_get_info(&info, 0);
    ASSERT_TRUE(dec.table_valid());
    ASSERT_EQ(dec.frames(), 200u);

    memory_io second(golden_mono_stream());
    dec.frame_reset(0, second.io());
    dec.init_get_info(&info, 0);
    EXPECT_EQ(dec.frames(), 3u);
    EXPECT_EQ(dec.entries()[2], frame_offset(second.data, 2));

    TTA_info headerless = {1, 1, 16, 10, 5000};  // 500 frames, no table
    dec.init_set_info(&headerless);
    EXPECT_FALSE(dec.table_valid());
    std::uint32_t reached = 0;
    EXPECT_EQ(error_of([&] { dec.set_position(40, &reached); }), TTA_ERROR_SEEK);
    EXPECT_EQ(reached, 39u);  // frame 38 starts at 39.7 s
}

TEST(Construction, MethodsBeforeOpeningAreHarmless) {
    memory_io source(golden_mono_stream());
    decoder_probe dec(source.io());
    EXPECT_FALSE(dec.table_valid());
    EXPECT_FALSE(dec.keyed());
    EXPECT_EQ(dec.entries(), nullptr);
    bytes out(64);
    EXPECT_EQ(dec.process_stream(out.data(), 64), 0);
    EXPECT_EQ(dec.process_frame(40, out.data(), 64), 0);
    std::uint32_t reached = 0;
    EXPECT_EQ(error_of([&] { dec.set_position(0, &reached); }), TTA_ERROR_SEEK);
    dec.frame_reset(0, source.io());
    EXPECT_EQ(dec.get_rate(), 0u);
    EXPECT_TRUE(source.read_sizes.empty());
    EXPECT_TRUE(source.seeks.empty());
}

}  // namespace
