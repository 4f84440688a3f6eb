// pelk decode --skip/--start and --until: every syntax against the exact
// samples it must give, on one thread and several, with and without a
// usable seek table; and the errors.
#include <gtest/gtest.h>

#include "pelk_test_util.h"

using namespace pelk_test;

namespace {

constexpr int rate = 8000;
constexpr std::int64_t frame = 8359;            // sample frames in a frame at 8000 Hz
constexpr std::int64_t length = 5 * frame - 7;  // 5 frames, the last one short

class Range : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new ScratchDir;
        audio = new Audio(make_audio(2, rate, length, 16));
        ASSERT_TRUE(write_audio(*dir / "a.wav", *audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        // No tag after the frames: bytes counted from the end fall in the last frame.
        ASSERT_EQ(run_pelk({"encode", "--no-md5", *dir / "a.wav"}).status, 0);
        // The same stream with its seek table's CRC spoiled: decoded in a row.
        std::vector<std::uint8_t> tta = read_file(*dir / "a.tta");
        tta[22 + 4 * 5] ^= 1;
        write_file(*dir / "row.tta", tta);
    }
    static void TearDownTestSuite() {
        delete audio;
        delete dir;
    }
    static ScratchDir *dir;
    static Audio *audio;
};
ScratchDir *Range::dir = nullptr;
Audio *Range::audio = nullptr;

struct RangeCase {
    const char *skip;   // "" for none
    const char *until;  // "" for none
    std::int64_t first, end;
};

TEST_F(Range, EverySyntaxGivesTheExactSamples) {
    const RangeCase cases[] = {
        {"0", "", 0, length},
        {"1", "", 8000, length},
        {"2.5", "", 20000, length},
        {".5", "", 4000, length},
        {"4.9", "", 39200, length},
        {"0.000125", "", 1, length},       // one sample's length exactly
        {"0.0001249", "", 0, length},      // just short of it
        {"1.123456789", "", 8987, length},  // 8987.65...
        {"0:01.5", "", 12000, length},
        {"0:00:04.25", "", 34000, length},
        {"12345s", "", 12345, length},
        {"8359s", "", frame, length},  // a frame boundary
        {"8358s", "", frame - 1, length},
        {"", "1", 0, 8000},
        {"", "0:02.000125", 0, 16001},
        {"", "16718s", 0, 2 * frame},
        {"", "16719s", 0, 2 * frame + 1},
        {"", "99", 0, length},  // past the end: to the end
        {"2", "+1", 16000, 24000},
        {"12345s", "+100s", 12345, 12445},
        {"0.5", "+0:01.25", 4000, 14000},
        {"8358s", "8360s", frame - 1, frame + 1},  // across a frame boundary
        {"41787s", "", length - 1, length},        // the last sample alone
        {"", "-1", 0, length - 8000},              // counted back from the end (flac's form)
        {"1", "-100s", 8000, length - 100},
        {"", "-0", 0, length},
        {"41786s", "-1s", length - 2, length - 1},
    };
    for (const char *file : {"a.tta", "row.tta"}) {
        for (const char *threads : {"1", "3"}) {
            for (const RangeCase &c : cases) {
                std::vector<std::string> args{"-j", threads, "decode", "-f", *dir / file, "-o", *dir / "out.wav"};
                if (*c.skip) args.insert(args.end(), {"--skip", c.skip});
                if (*c.until) args.insert(args.end(), {"--until", c.until});
                const std::string label = std::string(file) + " -j " + threads + " --skip '" + c.skip + "' --until '" +
                                          c.until + "'";
                const Result r = run_pelk(args);
                ASSERT_EQ(r.status, 0) << label << ": " << r.err;
                const Audio back = read_audio(*dir / "out.wav");
                ASSERT_EQ(back.frames(), c.end - c.first) << label;
                EXPECT_TRUE(std::equal(back.samples.begin(), back.samples.end(),
                                       audio->samples.begin() + static_cast<long>(2 * c.first)))
                    << label;
            }
        }
    }
    // --start is the same option as --skip, and raw output is cut the same way.
    ASSERT_EQ(run_pelk({"decode", "-f", "--raw", "--start", "1", "--until", "+10s", *dir / "a.tta", "-o",
                        *dir / "out.raw"})
                  .status,
              0);
    EXPECT_EQ(read_file(*dir / "out.raw").size(), 10u * 2 * 2);
}

// Damage outside the range is not read and does not fail the excerpt.
TEST_F(Range, DamageOutsideTheRangeIsNotRead) {
    std::vector<std::uint8_t> tta = read_file(*dir / "a.tta");
    tta[tta.size() - 100] ^= 0x10;  // in the last frame
    write_file(*dir / "bad.tta", tta);
    for (const char *threads : {"1", "3"}) {
        const Result ok = run_pelk({"-j", threads, "decode", "-f", "--until", "2", *dir / "bad.tta", "-o", *dir / "o.wav"});
        EXPECT_EQ(ok.status, 0) << ok.err;
        const Result bad = run_pelk({"-j", threads, "decode", "-f", "--skip", "2", *dir / "bad.tta", "-o", *dir / "o.wav"});
        EXPECT_EQ(bad.status, 1) << bad.err;
        EXPECT_TRUE(contains(bad.err, "frame 4 at")) << bad.err;
    }
}

TEST_F(Range, ErrorsNameTheOptionAndTheReason) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char *message;
    } cases[] = {
        {{"--skip", "-1"}, 2, "--skip: '-1' is not a time: give seconds (12.5), minutes and seconds (1:02.5)"},
        {{"--skip", "abc"}, 2, "'abc' is not a time"},
        {{"--skip", ""}, 2, "'' is not a time"},
        {{"--skip", "1e3"}, 2, "'1e3' is not a time"},
        {{"--skip", "nan"}, 2, "'nan' is not a time"},
        {{"--skip", "1."}, 2, "'1.' is not a time"},
        {{"--skip", "s"}, 2, "'s' is not a time"},
        {{"--skip", "1.5s"}, 2, "'1.5s' is not a time"},
        {{"--skip", "1:2:3:4"}, 2, "'1:2:3:4' is not a time"},
        {{"--skip", "1:60"}, 2, "the seconds after a colon must be under 60"},
        {{"--skip", "1:60:00"}, 2, "the minutes after the hours must be under 60"},
        {{"--skip", "0.1234567891"}, 2, "more than 9 digits after the point"},
        {{"--until", "+"}, 2, "--until: '+' is not a time"},
        {{"--until", "++1"}, 2, "is not a time"},
        {{"--skip", "6"}, 1, "--skip 6 is past the end of the stream (0:05.2 long, 41788 samples)"},
        {{"--skip", "41788s"}, 1, "past the end"},
        {{"--skip", "99999999999999999999999"}, 1, "past the end"},  // must not wrap round to 0
        {{"--skip", "99999999999999999999999:00"}, 1, "past the end"},
        {{"--skip", "2", "--until", "1"}, 1, "--until 1 is not after the start (--skip 2)"},
        {{"--skip", "2", "--until", "16000s"}, 1, "not after the start"},
        {{"--until", "0"}, 1, "--until 0 is not after the start"},
        {{"--until", "+0"}, 1, "--until +0 is not after the start"},
        {{"--until", "-99"}, 1, "--until -99 is not after the start"},  // longer than the stream
    };
    for (const auto &c : cases) {
        std::vector<std::string> args{"decode", "-f", *dir / "a.tta", "-o", *dir / "e.wav"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run_pelk(args);
        EXPECT_EQ(r.status, c.status) << c.args[1] << ": " << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    }
    EXPECT_FALSE(exists(*dir / "e.wav"));
}

}  // namespace
