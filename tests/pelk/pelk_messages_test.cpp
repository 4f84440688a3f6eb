// pelk's messages and help as a user meets them: every line on standard
// error starts with "pelk:", the help shows no parser notation, the short
// forms -e, -d and -t work, and info's exit status tells a broken stream.
#include <gtest/gtest.h>

#include <sstream>

#include "pelk_test_util.h"
#include "support/stream_bytes.h"

using namespace pelk_test;

namespace {

// Text with no lines passes, and a blank line fails. The space after the colon is part of the
// prefix.
bool every_line_prefixed(const std::string &text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 6, "pelk: ") != 0) return false;
    return true;
}

// name becomes part of the gtest test name, so it must be unique and hold only letters, digits and
// underscores. message may stand anywhere in standard error and may run over a line end, as in
// short_form_no_file.
struct MessageCase {
    const char *name;
    std::vector<std::string> args;
    int status;
    const char *message;
};

class Messages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(Messages, PrefixedAndInPlainWords) {
    const MessageCase &c = GetParam();
    const Result r = run_pelk(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    EXPECT_TRUE(every_line_prefixed(r.err)) << r.err;
    // A failed run writes nothing to standard output; its words all go to standard error.
    EXPECT_EQ(r.out, "");
}

// Status 2 stands for a command line that is refused, 1 for a file that fails. Apart from
// /dev/null the test makes none of the files named, so the cases with status 2 rely on the refusal
// coming before a missing input is reported.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, Messages,
    ::testing::Values(
        MessageCase{"no_command", {}, 2, "pelk: error: no command given (the commands are encode, decode, test, info, compare, tag and gain)"},
        MessageCase{"unknown_command", {"squash", "x"}, 2, "unknown command squash (the commands are encode, decode, test, info, compare, tag and gain)"},
        MessageCase{"unknown_option", {"encode", "--loud", "x.wav"}, 2, "pelk: error: unknown option --loud"},
        MessageCase{"extra_argument", {"compare", "a", "b", "c"}, 2, "unexpected argument: c"},
        MessageCase{"no_file", {"decode"}, 2, "pelk: error: no FILE given"},
        MessageCase{"short_form_no_file", {"-d"}, 2, "no FILE given (name the files, or give --files-from LIST)\npelk: run 'pelk decode --help'"},
        MessageCase{"output_dir_a_file", {"encode", "--output-dir", "/dev/null", "a.wav"}, 2,
                    "pelk: error: --output-dir: /dev/null is not a folder"},
        MessageCase{"threads_zero", {"-j", "0", "test", "a.tta"}, 2,
                    "--threads: '0' is not a number of threads from 1 to 1024"},
        MessageCase{"threads_word", {"-j", "many", "test", "a.tta"}, 2, "'many' is not a number of threads"},
        MessageCase{"not_a_choice", {"encode", "--raw-input", "--endian", "middle", "x.raw"}, 2,
                    "pelk: error: --endian: 'middle' is not one of little, big"},
        MessageCase{"value_missing", {"decode", "a.tta", "-o"}, 2, "pelk: error: --output needs a value"},
        MessageCase{"two_outputs", {"decode", "-o", "x", "--output-dir", ".", "a.tta"}, 2,
                    "cannot be used together"},
        MessageCase{"component_and_raw", {"decode", "--via-component", "--raw", "a.tta"}, 2,
                    "--raw and --via-component cannot be used together"},
        MessageCase{"library_alone", {"decode", "--component-library", "x.so", "a.tta"}, 2,
                    "--component-library works only with --via-component"},
        MessageCase{"two_inputs_one_output", {"encode", "a.wav", "b.wav", "-o", "c.tta"}, 2, "--output-dir"},
        MessageCase{"missing_input", {"test", "/no/such.tta"}, 1, "pelk: /no/such.tta: cannot open"}),
    [](const ::testing::TestParamInfo<MessageCase> &info) { return std::string(info.param.name); });

// libsndfile's own words do not reach the user.
TEST(Messages, UnreadableAudioInUserWords) {
    ScratchDir dir;
    // A WAV header with a sample rate of 0, one with no channels, one cut
    // before its data, and text.
    const std::string head = std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0", 22);
    write_file(dir / "rate.wav", std::vector<std::uint8_t>(head.begin(), head.end()));
    // The bytes hold zeros, so each binary literal gives its length; without it std::string would
    // stop at the first zero. head is 22 bytes, and 22 more make a full 44-byte WAV header with an
    // empty data chunk. In cut.wav 14 more, 36 in all, end just after the fmt chunk. The rate
    // bytes 44 AC 00 00 are 0xAC44 = 44100.
    const struct {
        const char *file;
        std::string bytes;
        const char *message;
    } cases[] = {
        {"rate.wav", head + std::string("\x02\0\0\0\0\0\x10\xb1\x02\0\x04\0\x10\0data\0\0\0\0", 22),
         "its header is incomplete (it gives no sample rate, channel count or sample format)"},
        {"channels.wav", head + std::string("\0\0\x44\xac\0\0\x10\xb1\x02\0\x04\0\x10\0data\0\0\0\0", 22),
         "its header gives no channels"},
        {"cut.wav", head + std::string("\x02\0\x44\xac\0\0\x10\xb1\x02\0\x04\0\x10\0", 14),
         "it holds no audio data (no 'data' chunk: cut short?)"},
        {"text.wav", "hello, world\n", "not a sound file pelk knows"},
    };
    for (const auto &c : cases) {
        write_file(dir / c.file, std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
        const Result r = run_pelk({"encode", dir / c.file});
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_TRUE(contains(r.err, dir / c.file + ": cannot be read as audio: " + c.message)) << r.err;
        EXPECT_FALSE(contains(r.err, "SF_INFO") || contains(r.err, "marker") || contains(r.err, "recognised"))
            << r.err;
        const Result cmp = run_pelk({"compare", dir / c.file, dir / c.file});
        EXPECT_TRUE(contains(cmp.err, c.message)) << cmp.err;
    }
}

TEST(Help, NoParserNotationAndNoDeveloperSwitches) {
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"--help"}, {"encode", "--help"}, {"decode", "--help"}, {"test", "--help"}, {"info", "--help"},
             {"compare", "--help"}, {"-d", "--help"}}) {
        const Result r = run_pelk(args);
        EXPECT_EQ(r.status, 0) << args[0];
        // Stops here when the help did not reach standard output, since the checks for absent
        // words below would pass on empty text.
        ASSERT_TRUE(contains(r.out, "Usage: pelk")) << r.out;
        // decode does accept the two component switches, as the command lines above show, but they
        // stay out of the help. Three newlines in a row would mean two blank lines together.
        for (const char *notation : {":UINT", ":DIR", ":{", "TEXT", "REQUIRED", "Excludes", "Needs", " in [", "--via-component",
                                     "--component-library", "\n\n\n"})
            EXPECT_FALSE(contains(r.out, notation)) << notation << " in\n" << r.out;
    }
    const Result top = run_pelk({"--help"});
    // The space after N matters: it shows that the placeholder ends there, with no type such as
    // :UINT stuck to it.
    EXPECT_TRUE(contains(top.out, "-j,--threads N ")) << top.out;
    EXPECT_TRUE(contains(top.out, "-e, -d and -t")) << top.out;
    EXPECT_TRUE(contains(run_pelk({"decode", "--help"}).out, "--output-dir DIR ")) << top.out;
}

// -e, -d and -t where the command is expected, after the global options too.
TEST(ShortForms, StandForTheCommands) {
    ScratchDir dir;
    const Audio audio = make_audio(2, 8000, 9000, 16);
    ASSERT_TRUE(write_audio(dir / "a.wav", audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // Without -o the output goes beside the input under its name with .tta, and the runs below
    // read it there.
    const Result enc = run_pelk({"-e", dir / "a.wav"});
    ASSERT_EQ(enc.status, 0) << enc.err;
    ASSERT_TRUE(exists(dir / "a.tta"));
    const Result tst = run_pelk({"-j", "2", "-t", dir / "a.tta"});
    EXPECT_EQ(tst.status, 0) << tst.err;
    EXPECT_TRUE(contains(tst.err, "OK (")) << tst.err;
    const Result dec = run_pelk({"-q", "-d", "-f", dir / "a.tta", "-o", dir / "b.wav"});
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(read_audio(dir / "b.wav").samples, audio.samples);
    // After the command they are no command: -d there is an unknown option.
    const Result late = run_pelk({"test", "-d", dir / "a.tta"});
    EXPECT_EQ(late.status, 2);
    EXPECT_TRUE(contains(late.err, "unknown option -d")) << late.err;
}

// Reads four bytes, low byte first; at + 3 must be inside b, as nothing here checks it. The top
// byte is made unsigned before the shift, since 0x80 << 24 does not fit a 32-bit int.
std::uint32_t le32(const std::vector<std::uint8_t> &b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}

// info reads the header and the seek table: what it finds broken there gives
// exit status 1, as pelk test does.
TEST(Info, ExitStatusTellsABrokenStream) {
    ScratchDir dir;
    ASSERT_TRUE(write_audio(dir / "a.wav", make_audio(2, 8000, 3 * 8359 + 10, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // No tag after the frames: the cases cut bytes off the end of the frames.
    ASSERT_EQ(run_pelk({"encode", "--no-md5", dir / "a.wav"}).status, 0);
    const std::vector<std::uint8_t> tta = read_file(dir / "a.tta");
    // Three full frames and one of 10 samples give the table four sizes. With its CRC that is five
    // words of 4 bytes after the 22-byte header, so the first frame starts at 22 + 20 = 42.
    const std::size_t first_frame = 22 + 4 * 5;
    // The sample count sits at byte 14. The edits below write at fixed offsets, so a different
    // layout must stop the test here.
    ASSERT_EQ(le32(tta, 14), 3u * 8359 + 10);

    std::vector<std::uint8_t> table = tta;
    table[22 + 2] ^= 0x01;  // a frame size: the table's CRC no longer holds
    // Frame 0 said to hold 5 bytes, with the table's CRC made to match.
    std::vector<std::uint8_t> lying = tta;
    // The bytes taken from frame 0 are added to frame 1, so the sizes still sum to the length of
    // the frames and the file does not look truncated. Sizes of 9000 and 8000, say, would become 5
    // and 16995.
    const std::uint32_t told = 5, moved = le32(tta, 22) - told;
    for (int k = 0; k < 4; ++k) {
        lying[22 + k] = std::uint8_t(told >> 8 * k);
        lying[26 + k] = std::uint8_t((le32(tta, 26) + moved) >> 8 * k);
    }
    // The CRC covers the 16 bytes of the four sizes and is stored right after them, at byte 38. It
    // has to be taken once both sizes are changed, or the case would show a CRC mismatch instead.
    const std::uint32_t crc = test_support::crc32_of(lying.data() + 22, 4 * 4);
    for (int k = 0; k < 4; ++k) lying[22 + 16 + k] = std::uint8_t(crc >> 8 * k);
    std::vector<std::uint8_t> trailing = tta;
    trailing.insert(trailing.end(), 100, 0);
    // Cutting 100 bytes leaves the table whole, so it stays usable while its sizes reach past the
    // end of the file. The last two cases stop inside the header, at 10 of its 22 bytes, and at
    // byte 42, where frame 0 should begin.
    const struct {
        const char *name;
        std::vector<std::uint8_t> bytes;
        int status;
        const char *message;
        const char *table_state;
    } cases[] = {
        {"intact", tta, 0, "", "usable"},
        {"trailing", trailing, 0, "", "usable"},
        {"truncated", std::vector<std::uint8_t>(tta.begin(), tta.end() - 100), 1, "the file is truncated", "usable"},
        {"table", table, 1, "the seek table is damaged", "unusable (CRC mismatch)"},
        {"lying", lying, 1, "the seek table is damaged", "unusable (impossible frame sizes)"},
        {"header", std::vector<std::uint8_t>(tta.begin(), tta.begin() + 10), 1, "", ""},
        {"no_frames", std::vector<std::uint8_t>(tta.begin(), tta.begin() + long(first_frame)), 1, "", ""},
    };
    for (const auto &c : cases) {
        // The files stay in dir under their case's name; the run over two files after the loop
        // reads intact.tta and truncated.tta again.
        write_file(dir / (std::string(c.name) + ".tta"), c.bytes);
        const Result r = run_pelk({"info", dir / (std::string(c.name) + ".tta")});
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << c.name << ": " << r.err;
        EXPECT_TRUE(contains(r.out, c.table_state)) << c.name << ": " << r.out;
        EXPECT_TRUE(every_line_prefixed(r.err)) << r.err;
    }
    // Several files: the status is 1 when any is broken, and each is shown.
    const Result both = run_pelk({"info", dir / "intact.tta", dir / "truncated.tta"});
    EXPECT_EQ(both.status, 1);
    EXPECT_TRUE(contains(both.out, "intact.tta:") && contains(both.out, "truncated.tta:")) << both.out;
}

}  // namespace
