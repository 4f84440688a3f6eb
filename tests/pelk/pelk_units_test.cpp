// Parts of pelk that the end-to-end tests cannot reach cheaply: WAV headers
// for every layout (RF64 needs more than 4 GiB of data) and output names.
#include <gtest/gtest.h>

#include <cstring>

#include "paths.h"
#include "wav_writer.h"

namespace {

std::uint32_t u32(const std::vector<std::uint8_t> &h, std::size_t at) {
    return h[at] | h[at + 1] << 8 | h[at + 2] << 16 | std::uint32_t{h[at + 3]} << 24;
}
std::uint64_t u64(const std::vector<std::uint8_t> &h, std::size_t at) {
    return u32(h, at) | std::uint64_t{u32(h, at + 4)} << 32;
}
std::uint32_t u16(const std::vector<std::uint8_t> &h, std::size_t at) { return h[at] | h[at + 1] << 8; }

struct HeaderCase {
    const char *name;
    pelk::PcmFormat format;
    std::uint64_t data;
    std::size_t size;    // header bytes
    std::uint32_t tag;   // format tag
    std::uint32_t mask;  // channel mask (extensible only)
    bool rf64;
};

class WavHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(WavHeader, Layout) {
    const HeaderCase &c = GetParam();
    const std::vector<std::uint8_t> h = pelk::wav_header(c.format, c.data);
    ASSERT_EQ(h.size(), c.size);
    const std::size_t fmt = c.rf64 ? 12 + 36 : 12;
    EXPECT_EQ(std::memcmp(&h[0], c.rf64 ? "RF64" : "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(&h[8], "WAVE", 4), 0);
    EXPECT_EQ(std::memcmp(&h[fmt], "fmt ", 4), 0);
    EXPECT_EQ(u16(h, fmt + 8), c.tag);
    EXPECT_EQ(u16(h, fmt + 10), c.format.channels);
    EXPECT_EQ(u32(h, fmt + 12), c.format.sample_rate);
    const std::uint32_t block = c.format.channels * c.format.sample_bytes;
    EXPECT_EQ(u32(h, fmt + 16), c.format.sample_rate * block);
    EXPECT_EQ(u16(h, fmt + 20), block);
    EXPECT_EQ(u16(h, fmt + 22), c.format.sample_bytes * 8);
    if (c.tag == 0xFFFE) {
        EXPECT_EQ(u16(h, fmt + 24), 22u);
        EXPECT_EQ(u16(h, fmt + 26), c.format.bits);
        EXPECT_EQ(u32(h, fmt + 28), c.mask);
        EXPECT_EQ(u32(h, fmt + 32), 1u);  // PCM subformat
    }
    EXPECT_EQ(std::memcmp(&h[c.size - 8], "data", 4), 0);
    const std::uint64_t file = c.size + c.data + (c.data & 1);
    if (c.rf64) {
        EXPECT_EQ(u32(h, 4), 0xFFFFFFFFu);
        EXPECT_EQ(u32(h, c.size - 4), 0xFFFFFFFFu);
        EXPECT_EQ(std::memcmp(&h[12], "ds64", 4), 0);
        EXPECT_EQ(u64(h, 20), file - 8);
        EXPECT_EQ(u64(h, 28), c.data);
        EXPECT_EQ(u64(h, 36), c.data / block);
    } else {
        EXPECT_EQ(u32(h, 4), file - 8);
        EXPECT_EQ(u32(h, c.size - 4), c.data);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, WavHeader,
    ::testing::Values(HeaderCase{"stereo16", {2, 16, 44100, 2}, 400000, 44, 1, 0, false},
                      HeaderCase{"mono24_odd", {1, 24, 48000, 3}, 3 * 1001, 44, 1, 0, false},
                      HeaderCase{"stereo20", {2, 20, 96000, 3}, 6000, 68, 0xFFFE, 0x3, false},
                      HeaderCase{"mono18", {1, 18, 8000, 3}, 30, 68, 0xFFFE, 0x4, false},
                      HeaderCase{"six16", {6, 16, 48000, 2}, 12000, 68, 0xFFFE, 0x3F, false},
                      HeaderCase{"four24", {4, 24, 48000, 3}, 12000, 68, 0xFFFE, 0x33, false},
                      HeaderCase{"largest_riff", {2, 16, 44100, 2}, 0xFFFFFFFFull - 36 - 4, 44, 1, 0, false},
                      HeaderCase{"rf64", {6, 24, 192000, 3}, 18ull * 400000000, 104, 0xFFFE, 0x3F, true},
                      HeaderCase{"rf64_plain", {2, 16, 44100, 2}, 0xFFFFFFFFull, 80, 1, 0, true}),
    [](const ::testing::TestParamInfo<HeaderCase> &info) { return std::string(info.param.name); });

TEST(WavSamples, TopAlignedInTheirContainer) {
    std::uint8_t s[6] = {0xFF, 0xFF, 0x07, 0x00, 0x00, 0xF8};  // 20-bit 0x7FFFF and -0x80000
    pelk::align_for_wav(s, 2, {1, 20, 8000, 3});
    const std::uint8_t expected[6] = {0xF0, 0xFF, 0x7F, 0x00, 0x00, 0x80};
    EXPECT_EQ(std::memcmp(s, expected, 6), 0);
    std::uint8_t t[3] = {1, 2, 3};
    pelk::align_for_wav(t, 1, {1, 24, 8000, 3});
    EXPECT_EQ(t[0], 1);
}

TEST(OutputPath, Names) {
    struct {
        const char *input, *output, *dir, *ext, *expected;
    } cases[] = {
        {"song.wav", "", "", ".tta", "song.tta"},
        {"a/b/song.flac", "", "", ".tta", "a/b/song.tta"},
        {"a/b/song.flac", "", "out", ".tta", "out/song.tta"},
        {"a/b/song.flac", "", "out/", ".tta", "out/song.tta"},
        {"song", "", "", ".wav", "song.wav"},
        {".hidden", "", "", ".wav", ".hidden.wav"},
        {"dir.v2/song", "", "", ".wav", "dir.v2/song.wav"},
        {"x.tar.wav", "", "", ".tta", "x.tar.tta"},
        {"song.tta", "other.wav", "", ".wav", "other.wav"},
        {"-", "", "", ".tta", "-"},
    };
    for (const auto &c : cases) EXPECT_EQ(pelk::output_path(c.input, c.output, c.dir, c.ext), c.expected) << c.input;
}

}  // namespace
