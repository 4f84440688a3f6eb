// Parts of pelk that the end-to-end tests cannot reach cheaply: WAV headers
// for every layout (RF64 needs more than 4 GiB of data) and output names.
#include <gtest/gtest.h>
#include <tta/tta.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include "../../bench/material.h"  // music-like material of the benchmarks
#include "password.h"
#include "picture_option.h"
#include "report.h"
#include "tag_text.h"
#include "pcm_digest.h"
#include "paths.h"
#include "wav_writer.h"

namespace {

// Little-endian. The top byte is widened before its shift, as 0x80 or more shifted by 24 in an int
// would reach the sign bit. There is no range check: callers make sure of the header's size first.
std::uint32_t u32(const std::vector<std::uint8_t> &h, std::size_t at) {
    return h[at] | h[at + 1] << 8 | h[at + 2] << 16 | std::uint32_t{h[at + 3]} << 24;
}
std::uint64_t u64(const std::vector<std::uint8_t> &h, std::size_t at) {
    return u32(h, at) | std::uint64_t{u32(h, at + 4)} << 32;
}
std::uint32_t u16(const std::vector<std::uint8_t> &h, std::size_t at) { return h[at] | h[at + 1] << 8; }

struct HeaderCase {
    // Becomes the end of the test's name, so it must be unique and hold just letters, digits and
    // underscores.
    const char *name;
    pelk::PcmLayout format;
    // Bytes of samples, without the pad byte that follows an odd count.
    std::uint64_t data;
    std::size_t size;    // header bytes
    std::uint32_t tag;   // format tag
    std::uint32_t mask;  // channel mask (extensible only)
    bool rf64;
};

class WavHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(WavHeader, Layout) {
    const HeaderCase &c = GetParam();
    // The data's size is passed as a number, so a header for 7.2 GB of samples costs no memory.
    const std::vector<std::uint8_t> h = pelk::wav_header(c.format, c.data);
    // An ASSERT, since the checks below index up to c.size and would read past a shorter header.
    ASSERT_EQ(h.size(), c.size);
    // RF64 puts a ds64 chunk of 8 + 28 bytes between WAVE and fmt, which moves fmt from 12 to 48.
    // It also turns the header sizes 44 and 68 into 80 and 104.
    const std::size_t fmt = c.rf64 ? 12 + 36 : 12;
    EXPECT_EQ(std::memcmp(&h[0], c.rf64 ? "RF64" : "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(&h[8], "WAVE", 4), 0);
    EXPECT_EQ(std::memcmp(&h[fmt], "fmt ", 4), 0);
    EXPECT_EQ(u16(h, fmt + 8), c.tag);
    EXPECT_EQ(u16(h, fmt + 10), c.format.channels);
    EXPECT_EQ(u32(h, fmt + 12), c.format.sample_rate);
    // Counts the bytes a sample is stored in, not its valid bits: stereo at 20 bits in 3 bytes
    // gives 6. The fmt chunk then states 24 bits per sample, and the 20 appears in the extension
    // checked below.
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
    // The data chunk's own header ends the header, so its size field is the last four bytes.
    EXPECT_EQ(std::memcmp(&h[c.size - 8], "data", 4), 0);
    // Odd data is padded to an even length, which counts in the file's size but not in the data
    // chunk's. For mono24_odd, 3003 bytes of data make a file of 44 + 3003 + 1 = 3048, so the RIFF
    // size is 3040 and the data size stays 3003.
    const std::uint64_t file = c.size + c.data + (c.data & 1);
    if (c.rf64) {
        // All ones in both 32-bit fields sends a reader to ds64, which holds the real sizes in 64
        // bits.
        EXPECT_EQ(u32(h, 4), 0xFFFFFFFFu);
        EXPECT_EQ(u32(h, c.size - 4), 0xFFFFFFFFu);
        EXPECT_EQ(std::memcmp(&h[12], "ds64", 4), 0);
        EXPECT_EQ(u64(h, 20), file - 8);
        EXPECT_EQ(u64(h, 28), c.data);
        // The number of frames: 7200000000 bytes at 18 a frame give 400000000.
        EXPECT_EQ(u64(h, 36), c.data / block);
    } else {
        EXPECT_EQ(u32(h, 4), file - 8);
        EXPECT_EQ(u32(h, c.size - 4), c.data);
    }
}

// The plain header is expected for mono and stereo at 16 or 24 bits, the extensible one for other
// widths and for more channels. The largest_riff case sits just under the limit: its data, pad
// byte and header give a RIFF size of 0xFFFFFFFC, which still fits 32 bits, while rf64_plain is
// past it.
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
    // The samples come in at the bottom of their 3 bytes, and WAV wants them at the top, so each
    // moves up by 24 - 20 = 4 bits: 0x07FFFF becomes 0x7FFFF0 and 0xF80000 becomes 0x800000.
    std::uint8_t s[6] = {0xFF, 0xFF, 0x07, 0x00, 0x00, 0xF8};  // 20-bit 0x7FFFF and -0x80000
    pelk::align_for_wav(s, 2, {1, 20, 8000, 3});
    const std::uint8_t expected[6] = {0xF0, 0xFF, 0x7F, 0x00, 0x00, 0x80};
    EXPECT_EQ(std::memcmp(s, expected, 6), 0);
    // 24 bits fill 3 bytes, so there is nothing to shift.
    std::uint8_t t[3] = {1, 2, 3};
    pelk::align_for_wav(t, 1, {1, 24, 8000, 3});
    EXPECT_EQ(t[0], 1);
}

TEST(OutputPath, Names) {
    // A given output wins over all else, and a given folder replaces the input's own. Just the
    // last extension is replaced, and neither a leading dot nor a dot in a folder's name starts
    // one. "-" stays "-", whatever the extension.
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

// ---------------------------------------------------------------- the wrong-password check

namespace wrong_password {

// Writes the low bytes of each right-aligned value, lowest first: -2 in 2 bytes gives FE FF. The
// sign bits above the sample's width are dropped.
std::vector<std::uint8_t> pack(const std::vector<std::int32_t> &values, unsigned sample_bytes) {
    std::vector<std::uint8_t> out;
    for (std::int32_t v : values)
        for (unsigned b = 0; b < sample_bytes; ++b) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * b)));
    return out;
}

// Uniform noise of the given peak (1.0: full scale), as a wrong key gives.
std::vector<std::int32_t> noise(unsigned channels, unsigned bits, std::size_t frames, double peak) {
    // The fixed seed gives the same noise in every run, so a verdict cannot change from one run to
    // the next.
    pelk_bench::noise_source rng(7);
    std::vector<std::int32_t> v(frames * channels);
    const double full = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1;
    // With 16 bits and a peak of 0.3, a draw of 0.5 gives 0.5 * 0.3 * 32767, rounded to 4915.
    for (auto &s : v) s = static_cast<std::int32_t>(std::lround(rng.next() * peak * full));
    return v;
}

// Fires on noise spread over the whole range, never on music-like material
// (each frame-long stretch of it tried as if it were the first frame).
TEST(WrongPassword, LoudFlatNoiseOnlyFires) {
    struct layout {
        unsigned channels, bits, rate, sample_bytes;
    };
    const layout layouts[] = {{2, 16, 44100, 2}, {2, 24, 48000, 3}, {1, 16, 44100, 2}, {6, 24, 48000, 3}};
    std::size_t windows = 0, fired = 0;
    for (const layout &l : layouts) {
        // The length of a stream's first frame in samples per channel: 46080 at 44100 Hz, and
        // 50155 (rounded down) at 48000 Hz.
        const std::size_t frame = l.rate * 256 / 245;
        for (std::uint64_t seed = 1; seed <= 3; ++seed) {
            const auto music = pack(pelk_bench::make_music(l.channels, l.bits, l.rate, 8.0, seed), l.sample_bytes);
            const std::size_t frame_bytes = frame * l.channels * l.sample_bytes;
            // Takes whole frames only; a shorter rest at the end is left out. The verdict is added
            // as 0 or 1.
            for (std::size_t at = 0; at + frame_bytes <= music.size(); at += frame_bytes, ++windows)
                fired += pelk::sounds_like_wrong_password(music.data() + at, frame, l.channels, l.bits, l.sample_bytes);
        }
        // The vector pack returns lives until the end of the full expression, so its data stays
        // valid during the call.
        EXPECT_TRUE(pelk::sounds_like_wrong_password(pack(noise(l.channels, l.bits, frame, 1.0), l.sample_bytes).data(),
                                                     frame, l.channels, l.bits, l.sample_bytes));
        // The same noise at 0.3 of full scale must not fire: being flat is not enough, it has to
        // be loud as well.
        EXPECT_FALSE(pelk::sounds_like_wrong_password(pack(noise(l.channels, l.bits, frame, 0.3), l.sample_bytes).data(),
                                                      frame, l.channels, l.bits, l.sample_bytes));
    }
    EXPECT_EQ(fired, 0u) << "of " << windows << " frame-long stretches of music-like material";
    std::printf("music-like material: %zu of %zu frame-long stretches taken for a wrong password\n", fired, windows);
    // Too short to tell: no verdict.
    EXPECT_FALSE(pelk::sounds_like_wrong_password(pack(noise(2, 16, 1000, 1.0), 2).data(), 1000, 2, 16, 2));
}

// Speech-like material: voiced syllables five a second with pauses between.
std::vector<std::int32_t> speech(unsigned channels, unsigned bits, std::size_t frames, unsigned rate) {
    pelk_bench::noise_source rng(11);
    const double full = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1;
    std::vector<std::int32_t> v(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate, pi2 = 6.283185307179586;
        // A syllable lasts 0.2 s: voiced for the first 0.12 s, then 0.08 s of pause with faint
        // noise.
        const bool voiced = std::fmod(t * 5, 1.0) < 0.6;
        // The pitch value swings slowly between 100 and 140.
        const double f0 = 120 + 20 * std::sin(pi2 * 0.7 * t);
        const double x = voiced ? 0.15 * (std::sin(pi2 * f0 * t) + 0.6 * std::sin(pi2 * 700 * t) * std::sin(pi2 * f0 * t)) +
                                      0.02 * rng.next()
                                : 0.001 * rng.next();
        // Every channel gets the same value, so the channels are identical.
        for (unsigned c = 0; c < channels; ++c) v[i * channels + c] = static_cast<std::int32_t>(std::lround(x * full));
    }
    return v;
}

// Where the warning fires on the first frame a decode gives, with the right
// and with a wrong password, by width, channels and material. A wrong key
// is caught on every material but silence, which it decodes to the same
// silence; the right key draws it on full-scale white noise only.
TEST(WrongPassword, WhereItFiresByWidthChannelsAndMaterial) {
    // The order must match names below, which is indexed by these values.
    enum material { music, speech_like, silence, full_noise };
    const char *const names[] = {"music", "speech", "silence", "full-scale noise"};
    const unsigned rate = 44100;
    const std::uint32_t frames = 50000;  // the first frame (46080) whole
    for (unsigned bits : {16u, 20u, 24u}) {
        for (unsigned channels : {1u, 2u, 6u}) {
            for (material m : {music, speech_like, silence, full_noise}) {
                std::vector<std::int32_t> values =
                    m == music       ? pelk_bench::make_music(channels, bits, rate, double(frames) / rate, bits)
                    : m == speech_like ? speech(channels, bits, frames, rate)
                    : m == silence     ? std::vector<std::int32_t>(std::size_t{frames} * channels)
                                       : noise(channels, bits, frames, 1.0);
                // The writer is told to take exactly this many frames, so the buffer must hold
                // them whatever length make_music returned.
                values.resize(std::size_t{frames} * channels);
                const unsigned sb = bits > 16 ? 3 : 2;
                const std::vector<std::uint8_t> pcm = pack(values, sb);
                const tta_format format{channels, bits, rate, frames};
                tta_writer *w = nullptr;
                std::vector<std::uint8_t> stream;
                // Collects the encoded stream in memory: the write callback appends to the vector
                // whose address tta_writer_open gets as the user pointer. The callback taking a
                // position returns 0 and leaves the vector as it is.
                const tta_io sink{nullptr,
                                  [](void *user, const void *data, size_t size) {
                                      auto &out = *static_cast<std::vector<std::uint8_t> *>(user);
                                      out.insert(out.end(), static_cast<const std::uint8_t *>(data),
                                                 static_cast<const std::uint8_t *>(data) + size);
                                      return 0;
                                  },
                                  [](void *, uint64_t) { return 0; }, nullptr};
                ASSERT_EQ(tta_writer_open(&w, &sink, &stream, &format), TTA_OK);
                // Set before any samples are written, so that the first frame is already encoded
                // with it. Both passwords used here have 5 characters, which is why the reader can
                // pass the same length for either.
                tta_writer_set_password(w, "right", 5);
                ASSERT_EQ(tta_writer_write_pcm(w, pcm.data(), frames), TTA_OK);
                ASSERT_EQ(tta_writer_finish(w), TTA_OK);
                tta_writer_close(w);
                for (const char *key : {"right", "wrong"}) {
                    tta_reader *r = nullptr;
                    ASSERT_EQ(tta_reader_open_memory(&r, stream.data(), stream.size()), TTA_OK);
                    tta_reader_set_password(r, key, 5);
                    // Room for one whole frame at 44100 Hz: 44100 * 256 / 245 = 46080.
                    std::vector<std::uint8_t> decoded(std::size_t{46080} * channels * sb);
                    std::size_t got = 0;
                    // TTA_OK is expected with the wrong password too: the decode itself reports
                    // nothing, so the samples have to be judged.
                    ASSERT_EQ(tta_reader_read_pcm(r, decoded.data(), decoded.size(), &got), TTA_OK);
                    tta_reader_close(r);
                    const bool fires = pelk::sounds_like_wrong_password(decoded.data(), got, channels, bits, sb);
                    const bool wrong = key[0] == 'w';
                    // Full-scale noise fires with either password, silence with neither, and music
                    // and speech with the wrong one only.
                    EXPECT_EQ(fires, m == full_noise || (wrong && m != silence))
                        << bits << " bits, " << channels << " ch, " << names[m] << ", the " << key << " password";
                }
            }
        }
    }
}

}  // namespace wrong_password

namespace pcm_digest {

// encode --verify digests the input as it is read and the written file as
// it is decoded, in pieces of other sizes: the digest must not depend on
// the cuts, and must change with any byte or the length.
TEST(PcmDigest, SameHoweverCutAndChangedByAnyByteOrLength) {
    // The length is no multiple of 32 (it leaves 3 bytes over), so the data does not end on such a
    // boundary.
    std::vector<std::uint8_t> data(100003);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
    pelk::PcmDigest whole;
    whole.add(data.data(), data.size());
    // The first cuts fall at a single byte, just around 32 bytes, and far beyond it.
    for (std::size_t first : {std::size_t{1}, std::size_t{31}, std::size_t{32}, std::size_t{33}, std::size_t{4096}}) {
        pelk::PcmDigest cut;
        std::size_t at = 0;
        // Starting from 1, the pieces are 1, 4, 13, 40 and 24 bytes long, and so on. After the
        // first, a step lies between 1 and 97, so it cannot be 0 and the loop ends.
        for (std::size_t step = first; at < data.size(); step = step * 3 % 97 + 1) {
            const std::size_t n = std::min(step, data.size() - at);
            cut.add(data.data() + at, n);
            at += n;
        }
        EXPECT_EQ(cut.value(), whole.value()) << first;
    }
    pelk::PcmDigest shorter;
    shorter.add(data.data(), data.size() - 1);
    EXPECT_NE(shorter.value(), whole.value());
    // With nothing but zeros in both inputs, only the length can tell them apart.
    std::vector<std::uint8_t> zeros(64, 0);
    pelk::PcmDigest a, b;
    a.add(zeros.data(), 63);
    b.add(zeros.data(), 64);
    EXPECT_NE(a.value(), b.value());  // trailing zeros count
    // The first byte, one inside and the very last, which lies in the 3 bytes left over after the
    // last full 32; one flipped bit must show in each place.
    for (std::size_t at : {std::size_t{0}, std::size_t{500}, data.size() - 1}) {
        std::vector<std::uint8_t> changed = data;
        changed[at] ^= 1;
        pelk::PcmDigest d;
        d.add(changed.data(), changed.size());
        EXPECT_NE(d.value(), whole.value()) << at;
    }
}

}  // namespace pcm_digest

// --picture PICTURE in flac's form, and the faults it names.
TEST(PictureOption, FieldsAndFaults) {
    // Without any '|' the whole text is FILE. Otherwise the first four bars separate the fields,
    // and any later one belongs to FILE. An empty type means 3, and the number of colours is 0
    // unless given after a '/'.
    const struct {
        const char *given;
        std::uint32_t type;
        const char *mime, *description, *file;
        bool dimensions;
        std::uint32_t width, height, depth, colours;
    } good[] = {
        {"cover.jpg", 3, "", "", "cover.jpg", false, 0, 0, 0, 0},
        {"||||cover.jpg", 3, "", "", "cover.jpg", false, 0, 0, 0, 0},
        {"4|image/png|The back|600x400x24|b.png", 4, "image/png", "The back", "b.png", true, 600, 400, 24, 0},
        {"0|||16x16x8/256|a|b.gif", 0, "", "", "a|b.gif", true, 16, 16, 8, 256},  // FILE may hold '|'
    };
    for (const auto &g : good) {
        const pelk::PictureOption s = pelk::parse_picture_option(g.given);
        EXPECT_EQ(s.type, g.type) << g.given;
        EXPECT_EQ(s.mime, g.mime) << g.given;
        EXPECT_EQ(s.description, g.description) << g.given;
        EXPECT_EQ(s.file, g.file) << g.given;
        EXPECT_EQ(s.dimensions_given, g.dimensions) << g.given;
        EXPECT_EQ(s.width, g.width) << g.given;
        EXPECT_EQ(s.height, g.height) << g.given;
        EXPECT_EQ(s.depth, g.depth) << g.given;
        EXPECT_EQ(s.colours, g.colours) << g.given;
    }
    // In order: nothing at all, one bar and three bars instead of four, types above and below the
    // range, an empty FILE, dimensions without a depth, a '/' without colours, and dimensions that
    // are not numbers.
    for (const char *bad : {"", "3|x.png", "3|||x.png", "21||||x.png", "-1||||x.png", "3||||", "3|||10x10|x.png",
                            "3|||10x10x8/|x.png", "3|||axbxc|x.png"})
        EXPECT_THROW(pelk::parse_picture_option(bad), pelk::UsageError) << bad;
}

// The listing's escapes undo exactly, and leave no control character.
TEST(TagText, EscapesUndoExactly) {
    // The texts that already hold a backslash matter most: were it not escaped itself, "\x41
    // stays" would come back as "A stays". The control characters are given with their length, 4.
    for (const std::string &text : {std::string("plain"), std::string(""), std::string("a\\b\\n"),
                                   std::string("l1\nl2\r\n"), std::string("\t\x01\x1f\x7f", 4),
                                   std::string("C1 \xC2\x85 and \xC2\xA0 kept"), std::string("\\x41 stays")}) {
        const std::string escaped = pelk::escape_tag_text(text);
        EXPECT_EQ(pelk::unescape_tag_text(escaped), text) << escaped;
        // Where char is signed, the bytes of UTF-8 text are negative and would count as below 0x20
        // without the cast.
        for (const char c : escaped) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << escaped;
    }
    // A '#' at the start of a name is written as its hexadecimal code, 23.
    EXPECT_EQ(pelk::escape_tag_name("#NAME"), "\\x23NAME");
    EXPECT_EQ(pelk::unescape_tag_text("C:\\music\\q"), "C:\\music\\q");  // unknown escapes stay as they are
}
