// Habits users bring from flac: each row a command line, its exit status
// and what it must (and must not) print, and, where it writes, what it
// leaves behind.
#include <gtest/gtest.h>

#include "pelk_test_util.h"

using namespace pelk_test;

namespace {

// Runs pelk as a user would and compares its exit status, standard error and files with rows of a
// table. In the first test a row's arguments pass through expand, which puts in the scratch
// folder, then to run_pelk, and the result is held against the row's other fields. The second test
// derives several recordings from one signal, so that each pair differs in a known way, and has
// pelk compare them. The rows of a test share one folder, so what one row writes is still there
// for the next.
struct Habit {
    const char *name;
    std::vector<std::string> args;  // "DIR/" is replaced by the scratch folder
    int status;
    const char *says;       // in standard error
    const char *not_says;   // never in standard error ("" for no check)
    const char *writes;     // a file that must exist afterwards ("" for none)
    const char *no_file;    // a file that must not exist ("" for none)
};

// Only a leading DIR/ is replaced: DIR/a.wav becomes a.wav in the scratch folder, while options
// and plain values pass through as they are. This lets a table be written before its folder
// exists.
std::vector<std::string> expand(const std::vector<std::string> &args, const ScratchDir &dir) {
    std::vector<std::string> out;
    for (const std::string &a : args) out.push_back(a.compare(0, 4, "DIR/") == 0 ? dir / a.substr(4) : a);
    return out;
}

TEST(Habits, FlacUsersCommandLines) {
    // Status 2 stands for a command line that is refused, and 1 for a compare that ran and found a
    // difference.
    const Habit habits[] = {
        {"level option is no file name", {"encode", "-8", "DIR/a.wav", "-o", "DIR/l8.tta"}, 0,
         "-8 changes nothing: TTA has one compression mode", "cannot open", "l8.tta", ""},
        {"--best and -s", {"-s", "encode", "--best", "DIR/a.wav", "-o", "DIR/best.tta"}, 0, "", "->", "best.tta", ""},
        {"--fast with -0", {"encode", "--fast", "-0", "DIR/a.wav", "-o", "DIR/fast.tta"}, 0, "changes nothing", "",
         "fast.tta", ""},
        {"--silent", {"--silent", "test", "DIR/a.tta"}, 0, "", "OK", "", ""},
        {"mistyped option", {"encode", "--verfy", "DIR/a.wav"}, 2, "unknown option --verfy (did you mean --verify?)",
         "", "", ""},
        {"mistyped option of decode", {"decode", "--sikp", "1", "DIR/a.tta"}, 2, "(did you mean --skip?)", "", "", ""},
        {"nothing close", {"decode", "--zzzzzzzz", "DIR/a.tta"}, 2, "unknown option --zzzzzzzz", "did you mean", "",
         ""},
        {"compare: a difference is no error", {"compare", "DIR/a.wav", "DIR/b.wav"}, 1,
         "differ: first at sample ", "error", "", ""},
        {"-c writes standard output", {"decode", "-c", "DIR/a.tta"}, 0, "-> standard output", "", "", ""},
        {"-c for encode takes one input", {"encode", "--stdout", "DIR/a.wav", "DIR/b.wav"}, 2,
         "-c/--stdout takes one input (2 given)", "", "", ""},
        {"-c for encode", {"encode", "-c", "DIR/b.wav"}, 0, "-> standard output", "", "", "b.tta"},
        {"a missing --output-dir is made with its parents", {"encode", "DIR/b.wav", "--output-dir", "DIR/new/er"}, 0,
         "", "", "new/er/b.tta", ""},
        {"no folder made for a bad command line", {"decode", "DIR/a.tta", "--output-dir", "DIR/not/made", "--sikp", "1"},
         2, "", "", "", "not"},
        {"unknown output extension", {"decode", "DIR/a.tta", "-o", "DIR/x.xyz"}, 2,
         "cannot tell the output format from the name", "", "", "x.xyz"},
    };
    ScratchDir dir;
    // The compare row needs two files of the same layout with different samples, so the two calls
    // differ only in the last argument.
    ASSERT_TRUE(write_audio(dir / "a.wav", make_audio(2, 8000, 9000, 16, 1), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(write_audio(dir / "b.wav", make_audio(2, 8000, 9000, 16, 2), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // Leaves a.tta for the rows that decode or test it. b.wav must not be encoded here: the row
    // for encode -c checks that no b.tta appears beside it.
    ASSERT_EQ(run_pelk({"encode", dir / "a.wav"}).status, 0);
    for (const Habit &h : habits) {
        SCOPED_TRACE(h.name);
        const Result r = run_pelk(expand(h.args, dir));
        // EXPECT rather than ASSERT, so that one failing row does not stop the rest.
        EXPECT_EQ(r.status, h.status) << r.err;
        EXPECT_TRUE(contains(r.err, h.says)) << r.err;
        // An empty string is found in any text, so without this condition a row with nothing to
        // forbid would fail.
        if (*h.not_says) {
            EXPECT_FALSE(contains(r.err, h.not_says)) << r.err;
        }
        if (*h.writes) {
            EXPECT_TRUE(exists(dir / h.writes));
        }
        // The name may be a folder: the row with DIR/not/made checks for "not", so that not even
        // the parent may be made.
        if (*h.no_file) {
            EXPECT_FALSE(exists(dir / h.no_file));
        }
    }
}

// compare names the first differing sample with its values at the wider
// width; widths, rates and lengths that differ are said, channel counts alone.
TEST(Habits, CompareAcrossWidthsAndLayouts) {
    ScratchDir dir;
    const Audio a = make_audio(2, 8000, 9000, 16, 1);
    ASSERT_TRUE(write_audio(dir / "a16.wav", a, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(write_audio(dir / "a24.flac", a, SF_FORMAT_FLAC | SF_FORMAT_PCM_24));  // the same, 8 zero bits below
    Audio b = a;
    // Samples are interleaved and fill the 32-bit word from the top, so index 2 * 4321 + 1 is
    // channel 1 of frame 4321, and 256 is the lowest bit of a 24-bit value.
    b.samples[2 * 4321 + 1] += 256;  // one step at 24 bits, in channel 1
    // Must be written at 24 bits: a step of 256 lies below the 65536 of one 16-bit step and would
    // be lost.
    ASSERT_TRUE(write_audio(dir / "b24.wav", b, SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    Audio shorter = a;
    shorter.samples.resize(2 * 5000);
    ASSERT_TRUE(write_audio(dir / "short.wav", shorter, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(write_audio(dir / "mono.wav", make_audio(1, 8000, 9000, 16, 1), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_EQ(run_pelk({"encode", "-q", dir / "a16.wav"}).status, 0);
    // Frame 4321 at 8000 Hz is 0.54 s in, shown as 0:00.5. Shifting the 32-bit words right by 8
    // gives the values at 24 bits, the wider of the two widths.
    const std::string at_4321 = "first at sample 4321 (0:00.5), channel 1: " +
                                std::to_string(a.samples[2 * 4321 + 1] >> 8) + " against " +
                                std::to_string(b.samples[2 * 4321 + 1] >> 8) + " (at 24 bits)";
    struct Row {
        const char *first, *second;
        int status;
        std::string says;
    } rows[] = {
        {"a16.tta", "a24.flac", 1, "differ: 16 against 24 bits per sample; the samples are the same at 24 bits"},
        {"a16.tta", "b24.wav", 1, "differ: 16 against 24 bits per sample; " + at_4321},
        {"a24.flac", "b24.wav", 1, "differ: first at sample 4321 (0:00.5), channel 1: "},
        {"a16.wav", "short.wav", 1, "differ: 9000 against 5000 samples per channel; the first 5000 samples are the same"},
        {"a16.wav", "mono.wav", 1, "differ: 2 against 1 channels"},
        {"a16.tta", "a16.wav", 0, "the same 9000 samples in each of 2 channels"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.first) + " " + row.second);
        const Result r = run_pelk({"compare", dir / row.first, dir / row.second});
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_TRUE(contains(r.err, row.says)) << r.err;
    }
}

}  // namespace
