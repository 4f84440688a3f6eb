// pelk decode's output formats: each written file read back with libsndfile
// and compared sample for sample with the source, its container checked; the
// format chosen by extension or --format; to standard output too. And
// compare with a stream on either side.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "pelk_test_util.h"

using namespace pelk_test;

namespace {

struct Source {
    const char *name;
    int channels;
    int bits;
    int rate;
    std::int64_t frames;
};

// A stream of each kind, made once: 20 bits from an extensible WAV that
// declares 20 valid bits.
class Formats : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new ScratchDir;
        for (const Source &s : sources) {
            const Audio audio = make_audio(s.channels, s.rate, s.frames, s.bits);
            const std::string wav = *dir / (std::string(s.name) + ".wav");
            ASSERT_TRUE(write_audio(wav, audio, (s.bits == 20 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) |
                                                    (s.bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24)));
            if (s.bits == 20) {
                std::vector<std::uint8_t> bytes = read_file(wav);
                ASSERT_EQ(std::memcmp(&bytes[12], "fmt ", 4), 0);
                bytes[20 + 18] = 20;
                write_file(wav, bytes);
            }
            const Result r = run_pelk({"encode", wav});
            ASSERT_EQ(r.status, 0) << r.err;
        }
    }
    static void TearDownTestSuite() { delete dir; }
    static ScratchDir *dir;
    static const Source sources[4];
};
ScratchDir *Formats::dir = nullptr;
const Source Formats::sources[4] = {
    {"s16", 2, 16, 44100, 50000},
    {"m24", 1, 24, 8000, 20000},
    {"x20", 2, 20, 8000, 9000},
    {"six24", 6, 24, 48000, 12000},
};

struct Container {
    const char *extension;
    int major;  // what libsndfile reads back
};

const Container containers[] = {
    {"wav", SF_FORMAT_WAV},   {"aiff", SF_FORMAT_AIFF}, {"aif", SF_FORMAT_AIFF}, {"w64", SF_FORMAT_W64},
    {"rf64", SF_FORMAT_RF64}, {"caf", SF_FORMAT_CAF},   {"flac", SF_FORMAT_FLAC}, {"FLAC", SF_FORMAT_FLAC},
};

int major_of(const Audio &audio) { return audio.format & SF_FORMAT_TYPEMASK; }

TEST_F(Formats, EachFormatHoldsTheSamples) {
    for (const Source &s : sources) {
        const Audio source = read_audio(*dir / (std::string(s.name) + ".wav"));
        ASSERT_EQ(source.frames(), s.frames);
        for (const Container &c : containers) {
            const std::string out = *dir / (std::string(s.name) + "-out." + c.extension);
            const Result r = run_pelk({"decode", *dir / (std::string(s.name) + ".tta"), "-o", out});
            ASSERT_EQ(r.status, 0) << s.name << " " << c.extension << ": " << r.err;
            const Audio back = read_audio(out);
            // A WAV output has its WAV input's header: extensible only for the 20-bit source.
            const bool extensible = s.bits == 20;
            EXPECT_EQ(major_of(back), c.major == SF_FORMAT_WAV && extensible ? SF_FORMAT_WAVEX : c.major)
                << s.name << " " << c.extension;
            EXPECT_EQ(back.channels, s.channels);
            EXPECT_EQ(back.rate, s.rate);
            EXPECT_EQ(back.frames(), s.frames) << s.name << " " << c.extension;
            EXPECT_TRUE(back.samples == source.samples) << s.name << " " << c.extension;
            EXPECT_EQ(back.format & SF_FORMAT_SUBMASK, s.bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
        }
    }
}

// WAV stays pelk's own header: the bytes of the WAV that was encoded.
TEST_F(Formats, WavIsTheSameBytesAsBefore) {
    const Result r = run_pelk({"decode", *dir / "s16.tta", "-o", *dir / "same.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(*dir / "same.wav") == read_file(*dir / "s16.wav"));
}

TEST_F(Formats, ChosenByFormatOptionAndToStandardOutput) {
    ScratchDir out;
    // --format names the default output (FILE.flac) and wins over an extension.
    ASSERT_EQ(run_pelk({"decode", "--format", "flac", "--output-dir", out.path(), *dir / "m24.tta"}).status, 0);
    EXPECT_EQ(major_of(read_audio(out / "m24.flac")), SF_FORMAT_FLAC);
    ASSERT_EQ(run_pelk({"decode", "--format", "CAF", *dir / "m24.tta", "-o", out / "m24.data"}).status, 0);
    EXPECT_EQ(major_of(read_audio(out / "m24.data")), SF_FORMAT_CAF);
    // Formats that write their header last reach a pipe through a temporary file.
    for (const char *format : {"flac", "aiff", "w64", "wav"}) {
        const std::string piped = out / (std::string("piped.") + format);
        const Result r = run_pelk({"decode", "--format", format, *dir / "x20.tta", "-o", "-"}, {"", piped});
        ASSERT_EQ(r.status, 0) << format << ": " << r.err;
        EXPECT_TRUE(read_audio(piped).samples == read_audio(*dir / "x20.wav").samples) << format;
    }
    // A range is cut the same way in every format.
    ASSERT_EQ(run_pelk({"decode", "--skip", "100s", "--until", "+1000s", *dir / "s16.tta", "-o", out / "cut.flac"}).status, 0);
    const Audio cut = read_audio(out / "cut.flac");
    const Audio whole = read_audio(*dir / "s16.wav");
    ASSERT_EQ(cut.frames(), 1000);
    EXPECT_TRUE(std::equal(cut.samples.begin(), cut.samples.end(), whole.samples.begin() + 200));
}

TEST_F(Formats, RefusedWithTheReason) {
    ScratchDir out;
    const struct {
        std::vector<std::string> args;
        int status;
        const char *message;
    } cases[] = {
        {{"-o", out / "a.mp3"}, 2, "cannot tell the output format from the name "},
        {{"-o", out / "a.ogg"}, 2, "(pelk writes wav, raw, aiff, w64, rf64, caf, flac, oga; name the file so or give --format)"},
        {{"--format", "mp3"}, 2, "--format: 'mp3' is no format pelk writes (wav, raw, aiff, w64, rf64, caf, flac, oga)"},
        {{"--format", "flac", "--raw"}, 2, "cannot be used together"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args{"decode", *dir / "m24.tta"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run_pelk(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    }
    EXPECT_TRUE(out.entries().empty());
}

}  // namespace

namespace {

// compare takes a stream on either side, or on both.
TEST_F(Formats, CompareReadsStreamsToo) {
    ScratchDir out;
    const std::string tta = *dir / "s16.tta", wav = *dir / "s16.wav";
    for (const std::vector<std::string> &pair :
         {std::vector<std::string>{tta, wav}, {wav, tta}, {tta, tta}, {*dir / "x20.tta", *dir / "x20.wav"},
          {*dir / "six24.wav", *dir / "six24.tta"}}) {
        const Result r = run_pelk({"compare", pair[0], pair[1]});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.err, ": the same ")) << r.err;
    }
    const Result piped = run_pelk({"compare", "-", wav}, {tta, ""});
    EXPECT_EQ(piped.status, 0) << piped.err;

    // One sample changed in the WAV: found at its place.
    Audio audio = read_audio(wav);
    audio.samples[2 * 30000 + 1] ^= 1 << 16;
    ASSERT_TRUE(write_audio(out / "changed.wav", audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const Result differ = run_pelk({"compare", tta, out / "changed.wav"});
    EXPECT_EQ(differ.status, 1);
    EXPECT_TRUE(contains(differ.err, "differ: first at sample 30000 (0:00.7), channel 1")) << differ.err;
    const Result other = run_pelk({"compare", tta, *dir / "m24.tta"});
    EXPECT_EQ(other.status, 1);
    EXPECT_TRUE(contains(other.err, "differ: 2 against 1 channels")) << other.err;

    // A damaged or truncated stream never compares as the same.
    std::vector<std::uint8_t> bytes = read_file(tta);
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 1000);
    bytes[bytes.size() - 1000] ^= 0x10;
    write_file(out / "bad.tta", bytes);
    write_file(out / "cut.tta", cut);
    const struct {
        const char *file;
        const char *message;
        const char *own_message;  // against its own decode
    } broken[] = {{"bad.tta", "damaged frames were compared as silence", "frame 1 at 0:01.0 is damaged (CRC mismatch)"},
                  {"cut.tta", "the file is truncated: its missing frames were compared as silence",
                   "the file is truncated"}};
    for (const auto &b : broken) {
        const Result r = run_pelk({"compare", out / b.file, wav});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(contains(r.err, out / b.file + ": " + b.message)) << r.err;
        // Nor with its own decode, whose samples match it (silence included).
        const std::string own = out / (std::string(b.file) + ".wav");
        run_pelk({"decode", "-q", "--pad-missing", out / b.file, "-o", own});
        ASSERT_EQ(read_file(own).size(), read_file(wav).size()) << b.file;
        const Result self = run_pelk({"compare", out / b.file, own});
        EXPECT_EQ(self.status, 1) << b.file << ": " << self.err;
        EXPECT_TRUE(contains(self.err, out / b.file + ": " + b.own_message)) << self.err;
        EXPECT_FALSE(contains(self.err, "the same")) << self.err;
    }

    // A protected stream would decode to noise without its password.
    write_file(out / "pw", {'k', 'e', 'y', '\n'});
    chmod((out / "pw").c_str(), 0600);
    ASSERT_EQ(run_pelk({"encode", "--password-file", out / "pw", wav, "-o", out / "locked.tta"}).status, 0);
    const Result locked = run_pelk({"compare", wav, out / "locked.tta"});
    EXPECT_EQ(locked.status, 1);
    EXPECT_TRUE(contains(locked.err, out / "locked.tta: is password-protected")) << locked.err;
}

}  // namespace
