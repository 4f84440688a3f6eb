// How encode reads its inputs: raw PCM described on the command line, WAV
// files cut short with and without --ignore-length, placeholder lengths and
// AIFF through a real pipe; each checked sample for sample after decoding.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "pelk_test_util.h"

using namespace pelk_test;

namespace {

// The samples of audio as raw PCM: the low `bits` bits of each value, in
// (bits + 7) / 8 bytes.
std::vector<std::uint8_t> raw_pcm(const Audio &audio, int bits, bool big) {
    // Rounds up to whole bytes: 16 bits take 2, and both 20 and 24 take 3.
    const int width = (bits + 7) / 8;
    std::vector<std::uint8_t> out;
    for (std::int32_t v : audio.samples) {
        // Brings the sample down from the top of its 32-bit word. The shift is made while v is
        // still signed, so the spare bits repeat the sign: -1 at 20 bits becomes FF FF FF, which
        // still reads as a valid 20-bit value in 3 bytes.
        const std::uint32_t value = static_cast<std::uint32_t>(v >> (32 - bits));
        // The shift picks the byte: 0x123456 comes out as 12 34 56 when big and as 56 34 12 when
        // little.
        for (int b = 0; b < width; ++b) out.push_back(static_cast<std::uint8_t>(value >> (8 * (big ? width - 1 - b : b))));
    }
    return out;
}

// name becomes the end of the test's name in GoogleTest, so it must be unique and made of letters,
// digits and underscores only.
struct RawCase {
    const char *name;
    int channels;
    int bits;
    bool big;
    bool piped;
};

// The parameterized tests are registered as Layouts/RawInput, apart from the plain RawInput test
// further down, so a test filter must name each of them.
class RawInput : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawInput, DecodesToTheSamplesGiven) {
    const RawCase &c = GetParam();
    ScratchDir dir;
    const Audio audio = make_audio(c.channels, 11025, 15000, c.bits);
    const std::vector<std::uint8_t> raw = raw_pcm(audio, c.bits, c.big);
    // Raw PCM has no header, so channels, width, rate and byte order all have to be given here. A
    // lone "-" stands for standard input.
    const std::vector<std::string> args = {"encode", "--raw-input", "--channels", std::to_string(c.channels),
                                           "--bits", std::to_string(c.bits), "--rate", "11025", "--endian",
                                           c.big ? "big" : "little", c.piped ? "-" : dir / "in.raw", "-o", dir / "out.tta"};
    // Written for the piped cases too, though they take the same bytes from standard input
    // instead.
    write_file(dir / "in.raw", raw);
    const Result enc = c.piped ? run_piped(dir, args, raw) : run_pelk(args);
    ASSERT_EQ(enc.status, 0) << enc.err;
    ASSERT_EQ(run_pelk({"decode", dir / "out.tta", "-o", dir / "out.wav"}).status, 0);
    const Audio back = read_audio(dir / "out.wav");
    EXPECT_EQ(back.rate, 11025);
    EXPECT_EQ(back.channels, c.channels);
    // Equality needs the generated samples to have zeros below c.bits, because raw_pcm drops those
    // bits.
    EXPECT_TRUE(back.samples == audio.samples);
}

// The four rows cover both byte orders from a file and from a pipe, and twice a width that does
// not fill its bytes, 20 bits in 3.
INSTANTIATE_TEST_SUITE_P(Layouts, RawInput,
                         ::testing::Values(RawCase{"stereo16_little_file", 2, 16, false, false},
                                           RawCase{"mono24_big_pipe", 1, 24, true, true},
                                           RawCase{"six20_little_pipe", 6, 20, false, true},
                                           RawCase{"stereo20_big_file", 2, 20, true, false}),
                         [](const ::testing::TestParamInfo<RawCase> &info) { return std::string(info.param.name); });

TEST(RawInput, RefusesWhatDoesNotFitItsDescription) {
    ScratchDir dir;
    const std::vector<std::string> raw16 = {"encode", "--raw-input", "--channels", "2", "--bits", "16", "--rate", "8000"};
    // args is taken by value, so raw16 stays unchanged and can start several command lines.
    const auto with = [](std::vector<std::string> args, const std::vector<std::string> &more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // 4001 bytes are no whole number of 4-byte sample frames.
    write_file(dir / "odd.raw", std::vector<std::uint8_t>(4001, 1));
    // 4001 is 1000 frames of 4 bytes and one byte more.
    Result r = run_pelk(with(raw16, {dir / "odd.raw", "-o", dir / "odd.tta"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "not a whole number of 4-byte sample frames")) << r.err;
    // A 20-bit value must fit in 20 bits (0x07FFFF does, 0x080000 does not).
    write_file(dir / "wide.raw", {0xFF, 0xFF, 0x07, 0x00, 0x00, 0x08});
    // No --endian is given, so this also pins the default to little: read as big-endian, the two
    // values would be -249 and 8, and both would fit in 20 bits.
    r = run_pelk({"encode", "--raw-input", "--channels", "1", "--bits", "20", "--rate", "8000", dir / "wide.raw"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "beyond its declared 20 valid bits")) << r.err;
    // Without -o the second command would have written wide.tta beside its input, so both possible
    // outputs are checked.
    EXPECT_FALSE(exists(dir / "odd.tta") || exists(dir / "wide.tta"));
    // What raw input cannot do without.
    for (const auto &[args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"encode", "--raw-input", "--channels", "2", "--bits", "16", dir / "odd.raw"}, "--channels, --bits and --rate"},
             {with(raw16, {"--endian", "middle", dir / "odd.raw"}), "middle"},
             {{"encode", "--channels", "2", dir / "odd.raw"}, "--raw-input"},
             {with(raw16, {"--ignore-length", dir / "odd.raw"}), "--ignore-length"},
             {{"encode", "--raw-input", "--channels", "2", "--bits", "8", "--rate", "8000", dir / "odd.raw"},
              "8-bit samples"}}) {
        r = run_pelk(args);
        EXPECT_NE(r.status, 0) << message;
        // odd.raw does not divide into whole frames at these layouts anyway, so a failing status
        // alone would prove little. The message shows that the options were refused for their own
        // reason.
        EXPECT_TRUE(contains(r.err, message)) << r.err;
    }
}

// libsndfile writes the WAV; the tests cut it or give it a placeholder length.
std::vector<std::uint8_t> wav_bytes(const ScratchDir &dir, const Audio &audio, std::size_t &data_at) {
    EXPECT_TRUE(write_audio(dir / "whole.wav", audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::vector<std::uint8_t> wav = read_file(dir / "whole.wav");
    // Walks the chunks from offset 12, after RIFF, the size and WAVE, and stops with data_at on
    // the id of the data chunk: its length is at data_at + 4 and its samples start at data_at + 8.
    // Only the low 16 bits of a chunk's size are read and no pad byte is skipped, so chunks ahead
    // of the data must be shorter than 64 KiB and of even size.
    for (data_at = 12; data_at + 8 <= wav.size(); data_at += 8 + (wav[data_at + 4] | wav[data_at + 5] << 8))
        if (std::memcmp(&wav[data_at], "data", 4) == 0) break;
    return wav;
}

TEST(IgnoreLength, TruncatedWavEncodesWhatIsThere) {
    ScratchDir dir;
    const Audio audio = make_audio(2, 8000, 20000, 16);
    std::size_t data_at = 0;
    std::vector<std::uint8_t> wav = wav_bytes(dir, audio, data_at);
    // The 8 covers the data chunk's header, and each frame is two 16-bit samples: 4 * 12345 + 2
    // keeps 49382 bytes of audio. The header still declares 20000 frames.
    wav.resize(data_at + 8 + 4 * 12345 + 2);  // 12345 sample frames and half of one
    write_file(dir / "cut.wav", wav);

    const Result refused = run_pelk({"encode", dir / "cut.wav"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(refused.err, "ends after 12345 of the 20000 samples its header declares")) << refused.err;
    // Has to come before the loop, which writes cut.tta itself.
    EXPECT_FALSE(exists(dir / "cut.tta"));

    // The same bytes go in by name and through a pipe. Both passes write the same output, hence
    // -f.
    for (bool piped : {false, true}) {
        const std::vector<std::string> args = {"encode", "-f", "--ignore-length", piped ? "-" : dir / "cut.wav",
                                               "-o", dir / "cut.tta"};
        const Result enc = piped ? run_piped(dir, args, wav) : run_pelk(args);
        ASSERT_EQ(enc.status, 0) << enc.err;
        EXPECT_TRUE(contains(enc.err, "declares 20000 samples (--ignore-length); encoded the 12345 there")) << enc.err;
        // The half frame at the end is left out, and pelk has to say so.
        EXPECT_TRUE(contains(enc.err, "less 2 bytes")) << enc.err;
        ASSERT_EQ(run_pelk({"decode", "-f", dir / "cut.tta", "-o", dir / "cut_out.wav"}).status, 0);
        const Audio back = read_audio(dir / "cut_out.wav");
        // 12345 frames are 24690 interleaved values. Comparing whole vectors also catches extra
        // samples at the end.
        EXPECT_TRUE(std::vector<std::int32_t>(audio.samples.begin(), audio.samples.begin() + 2 * 12345) == back.samples);
    }
}

// libsndfile reads W64 as far as it goes; pelk checks the length declared.
TEST(Truncated, W64FromAFileAndAPipe) {
    ScratchDir dir;
    ASSERT_TRUE(write_audio(dir / "a.w64", make_audio(2, 8000, 20000, 16), SF_FORMAT_W64 | SF_FORMAT_PCM_16));
    std::vector<std::uint8_t> w64 = read_file(dir / "a.w64");
    // Takes 5000 frames of 4 bytes off the end and leaves the declared length alone, so 15000 of
    // the 20000 remain.
    w64.resize(w64.size() - 4 * 5000);
    write_file(dir / "cut.w64", w64);
    const Result from_file = run_pelk({"encode", dir / "cut.w64", "-o", dir / "cut.tta"});
    const Result from_pipe = run_piped(dir, {"encode", "-", "-o", dir / "cut.tta"}, w64);
    for (const Result &r : {from_file, from_pipe}) {
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, "ends after 15000 of the 20000 samples its header declares")) << r.err;
    }
    // Both runs were given this output name, so the one check covers the file and the pipe.
    EXPECT_FALSE(exists(dir / "cut.tta"));
}

// What a writer that cannot seek back leaves in the length fields, through
// a real pipe: the audio runs to the end, with a note.
TEST(Pipes, PlaceholderLengthsAndAiff) {
    ScratchDir dir;
    const Audio audio = make_audio(2, 8000, 30000, 16);
    std::size_t data_at = 0;
    std::vector<std::uint8_t> wav = wav_bytes(dir, audio, data_at);
    // The same buffer serves each round, since both length fields are overwritten completely every
    // time.
    for (std::uint32_t placeholder : {0xFFFFFFFFu, 0u, 0x7FFFF000u}) {
        for (int i = 0; i < 4; ++i) {
            // RIFF numbers are little-endian, so the lowest byte goes first.
            wav[4 + i] = static_cast<std::uint8_t>(placeholder >> (8 * i));  // RIFF size
            wav[data_at + 4 + i] = static_cast<std::uint8_t>(placeholder >> (8 * i));
        }
        const Result enc = run_piped(dir, {"encode", "-f", "-", "-o", dir / "p.tta"}, wav);
        ASSERT_EQ(enc.status, 0) << enc.err;
        EXPECT_TRUE(contains(enc.err, "standard input: warning: its length field is a placeholder")) << enc.err;
        EXPECT_TRUE(contains(enc.err, "encoded the 30000 there")) << enc.err;
        ASSERT_EQ(run_pelk({"decode", "-f", dir / "p.tta", "-o", dir / "p.wav"}).status, 0);
        EXPECT_TRUE(read_audio(dir / "p.wav").samples == audio.samples) << placeholder;
    }

    // AIFF keeps its PCM big-endian, so matching samples also show that the byte order was turned
    // round.
    const Audio audio24 = make_audio(2, 8000, 30000, 24);
    ASSERT_TRUE(write_audio(dir / "a.aiff", audio24, SF_FORMAT_AIFF | SF_FORMAT_PCM_24));
    const Result enc = run_piped(dir, {"encode", "-f", "-", "-o", dir / "a.tta"}, read_file(dir / "a.aiff"));
    ASSERT_EQ(enc.status, 0) << enc.err;
    EXPECT_TRUE(contains(enc.err, "AIFF, 24-bit PCM")) << enc.err;
    ASSERT_EQ(run_pelk({"decode", "-f", dir / "a.tta", "-o", dir / "a.wav"}).status, 0);
    EXPECT_TRUE(read_audio(dir / "a.wav").samples == audio24.samples);
}

// A WAV (16-bit mono) or AIFF file of 1000 samples with a text chunk holding
// a title before or after the audio.
std::vector<std::uint8_t> file_with_text_chunk(bool aiff, bool text_after) {
    std::vector<std::uint8_t> out;
    // put and num append to whatever out holds at the time; the swaps below rely on this.
    auto put = [&](const std::string &s) { out.insert(out.end(), s.begin(), s.end()); };
    // Writes the low n bytes of v in the order of the format, big-endian for AIFF and
    // little-endian for WAV, so one helper serves both.
    auto num = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.push_back(static_cast<std::uint8_t>(aiff ? v >> (8 * (n - 1 - i)) : v >> (8 * i)));
    };
    // With all bytes alike a sample is 0x1111 in either byte order, so the audio needs no separate
    // handling.
    const std::vector<std::uint8_t> samples(2000, 0x11);
    std::vector<std::uint8_t> text_chunk;
    // Swaps the empty text_chunk in, so that put and num build the text chunk. The second swap
    // moves it back and leaves out empty for the file itself.
    std::swap(out, text_chunk);
    if (aiff) {
        // The length given to std::string keeps the closing NUL, which makes the text 6 bytes. An
        // even size needs no pad byte in either format.
        put("NAME"), num(6, 4), put(std::string("Title\0", 6));
    } else {
        // The 18 bytes are INFO (4), INAM (4), its size (4) and the text (6). With its own 8-byte
        // header the chunk takes 26 bytes, a length the test with many chunks relies on.
        put("LIST"), num(18, 4), put("INFO"), put("INAM"), num(6, 4), put(std::string("Title\0", 6));
    }
    std::swap(out, text_chunk);
    // The size is 0 for now and is filled in at the end, when the length is known.
    put(aiff ? "FORM" : "RIFF"), num(0, 4), put(aiff ? "AIFF" : "WAVE");
    if (aiff) {
        // 18 bytes: channels (2), sample frames (4), bits per sample (2) and the rate as a 10-byte
        // float.
        put("COMM"), num(18, 4), num(1, 2), num(1000, 4), num(16, 2);
        // An 80-bit extended float: exponent 0x400B - 0x3FFF = 12 and mantissa 0xFA / 0x80 =
        // 1.953125, so 1.953125 * 4096 = 8000.
        for (std::uint8_t b : {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0}) out.push_back(b);  // 8000 Hz
    } else {
        // PCM, one channel, 8000 Hz, 16000 bytes a second, 2 bytes a frame, 16 bits.
        put("fmt "), num(16, 4), num(1, 2), num(1, 2), num(8000, 4), num(16000, 4), num(2, 2), num(16, 2);
    }
    if (!text_after) out.insert(out.end(), text_chunk.begin(), text_chunk.end());
    // SSND starts with an offset and a block size, both 0 here, and counts these 8 bytes: 2000 + 8
    // = 2008.
    if (aiff)
        put("SSND"), num(2008, 4), num(0, 4), num(0, 4);
    else
        put("data"), num(2000, 4);
    out.insert(out.end(), samples.begin(), samples.end());
    if (text_after) out.insert(out.end(), text_chunk.begin(), text_chunk.end());
    // The outer size leaves out its own id and size field: a WAV of 2070 bytes in all declares
    // 2062.
    const auto form = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(aiff ? form >> (8 * (3 - i)) : form >> (8 * i));
    return out;
}

// A WAV or AIFF pipe is read from a copy, so its tags come as from the file;
// with --no-foreign-chunks it streams, and text chunks before or after the
// audio are then not read, which pelk says rather than drop them silently.
TEST(Pipes, TextChunksNotReadFromAPipeAreNamed) {
    struct Case {
        bool aiff, after, pipe;
        const char *said;  // empty: no warning
    };
    const Case cases[] = {
        {false, false, false, ""},
        {false, true, false, ""},
        {false, false, true, "holds tags (LIST/INFO) that are not read from a pipe"},
        {false, true, true, "holds tags (LIST/INFO) after its audio that are not read from a pipe"},
        {true, false, false, ""},
        {true, false, true, "holds tags (NAME) that are not read from a pipe"},
        {true, true, true, "holds tags (NAME) after its audio that are not read from a pipe"},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        const std::string what = std::string(c.aiff ? "AIFF" : "WAV") + (c.after ? ", after" : ", before") +
                                 (c.pipe ? ", pipe" : ", file");
        const std::vector<std::uint8_t> bytes = file_with_text_chunk(c.aiff, c.after);
        const std::string in = dir / (c.aiff ? "t.aiff" : "t.wav");
        write_file(in, bytes);
        // Every case first goes through a pipe with the default options, where the title must
        // arrive without a warning. Only then is it run in the way its row describes.
        const Result copied = run_piped(dir, {"encode", "-f", "-", "-o", dir / "t.tta"}, bytes);
        ASSERT_EQ(copied.status, 0) << what << ": " << copied.err;
        EXPECT_FALSE(contains(copied.err, "not read")) << what << ": " << copied.err;
        const Result copied_info = run_pelk({"info", dir / "t.tta"});
        EXPECT_TRUE(contains(copied_info.out, "Title")) << what << ": " << copied_info.out;
        // -f replaces the t.tta just written, which held the title, so finding no title below
        // shows that this run left it out.
        const Result r = c.pipe ? run_piped(dir, {"encode", "-f", "--no-foreign-chunks", "-", "-o", dir / "t.tta"}, bytes)
                                : run_pelk({"encode", "-f", in, "-o", dir / "t.tta"});
        ASSERT_EQ(r.status, 0) << what << ": " << r.err;
        if (*c.said)
            EXPECT_TRUE(contains(r.err, c.said)) << what << ": " << r.err;
        else
            EXPECT_FALSE(contains(r.err, "not read")) << what << ": " << r.err;
        const Result info = run_pelk({"info", dir / "t.tta"});
        // The title must be there exactly when the input was a file. In these rows a pipe is read
        // with --no-foreign-chunks.
        EXPECT_EQ(contains(info.out + info.err, "Title"), !c.pipe) << what << ": " << info.out;
        if (c.pipe) {  // --no-tags asks for none: nothing to say
            const Result quiet =
                run_piped(dir, {"encode", "-f", "--no-tags", "--no-foreign-chunks", "-", "-o", dir / "t.tta"}, bytes);
            EXPECT_FALSE(contains(quiet.err, "not read")) << what << ": " << quiet.err;
        }
    }
}

// The warning names ten such chunks at most and counts the rest.
TEST(Pipes, ManyTextChunksAreCountedNotListed) {
    ScratchDir dir;
    std::vector<std::uint8_t> bytes = file_with_text_chunk(false, true);
    // Copies the LIST chunk, the last 26 bytes, into a vector of its own: inserting a range of
    // bytes into bytes itself is not allowed.
    const std::vector<std::uint8_t> list(bytes.end() - 26, bytes.end());
    // Only the data grows: the RIFF size keeps its old value, so the added chunks lie past the end
    // it declares and must be counted all the same.
    for (int i = 0; i < 2000; ++i) bytes.insert(bytes.end(), list.begin(), list.end());
    const Result r = run_piped(dir, {"encode", "-f", "--no-foreign-chunks", "-", "-o", dir / "t.tta"}, bytes);
    ASSERT_EQ(r.status, 0) << r.err;
    // 2000 copies and the first one make 2001 chunks; ten are named, which leaves 1991.
    EXPECT_TRUE(contains(r.err, "LIST/INFO, LIST/INFO and 1991 more) after its audio")) << r.err;
    // Keeps the output short however many chunks there are: 2001 names would take far more than
    // 1000 bytes.
    EXPECT_LT(r.err.size(), 1000u);
}

// compare reads a pipe as encode does: WAV and AIFF by pelk's reader, the
// other formats from a copy; what encode cannot take is refused for what it is.
TEST(Pipes, CompareReadsAPipeAsEncodeDoes) {
    ScratchDir dir;
    const Audio audio = make_audio(2, 8000, 20000, 24);
    ASSERT_TRUE(write_audio(dir / "a.wav", audio, SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    // Each format is written under the same name without an extension and arrives as bare bytes,
    // so pelk has to tell the format from the content.
    for (int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_24, SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
                       SF_FORMAT_W64 | SF_FORMAT_PCM_24, SF_FORMAT_FLAC | SF_FORMAT_PCM_24}) {
        ASSERT_TRUE(write_audio(dir / "p", audio, format));
        const Result r = run_piped(dir, {"compare", "-", dir / "a.wav"}, read_file(dir / "p"));
        EXPECT_EQ(r.status, 0) << std::hex << format << ": " << r.err;
        EXPECT_TRUE(contains(r.err, "the same 20000 samples in each of 2 channels")) << std::hex << format << r.err;
    }
    Audio other = audio;
    // Flips the lowest bit of a 24-bit sample, in channel 0 of frame 15000: the smallest
    // difference this width can hold.
    other.samples[2 * 15000] ^= 1 << 8;
    // W64 takes the way through a copy, so the difference is looked for there and not in pelk's
    // own WAV and AIFF reader.
    ASSERT_TRUE(write_audio(dir / "p", other, SF_FORMAT_W64 | SF_FORMAT_PCM_24));
    const Result differ = run_piped(dir, {"compare", "-", dir / "a.wav"}, read_file(dir / "p"));
    EXPECT_EQ(differ.status, 1);
    EXPECT_TRUE(contains(differ.err, "differ: first at sample 15000")) << differ.err;

    // Float samples are something encode does not take, so compare must refuse them as well when
    // they come from a pipe.
    ASSERT_TRUE(write_audio(dir / "p", audio, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    const Result refused = run_piped(dir, {"compare", "-", dir / "a.wav"}, read_file(dir / "p"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(refused.err, "pelk compare reads a pipe as encode does")) << refused.err;
    // The refusal must be worded for compare: nothing was to be encoded, and a list of formats
    // would mislead, since the format is WAV and only its samples do not fit.
    EXPECT_FALSE(contains(refused.err, "not encoded")) << refused.err;
    EXPECT_FALSE(contains(refused.err, "WAV, AIFF and AU")) << refused.err;
}

}  // namespace
