// The parts of decode's output formats that end-to-end runs cannot reach
// cheaply: the format of every name, and AIFF's 4 GiB limit (a stream that
// large takes minutes to make).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "audio_output.h"
#include "report.h"
#include "sndfile_text.h"

namespace {

using pelk::OutputFormat;

// An empty second string leaves the choice to the path; a filled one wins over the extension and
// ignores case, so "a.wav" asked as "RAW" is raw. A path without an extension, even with a dot in
// a folder name, falls back to WAV.
TEST(OutputFormat, FromTheNameOrTheOption) {
    const struct {
        const char *path;
        const char *asked;
        OutputFormat format;
    } cases[] = {
        {"a.wav", "", OutputFormat::wav},        {"a.WAV", "", OutputFormat::wav},
        {"a", "", OutputFormat::wav},            {"-", "", OutputFormat::wav},
        {"/dev/null", "", OutputFormat::wav},    {"dir.d/a", "", OutputFormat::wav},
        {".hidden", "", OutputFormat::wav},      {"a.", "", OutputFormat::wav},
        {"a.aif", "", OutputFormat::aiff},       {"a.aiff", "", OutputFormat::aiff},
        {"a.flac", "", OutputFormat::flac},      {"x/a.Flac", "", OutputFormat::flac},
        {"a.caf", "", OutputFormat::caf},        {"a.w64", "", OutputFormat::w64},
        {"a.rf64", "", OutputFormat::rf64},      {"a.pcm", "", OutputFormat::raw},
        {"a.mp3", "flac", OutputFormat::flac},   {"-", "aiff", OutputFormat::aiff},
        {"a.wav", "RAW", OutputFormat::raw},
    };
    for (const auto &c : cases) EXPECT_EQ(pelk::output_format_for(c.path, c.asked), c.format) << c.path;
    // An unknown extension is an error, not a fallback to WAV, and only the last one counts:
    // "a.flac.bak" is refused.
    for (const char *path : {"a.mp3", "a.tta", "a.ogg", "dir/a.flac.bak"}) {
        try {
            pelk::output_format_for(path, "");
            ADD_FAILURE() << path;
        } catch (const pelk::Failure &e) {
            EXPECT_NE(std::string(e.what()).find("cannot tell the output format"), std::string::npos) << e.what();
        }
    }
    // The list is written out by hand, so a new format is checked only once it is added here.
    for (OutputFormat f : {OutputFormat::wav, OutputFormat::raw, OutputFormat::aiff, OutputFormat::w64,
                           OutputFormat::rf64, OutputFormat::caf, OutputFormat::flac}) {
        OutputFormat back = OutputFormat::wav;
        ASSERT_TRUE(pelk::parse_output_format(pelk::format_name(f), back));
        EXPECT_EQ(back, f);
        // The extension brings its own dot: without it "xflac" would have no extension and come
        // back as WAV.
        EXPECT_EQ(pelk::output_format_for("x" + pelk::format_extension(f), ""), f);
    }
}

TEST(OutputFormat, AiffPastFourGigabytesIsRefusedBeforeAnyWrite) {
    // mkdtemp fills in the X's in place, so this must be a writable array.
    char folder[] = "/tmp/pelk-units-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/big.aiff";
    {
        // The block ends out's life before the test looks for the file on disk.
        pelk::OutputFile out(path, false, true, nullptr);
        const pelk::PcmLayout pcm{2, 16, 44100, 2};
        try {
            // Two 16-bit channels take 4 bytes a sample frame, so 2^30 + 1 frames make 4 GiB plus
            // 4 bytes. The 2^30 - 1024 frames below leave 4096 bytes for the headers, which AIFF's
            // 32-bit size counts too.
            pelk::AudioOutput audio(out, OutputFormat::aiff, pcm, (std::uint64_t{1} << 30) + 1);
            ADD_FAILURE() << "not refused";
        } catch (const pelk::Failure &e) {
            EXPECT_NE(std::string(e.what()).find("AIFF holds at most 4 GiB"), std::string::npos) << e.what();
        }
        // Checked before a second AudioOutput uses the same file, so a byte here could come only
        // from the refused one.
        EXPECT_EQ(out.size(), 0u);
        // Just under the limit is taken.
        pelk::AudioOutput fits(out, OutputFormat::aiff, pcm, (std::uint64_t{1} << 30) - 1024);
    }
    EXPECT_EQ(access(path.c_str(), F_OK), -1);  // never committed
    rmdir(folder);
}

TEST(SndfileText, LibraryWordsBecomeTheUsers) {
    const struct {
        const char *library;
        const char *user;
    } cases[] = {
        {"Internal error : SF_INFO struct incomplete.", "its header is incomplete"},
        {"Format not recognised.", "not a sound file pelk knows"},
        {"Supported file format but file is malformed.", "its header is damaged"},
        {"Error : flac decoder lost sync.", "its FLAC data are damaged"},
        // Others lose the prefix, the capital and the full stop.
        {"Error in AU file, unknown format.", "in AU file, unknown format"},
        {"System error : Permission denied.", "permission denied"},
        {"Error : Not a CAF file.", "not a CAF file"},
        {"", "it cannot be read"},
    };
    for (const auto &c : cases) {
        const std::string text = pelk::sndfile_text(c.library);
        // Position 0 means the text begins with the expected words; more may follow them.
        EXPECT_EQ(text.find(c.user), 0u) << c.library << " -> " << text;
    }
}

}  // namespace
