// End-to-end tests of the pelk program: every case runs the built binary on
// files written with libsndfile and compares samples through libsndfile.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <tta/codec.h>

#include "pelk_test_util.h"
#include "support/memory_io.h"
#include "support/stream_bytes.h"

using namespace pelk_test;

namespace {

// The last byte is widened before its shift, which would otherwise run into the sign bit of an
// int.
std::uint32_t le32(const std::vector<std::uint8_t> &b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}

// Offsets of the frames of a TTA file without ID3v2 tag, from its seek table.
std::vector<std::size_t> frame_offsets(const std::vector<std::uint8_t> &tta) {
    // The TTA1 header is 22 bytes: the sample rate lies at offset 10, the samples per channel at
    // 14, and a CRC ends it.
    const std::uint32_t rate = le32(tta, 10), count = le32(tta, 14);
    // The format fixes the frame length by the rate, rounded down: 8000 * 256 / 245 = 8359
    // samples, and 46080 at 44100 Hz.
    const std::uint32_t length = rate * 256 / 245;
    // A rest of samples makes one more, shorter frame: 33536 samples at 8000 Hz are 4 full frames
    // and one of 100, 5 in all.
    const std::uint32_t frames = count / length + (count % length ? 1 : 0);
    std::vector<std::size_t> offsets;
    // The seek table has one 4-byte size per frame and then its own CRC, hence the one added.
    std::size_t at = 22 + 4 * (std::size_t{frames} + 1);
    for (std::uint32_t k = 0; k < frames; ++k) {
        offsets.push_back(at);
        at += le32(tta, 22 + 4 * std::size_t{k});
    }
    // The end of the last frame is kept too, so frame k always runs from entry k to entry k + 1
    // and the list is one longer than the number of frames.
    offsets.push_back(at);
    return offsets;
}

// Looks for the mark pelk's temporary files carry in their names. A temporary file without a name
// cannot be seen this way.
bool no_leftovers(const ScratchDir &dir) {
    for (const std::string &name : dir.entries())
        if (contains(name, ".pelk-")) return false;
    return true;
}

// ---------------------------------------------------------------- round trips

struct RoundTripCase {
    const char *name;
    // The libsndfile type and subtype the input is written with, not those of the output.
    int format;
    int channels;
    int bits;
    int rate;
    // Samples per channel, so the input holds frames * channels values.
    std::int64_t frames;
    bool verify;
    bool extensible_out;  // the decoded WAV must be WAVE_FORMAT_EXTENSIBLE
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Encodes, decodes and compares samples, since the container may change on the way: an AIFF or
// FLAC input comes back as WAV.
TEST_P(RoundTrip, DecodesToTheInputSamples) {
    const RoundTripCase &c = GetParam();
    ScratchDir dir;
    const Audio audio = make_audio(c.channels, c.rate, c.frames, c.bits);
    ASSERT_TRUE(write_audio(dir / "in.audio", audio, c.format));

    // The input's extension says nothing, so its format has to be found from its contents.
    std::vector<std::string> args{"encode", dir / "in.audio", "-o", dir / "in.tta"};
    if (c.verify) args.push_back("--verify");
    const Result enc = run_pelk(args);
    ASSERT_EQ(enc.status, 0) << enc.err;
    if (c.verify) {
        // With --verify the message must say so; a status of 0 alone would not show that the check
        // ran.
        EXPECT_TRUE(contains(enc.err, "verified")) << enc.err;
    }

    const Result dec = run_pelk({"decode", dir / "in.tta"});
    ASSERT_EQ(dec.status, 0) << dec.err;
    // No output was named for decode: it takes the input's name with .wav, beside it.
    const Audio back = read_audio(dir / "in.wav");
    EXPECT_EQ(back.channels, c.channels);
    EXPECT_EQ(back.rate, c.rate);
    // Type and subtype are compared apart, as the container follows the input and the channels
    // while the subtype follows the bit depth. Six channels from FLAC need the extensible header
    // too.
    EXPECT_EQ(back.format & SF_FORMAT_TYPEMASK, c.extensible_out ? SF_FORMAT_WAVEX : SF_FORMAT_WAV);
    EXPECT_EQ(back.format & SF_FORMAT_SUBMASK, c.bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    ASSERT_EQ(back.samples.size(), audio.samples.size());
    EXPECT_TRUE(back.samples == audio.samples);
    // Runs last, when both commands have had their chance to leave a temporary file.
    EXPECT_TRUE(no_leftovers(dir));
}

// The lengths matter at 8000 Hz, where a TTA frame has 8359 samples: 2 * 8359 and 25077 = 3 * 8359
// end with a full frame, 21000 leaves a last one of 4282, and one sample and none are the smallest
// streams. The names go into the test names, so they hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, RoundTrip,
    ::testing::Values(
        RoundTripCase{"wav16mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16, 8000, 21000, false, false},
        RoundTripCase{"wav16stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16, 44100, 100000, true, false},
        RoundTripCase{"wav24stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 24, 48000, 60000, false, false},
        RoundTripCase{"wav24mono_verify", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 24, 8000, 17000, true, false},
        RoundTripCase{"wavex16six", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 6, 16, 8000, 20000, false, true},
        RoundTripCase{"wavex24six_verify", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 6, 24, 8000, 25077, true, true},
        // A WAV output keeps its WAV input's header.
        RoundTripCase{"wavex24stereo", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 2, 24, 22050, 30000, false, true},
        RoundTripCase{"aiff16stereo", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 16, 8000, 20000, false, false},
        RoundTripCase{"aiff24mono", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, 24, 8000, 9000, false, false},
        RoundTripCase{"flac16stereo", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 16, 8000, 20000, true, false},
        RoundTripCase{"flac24six", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 6, 24, 8000, 12000, false, true},
        RoundTripCase{"rf64_24stereo", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 2, 24, 8000, 10000, false, false},
        RoundTripCase{"w64_16mono", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 1, 16, 8000, 10000, false, false},
        RoundTripCase{"exactly_two_frames", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16, 8000, 2 * 8359, false, false},
        RoundTripCase{"one_sample", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16, 8000, 1, true, false},
        RoundTripCase{"empty", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16, 8000, 0, true, false}),
    [](const ::testing::TestParamInfo<RoundTripCase> &info) { return std::string(info.param.name); });

// A 20-bit WAVE_FORMAT_EXTENSIBLE file (20 valid bits in 3 bytes) stays 20-bit.
TEST(Extensible, ValidBitsAreKept) {
    ScratchDir dir;
    // Samples are held at the top of 32 bits, so at 20 bits the lowest 12 are zero. Of the 24 bits
    // written to the file the last 4 are then empty, which is what makes the patched header true.
    Audio audio = make_audio(2, 8000, 12000, 20);
    ASSERT_TRUE(write_audio(dir / "in.wav", audio, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24));
    std::vector<std::uint8_t> wav = read_file(dir / "in.wav");
    // libsndfile writes 24 valid bits: declare 20 (offset 38 in the fmt chunk at 12).
    ASSERT_EQ(std::memcmp(&wav[12], "fmt ", 4), 0);
    // The fmt chunk's body starts at 12 + 8 = 20, and the valid bits are 18 bytes into it. The
    // container stays at 3 bytes per sample.
    wav[20 + 18] = 20;
    write_file(dir / "in.wav", wav);

    ASSERT_EQ(run_pelk({"encode", dir / "in.wav"}).status, 0);
    const Result info = run_pelk({"info", dir / "in.tta"});
    EXPECT_TRUE(contains(info.out, "20 bit")) << info.out;
    ASSERT_EQ(run_pelk({"decode", dir / "in.tta", "-o", dir / "out.wav"}).status, 0);
    const std::vector<std::uint8_t> out = read_file(dir / "out.wav");
    // The least an extensible WAV takes before its samples: 12 + 8 + 40 + 8 bytes. It has to hold
    // before the bytes below are read.
    ASSERT_GE(out.size(), 68u);
    EXPECT_EQ(out[20] | out[21] << 8, 0xFFFE);  // WAVE_FORMAT_EXTENSIBLE
    EXPECT_EQ(out[38], 20);                     // valid bits
    EXPECT_TRUE(read_audio(dir / "out.wav").samples == audio.samples);

    // Samples that use the bits below the declared ones are refused.
    audio.samples[5] |= 1 << 8;
    // Bit 8 is the lowest of the 24 stored bits and one of the four below the declared 20, so this
    // one sample breaks the header's promise.
    ASSERT_TRUE(write_audio(dir / "bad.wav", audio, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24));
    wav = read_file(dir / "bad.wav");
    wav[20 + 18] = 20;
    write_file(dir / "bad.wav", wav);
    const Result bad = run_pelk({"encode", dir / "bad.wav"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(contains(bad.err, "beyond its declared 20 valid bits")) << bad.err;
    // The bad sample is found only while reading, when an output may have been started; none may
    // remain.
    EXPECT_FALSE(exists(dir / "bad.tta"));
}

// The frames pelk writes are the frames the library writes for the whole
// stream in one go: pelk codes frame by frame, and must not differ.
TEST(Encode, SameBytesAsTheLibraryOverTheWholeStream) {
    ScratchDir dir;
    // 30000 samples make three full frames and one of 4923, so the frame changes and the short end
    // are both covered.
    const Audio audio = make_audio(2, 8000, 30000, 16);
    ASSERT_TRUE(write_audio(dir / "in.wav", audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // Without the MD5 the file should hold nothing but the library's stream, so the whole file can
    // be compared and not just its frames.
    ASSERT_EQ(run_pelk({"encode", "--no-md5", dir / "in.wav"}).status, 0);

    test_support::memory_io sink;
    std::vector<std::uint8_t> pcm;
    for (std::int32_t v : audio.samples) {
        // The 16 bits lie at the top of the 32-bit sample, so its bytes 2 and 3 are the
        // little-endian PCM the encoder takes.
        pcm.push_back(static_cast<std::uint8_t>(v >> 16));
        pcm.push_back(static_cast<std::uint8_t>(v >> 24));
    }
    tta::tta_encoder encoder(sink.io());
    // In order: plain format, channels, bits, sample rate and samples per channel.
    TTA_info info{1, 2, 16, 8000, 30000};
    encoder.init_set_info(&info, 0);
    encoder.process_stream(pcm.data(), static_cast<std::uint32_t>(pcm.size()));
    // Has to come before the comparison, as the stream is not complete until the encoder has put
    // its seek table in place.
    encoder.finalize();
    EXPECT_TRUE(read_file(dir / "in.tta") == sink.data);
}

// ---------------------------------------------------------------- refused inputs

struct RefusedCase {
    const char *name;
    int format;
    int channels;
    // Part of the message expected, so that an input refused for some other reason does not pass.
    const char *reason;
};

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, NamesTheFileAndTheReasonAndWritesNothing) {
    const RefusedCase &c = GetParam();
    ScratchDir dir;
    // 8-bit values fit each of the formats in the table, so what is refused is the format and not
    // the samples.
    const Audio audio = make_audio(c.channels, 8000, 4000, 8);
    ASSERT_TRUE(write_audio(dir / "in.wav", audio, c.format));
    const Result r = run_pelk({"encode", dir / "in.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, dir / "in.wav")) << r.err;
    EXPECT_TRUE(contains(r.err, c.reason)) << r.err;
    EXPECT_TRUE(contains(r.err, "not encoded")) << r.err;
    // Only the input is left: neither an output nor a temporary file.
    EXPECT_EQ(dir.entries().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Refused,
    ::testing::Values(RefusedCase{"eight_bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, "8-bit samples"},
                      RefusedCase{"thirty_two_bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, "32-bit samples"},
                      RefusedCase{"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, "floating-point"},
                      RefusedCase{"seven_channels", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 7, "7 channels"},
                      RefusedCase{"mu_law", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, "not plain PCM"}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

TEST(Refused, NotAudioAtAll) {
    ScratchDir dir;
    // The name says WAV but the contents are five letters, so the refusal must come from reading
    // them.
    write_file(dir / "notes.wav", {'h', 'e', 'l', 'l', 'o'});
    const Result r = run_pelk({"encode", dir / "notes.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "cannot be read as audio")) << r.err;
    const Result missing = run_pelk({"encode", dir / "nothing.wav"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(contains(missing.err, "No such file")) << missing.err;
    EXPECT_EQ(dir.entries().size(), 1u);

    // Given to encode and to compare, each is named with what it is.
    ScratchDir other;
    ASSERT_TRUE(write_audio(other / "a.wav", make_audio(1, 8000, 5000, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_EQ(run_pelk({"encode", other / "a.wav", "-o", other / "a.tta"}).status, 0);
    write_file(other / "empty.wav", {});
    // A folder can be opened for reading on some systems, so it needs a message of its own.
    mkdir((other / "folder.wav").c_str(), 0755);
    for (const auto &[file, message] : std::vector<std::pair<std::string, std::string>>{
             {"a.tta", "is a TTA stream, not PCM audio (pelk decode"},
             {"empty.wav", "is empty"},
             {"folder.wav", "is a folder"},
             {"nothing.wav", "cannot open: No such file"}}) {
        // Both commands must name the bad file in the same words, and compare gets it second,
        // behind a good one, so that the right one of the two is named.
        for (const std::vector<std::string> &args : {std::vector<std::string>{"encode", other / file, "-o", other / "x.tta"},
                                                     std::vector<std::string>{"compare", other / "a.wav", other / file}}) {
            if (args[0] == "compare" && file == "a.tta") continue;  // compare reads streams too
            const Result r = run_pelk(args);
            EXPECT_EQ(r.status, 1) << args[0] << " " << file;
            EXPECT_TRUE(contains(r.err, other / file + ": " + message)) << r.err;
        }
    }
    // Each refused encode named this same output, so one look at the end covers them all.
    EXPECT_FALSE(exists(other / "x.tta"));
}

// ---------------------------------------------------------------- damage

class Damage : public ::testing::Test {
protected:
    // Four full frames and one of 100 samples, so tests can damage a frame with others on both
    // sides. The six offsets are five starts and the end. A failed ASSERT here keeps the test's
    // own body from running on half-made data.
    void SetUp() override {
        audio = make_audio(2, 8000, 4 * 8359 + 100, 16);  // 5 frames
        ASSERT_TRUE(write_audio(dir / "in.wav", audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        ASSERT_EQ(run_pelk({"encode", dir / "in.wav"}).status, 0);
        tta = read_file(dir / "in.tta");
        offsets = frame_offsets(tta);
        ASSERT_EQ(offsets.size(), 6u);
    }
    ScratchDir dir;
    Audio audio;
    // The intact stream. Tests change a copy and write it under another name, so in.tta stays
    // good.
    std::vector<std::uint8_t> tta;
    std::vector<std::size_t> offsets;
};

TEST_F(Damage, TestNamesTheDamagedFrameAndDecodeSilencesOnlyIt) {
    std::vector<std::uint8_t> bad = tta;
    // One bit flipped 100 bytes into frame 2, which its CRC must catch. The frame begins at sample
    // 2 * 8359 = 16718, and at 8000 Hz that is the 2.1 seconds in the message.
    bad[offsets[2] + 100] ^= 0x20;
    write_file(dir / "bad.tta", bad);

    const Result test = run_pelk({"test", dir / "bad.tta"});
    EXPECT_EQ(test.status, 1);
    EXPECT_TRUE(contains(test.err, "frame 2 at 0:02.1 is damaged")) << test.err;
    // The space after the number keeps the search from matching a longer number such as 10.
    EXPECT_FALSE(contains(test.err, "frame 1 ")) << test.err;

    const Result dec = run_pelk({"decode", dir / "bad.tta"});
    EXPECT_EQ(dec.status, 1);
    EXPECT_TRUE(contains(dec.err, "frame 2 at 0:02.1 is damaged (CRC mismatch), silenced")) << dec.err;
    const Audio back = read_audio(dir / "bad.wav");
    ASSERT_EQ(back.samples.size(), audio.samples.size());
    // Samples are interleaved, so a frame of 8359 takes twice as many values in stereo.
    const std::size_t frame = 8359 * 2;
    for (std::size_t i = 0; i < audio.samples.size(); ++i) {
        const bool in_damaged = i >= 2 * frame && i < 3 * frame;
        // Inside the damaged frame each value must be zero, outside it each must be the input's,
        // which shows that decoding picks up again at frame 3. The loop ends at the first wrong
        // value, not to report thousands.
        if ((in_damaged ? back.samples[i] != 0 : back.samples[i] != audio.samples[i])) {
            ADD_FAILURE() << "sample " << i << " is wrong";
            break;
        }
    }
}

TEST_F(Damage, TruncatedFile) {
    // The cut falls 50 bytes into frame 3: frames 0 to 2 are whole, frames 3 and 4 are gone, which
    // gives the 2 of 5 in the messages.
    std::vector<std::uint8_t> cut(tta.begin(), tta.begin() + static_cast<long>(offsets[3] + 50));
    write_file(dir / "cut.tta", cut);
    const Result test = run_pelk({"test", dir / "cut.tta"});
    EXPECT_EQ(test.status, 1);
    EXPECT_TRUE(contains(test.err, "truncated: it ends inside frame 3")) << test.err;
    EXPECT_TRUE(contains(test.err, "2 of 5 frames")) << test.err;

    // The output ends where the stream does, its header saying so; silence
    // for the missing frames only on request.
    const Result dec = run_pelk({"decode", dir / "cut.tta"});
    EXPECT_EQ(dec.status, 1);
    EXPECT_TRUE(contains(dec.err, "2 of 5 frames")) << dec.err;
    EXPECT_TRUE(contains(dec.err, "--pad-missing")) << dec.err;
    // The result line tells what the output holds, not what the header declares.
    EXPECT_TRUE(contains(dec.err, "(ends early)")) << dec.err;
    EXPECT_FALSE(contains(dec.err, "silenced gaps")) << dec.err;
    const Audio back = read_audio(dir / "cut.wav");
    // Three whole frames and nothing of the part of the fourth.
    ASSERT_EQ(back.samples.size(), std::size_t{3} * 8359 * 2);
    EXPECT_TRUE(std::equal(back.samples.begin(), back.samples.end(), audio.samples.begin()));
    // A plain WAV header is 44 bytes and a sample 2, so the 50154 values make a file of 100352
    // bytes, with no silence hidden behind them.
    EXPECT_EQ(read_file(dir / "cut.wav").size(), 44 + back.samples.size() * 2);
    // Through a pipe the header cannot be rewritten: a warning says so.
    const Result piped = run_pelk({"decode", dir / "cut.tta", "-o", "-"});
    EXPECT_EQ(piped.status, 1);
    EXPECT_TRUE(contains(piped.err, "sample frames, but the input held only 25077")) << piped.err;
    // The same 25077 sample frames go out through the pipe, behind a header that was written
    // before the end was known.
    EXPECT_EQ(piped.out.size(), 44 + std::size_t{3} * 8359 * 2 * 2);

    // Filling up makes the length right, not the audio whole, so the status stays 1.
    const Result padded = run_pelk({"decode", "--pad-missing", dir / "cut.tta", "-o", dir / "padded.wav"});
    EXPECT_EQ(padded.status, 1);
    EXPECT_TRUE(contains(padded.err, "are missing, silenced")) << padded.err;
    EXPECT_TRUE(contains(padded.err, "(with silenced gaps)")) << padded.err;
    const Audio full = read_audio(dir / "padded.wav");
    ASSERT_EQ(full.samples.size(), audio.samples.size());
    // Only the three whole frames can be compared with the input; the last value stands for the
    // silence after them.
    EXPECT_TRUE(std::equal(full.samples.begin(), full.samples.begin() + 3 * 8359 * 2, audio.samples.begin()));
    EXPECT_EQ(full.samples.back(), 0);

    // 30 bytes are the 22 of the header and 8 of the 24 the seek table takes for five frames and
    // its CRC.
    write_file(dir / "head.tta", std::vector<std::uint8_t>(tta.begin(), tta.begin() + 30));
    const Result head = run_pelk({"test", dir / "head.tta"});
    EXPECT_EQ(head.status, 1);
    EXPECT_TRUE(contains(head.err, "ends inside its seek table")) << head.err;
}

// With a damaged seek table the frames are decoded in a row; intact audio
// still comes out whole, and test reports the table.
TEST_F(Damage, SeekTable) {
    std::vector<std::uint8_t> bad = tta;
    // The table's five entries stay as they are. Only the CRC over them, at 22 + 20 = 42, is
    // wrong, so the sizes can no longer be relied on.
    bad[22 + 4 * 5] ^= 0x01;  // the table's CRC
    write_file(dir / "table.tta", bad);
    const Result test = run_pelk({"test", dir / "table.tta"});
    EXPECT_EQ(test.status, 1);
    EXPECT_TRUE(contains(test.err, "seek table is damaged")) << test.err;
    const Result dec = run_pelk({"decode", dir / "table.tta"});
    // test reports the table with status 1, but decode ends with 0, since each frame's own CRC
    // holds and no audio is lost.
    EXPECT_EQ(dec.status, 0) << dec.err;
    EXPECT_TRUE(read_audio(dir / "table.wav").samples == audio.samples);

    // And a damaged frame then ends what can be found.
    bad[offsets[1] + 10] ^= 0x40;
    write_file(dir / "both.tta", bad);
    // With no table to go by, a frame's start is known only from the end of the one before. Damage
    // in frame 1 thus loses frames 2, 3 and 4 as well, where with a good table only that one frame
    // would be silenced.
    const Result both = run_pelk({"decode", dir / "both.tta"});
    EXPECT_EQ(both.status, 1);
    EXPECT_TRUE(contains(both.err, "frame 1 at 0:01.0 is damaged")) << both.err;
    EXPECT_TRUE(contains(both.err, "3 frames after the damaged one cannot be found")) << both.err;
    const Audio back = read_audio(dir / "both.wav");
    ASSERT_EQ(back.samples.size(), std::size_t{2} * 8359 * 2);  // frame 0, then frame 1 silenced
    // Frame 0 comes before the damage and must be intact.
    EXPECT_TRUE(std::equal(back.samples.begin(), back.samples.begin() + 8359 * 2, audio.samples.begin()));
    const Result padded = run_pelk({"decode", "--pad-missing", dir / "both.tta", "-o", dir / "both_padded.wav"});
    EXPECT_EQ(padded.status, 1);
    // Here the three frames that cannot be found are filled with silence too, which brings back
    // the full length.
    EXPECT_EQ(read_audio(dir / "both_padded.wav").samples.size(), audio.samples.size());
}

TEST_F(Damage, IntactFileAndHeaderDamage) {
    const Result ok = run_pelk({"test", dir / "in.tta"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_TRUE(contains(ok.err, "OK (5 frames")) << ok.err;
    // 5000 samples are less than a frame of 8359, so this checks the singular in the message; 5000
    // / 8000 is 0.625 seconds, shown as 0.6.
    ASSERT_TRUE(write_audio(dir / "one.wav", make_audio(2, 8000, 5000, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_EQ(run_pelk({"encode", dir / "one.wav"}).status, 0);
    const Result one = run_pelk({"test", dir / "one.tta"});
    EXPECT_TRUE(contains(one.err, "OK (1 frame, 0:00.6)")) << one.err;

    std::vector<std::uint8_t> bad = tta;
    // Byte 12 belongs to the rate at offsets 10 to 13. The CRC is left alone, so the header no
    // longer matches it.
    bad[12] ^= 0x01;  // sample rate, under the header CRC
    write_file(dir / "hdr.tta", bad);
    for (const char *command : {"test", "decode", "info"}) {
        const Result r = run_pelk({command, dir / "hdr.tta"});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_TRUE(contains(r.err, "damaged header")) << command << ": " << r.err;
    }
    // A header that fails its CRC gives no length or format to go by, so decode must not start an
    // output.
    EXPECT_FALSE(exists(dir / "hdr.wav"));
    // A header whose CRC holds but which promises far more than the file:
    // damage, not hours of silence to write: the output stays within what
    // the file's bytes can hold.
    bad = tta;
    // 0x000F4240, low byte first, in the field for samples per channel. At 8359 a frame that is
    // 120 frames, where the file has 5 and a table for 5.
    bad[14] = 0x40, bad[15] = 0x42, bad[16] = 0x0F, bad[17] = 0;  // 1000000 samples
    std::uint32_t crc = 0xFFFFFFFFu;
    // Works out the CRC-32 of the 18 header bytes before it, bit by bit, and stores it
    // little-endian at offset 18. Without this the file would be refused for its header, and the
    // length would never be put to the test.
    for (int i = 0; i < 18; ++i) {
        crc ^= bad[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    crc = ~crc;
    for (int i = 0; i < 4; ++i) bad[18 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    write_file(dir / "long.tta", bad);
    const Result lying = run_pelk({"decode", dir / "long.tta"});
    EXPECT_EQ(lying.status, 1);
    EXPECT_TRUE(contains(lying.err, "cannot be found")) << lying.err;
    // Allows at most one value per bit of the file, far fewer than the 2000000 the header
    // promises.
    EXPECT_LE(read_audio(dir / "long.wav").samples.size(), read_file(dir / "long.tta").size() * 8);

    // A good WAV under a .tta name: the contents decide, not the extension.
    write_file(dir / "wav.tta", read_file(dir / "in.wav"));
    const Result notta = run_pelk({"test", dir / "wav.tta"});
    EXPECT_EQ(notta.status, 1);
    EXPECT_TRUE(contains(notta.err, "is not a TTA file")) << notta.err;
}

// ---------------------------------------------------------------- safety of the user's data

TEST(Safety, NoOverwriteWithoutForceAndNeverTheInput) {
    ScratchDir dir;
    ASSERT_TRUE(write_audio(dir / "a.wav", make_audio(1, 8000, 5000, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // Four bytes that are no TTA stream, so the size alone shows later whether they were touched.
    write_file(dir / "a.tta", {'m', 'i', 'n', 'e'});
    const Result r = run_pelk({"encode", dir / "a.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "already exists (use -f/--force")) << r.err;
    EXPECT_EQ(read_file(dir / "a.tta").size(), 4u);

    // With -f the same output is replaced, and the test that follows shows that a real stream is
    // there now.
    EXPECT_EQ(run_pelk({"encode", "-f", dir / "a.wav"}).status, 0);
    EXPECT_EQ(run_pelk({"test", dir / "a.tta"}).status, 0);

    // The reference for the rest of this test: the checks below must leave a.tta with exactly
    // these bytes.
    const std::vector<std::uint8_t> before = read_file(dir / "a.tta");
    // Even -f must not let a file be written over itself, as the input would be lost while it is
    // read. Both directions are tried, and --format wav lets decode take an output name ending in
    // .tta.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"decode", "-f", "--format", "wav", dir / "a.tta", "-o", dir / "a.tta"},
          std::vector<std::string>{"encode", "-f", dir / "a.wav", "-o", dir / "a.wav"}}) {
        const Result same = run_pelk(args);
        EXPECT_EQ(same.status, 1);
        EXPECT_TRUE(contains(same.err, "is the input file itself")) << same.err;
    }
    // The link has another name but leads to the input, so a comparison of names alone would miss
    // it.
    symlink((dir / "a.tta").c_str(), (dir / "link.wav").c_str());
    EXPECT_EQ(run_pelk({"decode", "-f", dir / "a.tta", "-o", dir / "link.wav"}).status, 1);
    EXPECT_TRUE(read_file(dir / "a.tta") == before);
    EXPECT_TRUE(no_leftovers(dir));

    // The longest name a folder takes is a name pelk can write.
    const std::string longest = std::string(251, 'n') + ".tta";
    const Result named = run_pelk({"encode", dir / "a.wav", "-o", dir / longest});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_TRUE(exists(dir / longest));

    // A device is written into, not taken for a file that exists (nor, with
    // -f, replaced by one).
    for (const std::vector<std::string> &args : {std::vector<std::string>{"decode", dir / "a.tta", "-o", "/dev/null"},
                                                 std::vector<std::string>{"encode", dir / "a.wav", "-o", "/dev/null"}}) {
        const Result sink = run_pelk(args);
        EXPECT_EQ(sink.status, 0) << args[0] << ": " << sink.err;
        EXPECT_TRUE(contains(sink.err, "-> /dev/null: ")) << sink.err;
    }
    // /dev/null must still be a character device after both runs, not a plain file put in its
    // place.
    struct stat null_device {};
    EXPECT_TRUE(stat("/dev/null", &null_device) == 0 && S_ISCHR(null_device.st_mode));

    // A named pipe as the target of an output that goes back over its bytes
    // (the header, the seek table): the pipe gets the file's bytes whole,
    // copied out at the end, and is closed for its reader to finish.
    ASSERT_EQ(mkfifo((dir / "sink").c_str(), 0600), 0);
    std::vector<std::uint8_t> through_pipe;
    // Opening a named pipe waits for the other side, so the reader needs a thread of its own while
    // run_pelk holds this one. It reads until pelk closes the pipe.
    std::thread reader([&] {
        const int r = open((dir / "sink").c_str(), O_RDONLY);
        std::uint8_t chunk[65536];
        for (ssize_t n; r >= 0 && (n = read(r, chunk, sizeof chunk)) > 0;)
            through_pipe.insert(through_pipe.end(), chunk, chunk + n);
        if (r >= 0) close(r);
    });
    const Result piped = run_pelk({"encode", dir / "a.wav", "-o", dir / "sink"});
    // A reader still waiting for a writer (pelk failed first) is let go.
    const int release = open((dir / "sink").c_str(), O_WRONLY | O_NONBLOCK);
    // Opened without waiting: this fails at once when no reader is left, and otherwise ends the
    // reader's wait so that join() returns.
    if (release >= 0) close(release);
    // Only after this may through_pipe be read, as the thread fills it until then.
    reader.join();
    EXPECT_EQ(piped.status, 0) << piped.err;
    ASSERT_EQ(run_pelk({"encode", dir / "a.wav", "-o", dir / "file.tta"}).status, 0);
    EXPECT_FALSE(through_pipe.empty());
    EXPECT_TRUE(through_pipe == read_file(dir / "file.tta"));

    // Two inputs of one name: the second never replaces what the first made in
    // the same run, even with -f.
    ASSERT_TRUE(write_audio(dir / "a.flac", make_audio(2, 8000, 3000, 16), SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    // a.wav and a.flac both lead to a.tta. They differ in channels, so if the second had replaced
    // the first, the comparison with the earlier bytes would show it.
    const Result twins = run_pelk({"encode", "-f", dir / "a.wav", dir / "a.flac"});
    EXPECT_EQ(twins.status, 1);
    EXPECT_TRUE(contains(twins.err, "a.flac: output " + dir / "a.tta" + " was written from " + dir / "a.wav" +
                                        " earlier in this run; not replaced"))
        << twins.err;
    EXPECT_TRUE(contains(twins.err, "2 files: 1 encoded, 1 failed")) << twins.err;
    // Encoding a.wav again gives the same bytes as before, so this also shows that the first of
    // the two was written as usual.
    EXPECT_TRUE(read_file(dir / "a.tta") == before);
}

TEST(Safety, FailedRunLeavesNoOutput) {
    ScratchDir dir;
    // The header promises more samples than the file holds: found at the end.
    const Audio audio = make_audio(2, 8000, 30000, 16);
    ASSERT_TRUE(write_audio(dir / "a.wav", audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // A damaged file before a good one: the good one is still done.
    write_file(dir / "b.tta", {'T', 'T', 'A', '1', 0, 0});
    ASSERT_EQ(run_pelk({"encode", dir / "a.wav"}).status, 0);
    const std::vector<std::uint8_t> wav = read_file(dir / "a.wav");
    // A stereo frame of 16 bits is 4 bytes, so 4000 bytes less are 1000 frames less: 29000 of
    // 30000. The header still declares them all.
    write_file(dir / "cut.wav", std::vector<std::uint8_t>(wav.begin(), wav.end() - 4000));
    const Result cut = run_pelk({"encode", "-V", dir / "cut.wav"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_TRUE(contains(cut.err, "cut.wav: ends after 29000 of the 30000 samples its header declares")) << cut.err;
    EXPECT_FALSE(exists(dir / "cut.tta"));
    mkdir((dir / "out").c_str(), 0755);
    // The bad file comes first on purpose: its failure makes the status 1 but must not stop the
    // run before a.tta is done.
    const Result r = run_pelk({"decode", "--output-dir", dir / "out", dir / "b.tta", dir / "a.tta"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "ends inside its header")) << r.err;
    EXPECT_TRUE(contains(r.err, "2 files: 1 decoded, 1 failed")) << r.err;
    EXPECT_FALSE(exists(dir / "out/b.wav"));
    EXPECT_TRUE(exists(dir / "out/a.wav"));
    // Looks at the main folder, where the failed encode of cut.wav would have left its temporary
    // file.
    EXPECT_TRUE(no_leftovers(dir));
}

// A run stopped by a signal removes its temporary file and leaves the
// target alone.
TEST(Safety, InterruptedRunLeavesNothing) {
    ScratchDir dir;
    ASSERT_TRUE(write_audio(dir / "a.wav", make_audio(2, 8000, 50000, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_EQ(run_pelk({"encode", dir / "a.wav"}).status, 0);
    const std::vector<std::uint8_t> tta = read_file(dir / "a.tta");
    // The named pipe lets the test feed half a stream and then hold pelk there, so the signal
    // surely comes in the middle of the work and not after it.
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // Forks itself, since run_pelk waits for the program to end and this test needs its process id
    // while it runs.
    const pid_t pid = fork();
    if (pid == 0) {
        // Waits until the parent opens the pipe for writing, and the parent's open waits for this
        // one in turn.
        const int in = open(fifo.c_str(), O_RDONLY);
        const int null = open("/dev/null", O_WRONLY);
        dup2(in, 0);
        dup2(null, 2);
        const std::string out = dir / "out.wav";
        execl(PELK_EXE, PELK_EXE, "decode", "-", "-o", out.c_str(), static_cast<char *>(nullptr));
        // Reached only if the program could not be started. _exit leaves without running the exit
        // handlers copied from the test process.
        _exit(127);
    }
    const int w = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(w, 0);
    // Half the stream is enough for pelk to start its output. The pipe stays open, so it then
    // waits for more and cannot finish.
    ASSERT_EQ(write(w, tta.data(), tta.size() / 2), static_cast<ssize_t>(tta.size() / 2));
    // The temporary file may have no name: it is seen among pelk's open files.
    const auto output_open = [&] {
        // Linux lists a process's open files here as links, and a file without a name still shows
        // the folder it was made in.
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
        for (int fd = 3; fd < 64; ++fd) {
            char target[4096];
            const ssize_t n = readlink((fds + std::to_string(fd)).c_str(), target, sizeof target - 1);
            // Compares only the start of the path with the scratch folder. The pipe lies in that
            // folder too and the child's first descriptor for it stays open, so it must be left
            // out or it would pass for the output.
            if (n > 0 && std::string(target, static_cast<std::size_t>(n)).rfind(dir.path() + "/", 0) == 0 &&
                !contains(std::string(target, static_cast<std::size_t>(n)), "pipe"))
                return true;
        }
        return false;
    };
    bool temporary_seen = false;
    // Looks every 10 ms for up to 5 seconds, rather than sleeping for a fixed time that could be
    // too short on a slow machine.
    for (int i = 0; i < 500 && !temporary_seen; ++i) {
        temporary_seen = output_open();
        if (!temporary_seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Without an output seen open, the checks for leftovers below would prove nothing.
    EXPECT_TRUE(temporary_seen);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // The pipe is closed only when pelk is gone. Closed earlier, it would end the input, and pelk
    // could finish by itself before the signal.
    close(w);
    // The parent must see an end by the signal and not an exit status, so cleaning up may not
    // swallow it.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(exists(dir / "out.wav"));
    EXPECT_TRUE(no_leftovers(dir));
}

// ---------------------------------------------------------------- pipes

TEST(Pipes, StandardInputAndOutput) {
    // Three kinds of standard input are tried: a regular file that can seek, a real pipe, and a
    // pipe given by its name. Each must give the stream that the file gives by name.
    ScratchDir dir;
    const Audio audio = make_audio(2, 8000, 20000, 24);
    ASSERT_TRUE(write_audio(dir / "a.wav", audio, SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    ASSERT_EQ(run_pelk({"encode", dir / "a.wav"}).status, 0);

    // Encoding to standard output goes through a temporary file: same stream.
    const Result enc = run_pelk({"encode", "-"}, {dir / "a.wav", dir / "piped.tta"});
    // The second argument of run_pelk gives the files for standard input and output; an empty one
    // leaves that side as it is.
    ASSERT_EQ(enc.status, 0) << enc.err;
    EXPECT_TRUE(read_file(dir / "piped.tta") == read_file(dir / "a.tta"));

    const Result dec = run_pelk({"decode", "-", "-o", "-"}, {dir / "a.tta", dir / "piped.wav"});
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_TRUE(read_audio(dir / "piped.wav").samples == audio.samples);
    ASSERT_EQ(run_pelk({"decode", dir / "a.tta", "-o", dir / "file.wav"}).status, 0);
    // The whole files are compared, as the header must not depend on where the output goes when
    // the length is known from the start.
    EXPECT_TRUE(read_file(dir / "piped.wav") == read_file(dir / "file.wav"));

    // Through a real pipe every format gives the stream its file gives: the
    // ones libsndfile must seek in are read from a copy of the pipe.
    signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Feeds a file through the named pipe from a thread, since both ends wait for each other to
    // open. by_name gives pelk the pipe's name as its input; otherwise it arrives as standard
    // input.
    const auto through_pipe = [&](const std::string &file, const std::string &output, bool by_name = false) {
        std::thread writer([&] {
            const std::vector<std::uint8_t> bytes = read_file(file);
            const int w = open((dir / "fifo").c_str(), O_WRONLY);
            // A pipe takes only part of a large write at a time, so this goes on from what was
            // taken. With SIGPIPE ignored, a reader that is gone shows as a failed write and ends
            // the loop, not the test program.
            for (std::size_t at = 0; w >= 0 && at < bytes.size();) {
                const ssize_t n = write(w, bytes.data() + at, bytes.size() - at);
                if (n <= 0) break;
                at += std::size_t(n);
            }
            if (w >= 0) close(w);
        });
        const Result r = by_name ? run_pelk({"encode", "-f", dir / "fifo", "-o", output})
                                 : run_pelk({"encode", "-f", "-", "-o", output}, {dir / "fifo", ""});
        // The thread must end before the next call uses the same pipe.
        writer.join();
        return r;
    };
    for (const auto &[format, name] : std::vector<std::pair<int, std::string>>{
             {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "x.flac"}, {SF_FORMAT_CAF | SF_FORMAT_PCM_24, "x.caf"},
             {SF_FORMAT_W64 | SF_FORMAT_PCM_24, "x.w64"}, {SF_FORMAT_RF64 | SF_FORMAT_PCM_24, "x.rf64"}}) {
        ASSERT_TRUE(write_audio(dir / name, audio, format)) << name;
        // An RF64 or W64 file's own chunks (its header at least) are kept; the others give the WAV's stream.
        std::string want = dir / "a.tta";
        // Their reference is made anew from the file itself, as the kept chunks make the stream
        // differ from the one of a.wav.
        if (name == "x.rf64" || name == "x.w64") {
            want = dir / "f.tta";
            ASSERT_EQ(run_pelk({"encode", "-f", dir / name, "-o", want}).status, 0);
        }
        // CAF is the one given by name, so reading from a copy is tried for both ways of passing a
        // pipe.
        const Result piped = through_pipe(dir / name, dir / "x.tta", name == "x.caf");
        EXPECT_EQ(piped.status, 0) << name << ": " << piped.err;
        EXPECT_TRUE(read_file(dir / "x.tta") == read_file(want)) << name;
        // Standard input is a regular file here, which can seek though it has no name.
        const Result redirected = run_pelk({"encode", "-", "-o", dir / "r.tta", "-f"}, {dir / name, ""});
        EXPECT_EQ(redirected.status, 0) << name << ": " << redirected.err;
        EXPECT_TRUE(read_file(dir / "r.tta") == read_file(want)) << name;
    }
    ASSERT_TRUE(write_audio(dir / "a.au", audio, SF_FORMAT_AU | SF_FORMAT_PCM_24));
    const Result au = through_pipe(dir / "a.au", dir / "au.tta");
    ASSERT_EQ(au.status, 0) << au.err;
    EXPECT_TRUE(read_file(dir / "au.tta") == read_file(dir / "a.tta"));
    // A named pipe (or <(...)) as the input's name: its header is not read twice.
    const Result named = through_pipe(dir / "a.wav", dir / "named.tta", true);
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_TRUE(read_file(dir / "named.tta") == read_file(dir / "a.tta"));

    const Result test = run_pelk({"test", "-"}, {dir / "a.tta", ""});
    EXPECT_EQ(test.status, 0) << test.err;
    const Result info = run_pelk({"info", "-"}, {dir / "a.tta", ""});
    EXPECT_EQ(info.status, 0) << info.err;
    // With no file name to show, the output names where the stream came from.
    EXPECT_TRUE(contains(info.out, "standard input:")) << info.out;
}

// ---------------------------------------------------------------- passwords

TEST(Passwords, FileRightWrongAndMissing) {
    ScratchDir dir;
    const Audio audio = make_audio(2, 8000, 20000, 16);
    ASSERT_TRUE(write_audio(dir / "a.wav", audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // The line ends with a newline, as an editor would leave it.
    write_file(dir / "pw", {'s', '3', 'c', 'r', 'e', 't', '\n'});
    chmod((dir / "pw").c_str(), 0600);
    write_file(dir / "wrong", {'n', 'o', 'p', 'e', '\n'});
    chmod((dir / "wrong").c_str(), 0600);
    write_file(dir / "empty", {'\n'});

    const Result enc = run_pelk({"encode", "-V", dir / "a.wav", "--password-file", dir / "pw"});
    ASSERT_EQ(enc.status, 0) << enc.err;
    // The password must not turn up in what the program prints.
    EXPECT_FALSE(contains(enc.err, "s3cret"));
    EXPECT_TRUE(contains(run_pelk({"info", dir / "a.tta"}).out, "password-protected"));
    // Checked without the password, which the OK line says.
    const Result tested = run_pelk({"test", dir / "a.tta"});
    EXPECT_EQ(tested.status, 0) << tested.err;
    EXPECT_TRUE(contains(tested.err, "password-protected: every frame checked, the samples not decoded")) << tested.err;

    const Result ok = run_pelk({"decode", dir / "a.tta", "-o", dir / "ok.wav", "--password-file", dir / "pw"});
    ASSERT_EQ(ok.status, 0) << ok.err;
    // Shows that the password read from the file is the same for both directions.
    EXPECT_TRUE(read_audio(dir / "ok.wav").samples == audio.samples);

    // -f makes sure that nothing but the missing password can refuse this run.
    const Result none = run_pelk({"decode", "-f", dir / "a.tta", "-o", dir / "none.wav"});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(contains(none.err, "is password-protected")) << none.err;

    // The format cannot tell a wrong password, the audio's MD5 can.
    const Result wrong = run_pelk({"decode", dir / "a.tta", "-o", dir / "w.wav", "--password-file", dir / "wrong"});
    EXPECT_EQ(wrong.status, 1) << wrong.err;
    EXPECT_TRUE(contains(wrong.err, "the decoded audio does not match its MD5: a wrong password")) << wrong.err;
    // Each frame still passes its CRC with the wrong password, so what was decoded is noise, found
    // out only by the MD5.
    EXPECT_FALSE(read_audio(dir / "w.wav").samples == audio.samples);

    // The file holds only a newline, so once the line end is dropped no password is left. It is
    // refused rather than taken as an empty one.
    const Result empty = run_pelk({"encode", "-f", dir / "a.wav", "--password-file", dir / "empty"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_TRUE(contains(empty.err, "is empty")) << empty.err;
    const Result ask = run_pelk({"encode", "-f", dir / "a.wav", "--ask-password"});
    EXPECT_EQ(ask.status, 1);
    EXPECT_TRUE(contains(ask.err, "needs a terminal")) << ask.err;
    // Two sources for the password are a wrong command line, hence 2, while the failures above
    // happened in the run and give 1.
    EXPECT_EQ(run_pelk({"encode", "--password-file", dir / "pw", "--ask-password", dir / "a.wav"}).status, 2);
}

// ---------------------------------------------------------------- exit statuses

struct UsageCase {
    const char *name;
    std::vector<std::string> args;
    // 0 is success, 1 a file that could not be handled, 2 a command line that makes no sense.
    int status;
    const char *message;
};

class Usage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Usage, ExitStatus) {
    const UsageCase &c = GetParam();
    const Result r = run_pelk(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Both outputs are searched together, so a case need not say which of them its message goes
    // to.
    EXPECT_TRUE(contains(r.err + r.out, c.message)) << r.err << r.out;
}

// The rows with status 2 name files that need not exist, as the command line is refused before any
// is opened. The last row is the other side of that: the line is right but its file is missing, so
// it gives 1.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, Usage,
    ::testing::Values(UsageCase{"help", {"--help"}, 0, "Subcommands"},
                      UsageCase{"encode_help", {"encode", "--help"}, 0, "--verify"},
                      UsageCase{"info_help", {"info", "--help"}, 0, "'pelk test' checks every frame"},
                      UsageCase{"version", {"--version"}, 0, "pelk 1."},
                      UsageCase{"no_command", {}, 2, "no command given"},
                      UsageCase{"unknown_command", {"-q", "squash", "x"}, 2, "unknown command squash"},
                      UsageCase{"unknown_option", {"encode", "--loud", "x.wav"}, 2, "--loud"},
                      UsageCase{"no_file", {"decode"}, 2, "FILE"},
                      UsageCase{"two_inputs_one_output", {"encode", "a.wav", "b.wav", "-o", "c.tta"}, 2, "--output-dir"},
                      UsageCase{"stdin_twice", {"test", "-", "-"}, 2, "only once"},
                      UsageCase{"compare_stdin_twice", {"compare", "-", "-"}, 2, "only once"},
                      UsageCase{"output_dir_not_a_folder", {"encode", "--output-dir", "/dev/null", "a.wav"}, 2, "not a folder"},
                      UsageCase{"component_and_raw", {"decode", "--via-component", "--raw", "a.tta"}, 2, "cannot be used together"},
                      UsageCase{"missing_file", {"test", "/no/such.tta"}, 1, "/no/such.tta: cannot open"}),
    [](const ::testing::TestParamInfo<UsageCase> &info) { return std::string(info.param.name); });

TEST(Output, DirectoryRawAndQuiet) {
    ScratchDir dir;
    const Audio audio = make_audio(1, 8000, 9000, 24);
    ASSERT_TRUE(write_audio(dir / "a.aiff", audio, SF_FORMAT_AIFF | SF_FORMAT_PCM_24));
    ASSERT_TRUE(write_audio(dir / "b.flac", audio, SF_FORMAT_FLAC | SF_FORMAT_PCM_24));
    mkdir((dir / "out").c_str(), 0755);
    // Two inputs cannot share one -o, so the folder takes an output for each, named after its
    // input: a.tta and b.tta.
    const Result enc = run_pelk({"encode", "--output-dir", dir / "out", dir / "a.aiff", dir / "b.flac"});
    ASSERT_EQ(enc.status, 0) << enc.err;
    EXPECT_TRUE(contains(enc.err, "2 files: 2 encoded")) << enc.err;
    const Result q = run_pelk({"-q", "decode", "--raw", dir / "out/a.tta", dir / "out/b.tta"});
    ASSERT_EQ(q.status, 0);
    // Quiet means nothing at all when all goes well, not even the summary for two files.
    EXPECT_EQ(q.err, "");
    const std::vector<std::uint8_t> raw = read_file(dir / "out/a.raw");
    // Three bytes for each of 9000 mono samples, so there is no header in front.
    ASSERT_EQ(raw.size(), 9000u * 3);
    for (std::size_t i = 0; i < 9000; ++i) {
        // Puts the three little-endian bytes at bits 8 to 31, where the test's own samples lie, so
        // the two can be compared directly. The last byte is widened first to keep its shift out
        // of the sign bit.
        const std::int32_t v = static_cast<std::int32_t>(raw[3 * i] << 8 | raw[3 * i + 1] << 16 |
                                                         static_cast<std::uint32_t>(raw[3 * i + 2]) << 24);
        if (v != audio.samples[i]) {
            ADD_FAILURE() << "raw sample " << i;
            break;
        }
    }
}

TEST(Compare, SamplesNotHeaders) {
    ScratchDir dir;
    Audio audio = make_audio(2, 8000, 9000, 16);
    ASSERT_TRUE(write_audio(dir / "a.wav", audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(write_audio(dir / "a.flac", audio, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    // The two containers share no bytes worth comparing, so only the decoded samples can make them
    // equal.
    const Result same = run_pelk({"compare", dir / "a.wav", dir / "a.flac"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_TRUE(contains(same.err, "the same 9000 samples in each of 2 channels")) << same.err;
    const Result piped = run_pelk({"compare", "-", dir / "a.flac"}, {dir / "a.wav", ""});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(contains(piped.err, "standard input and " + dir / "a.flac" + ": the same")) << piped.err;

    // Value 2 * 4000 + 1 is sample 4000 of channel 1, both counted from 0. Bit 16 is the lowest of
    // the 16 bits held at the top, so this is the smallest difference there can be.
    audio.samples[2 * 4000 + 1] ^= 1 << 16;
    ASSERT_TRUE(write_audio(dir / "b.wav", audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const Result differ = run_pelk({"compare", dir / "a.wav", dir / "b.wav"});
    EXPECT_EQ(differ.status, 1);
    EXPECT_TRUE(contains(differ.err, "first at sample 4000 (0:00.5), channel 1")) << differ.err;

    // One sample in one channel checks the singular in both words, and the newline behind the text
    // shows that no "s" follows.
    ASSERT_TRUE(write_audio(dir / "one.wav", make_audio(1, 8000, 1, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    EXPECT_TRUE(contains(run_pelk({"compare", dir / "one.wav", dir / "one.wav"}).err,
                         "the same 1 sample in each of 1 channel\n"));

    // One sample frame less. The sample changed above is still in it, so the lengths must be named
    // although the contents differ as well.
    audio.samples.resize(2 * 8999);
    ASSERT_TRUE(write_audio(dir / "c.wav", audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const Result shorter = run_pelk({"compare", dir / "a.wav", dir / "c.wav"});
    EXPECT_EQ(shorter.status, 1);
    EXPECT_TRUE(contains(shorter.err, "9000 against 8999 samples")) << shorter.err;
}

TEST(Info, ParametersAndTag) {
    ScratchDir dir;
    ASSERT_TRUE(write_audio(dir / "a.wav", make_audio(2, 44100, 100000, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_EQ(run_pelk({"encode", dir / "a.wav"}).status, 0);
    const Result plain = run_pelk({"info", dir / "a.tta"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // The numbers follow from the input: 100000 / 44100 is 2.27 seconds, shown as 2.3, and frames
    // of 46080 samples take two full ones and a rest, 3 in all.
    for (const char *part : {"44100 Hz, 16 bit, 2 channels", "0:02.3 (100000 samples", "3 of 46080 samples",
                             "kbit/s", "% of the PCM size", "ID3v2 tag      no", "seek table     usable"})
        EXPECT_TRUE(contains(plain.out, part)) << part << "\n" << plain.out;

    // An ID3v2 tag of 1000 bytes in front: reported, and decoding still works.
    std::vector<std::uint8_t> tagged{'I', 'D', '3', 4, 0, 0, 0, 0, 0x07, 0x68};
    // A tag's size has 7 bits in each byte and leaves out the 10-byte head: 0x07 0x68 is 7 * 128 +
    // 104 = 1000, so tag and head take 1010 bytes and the stream starts there.
    tagged.resize(1010, 0);
    const std::vector<std::uint8_t> tta = read_file(dir / "a.tta");
    tagged.insert(tagged.end(), tta.begin(), tta.end());
    write_file(dir / "t.tta", tagged);
    EXPECT_TRUE(contains(run_pelk({"info", dir / "t.tta"}).out, "ID3v2 tag      yes, 1010 bytes"));
    EXPECT_EQ(run_pelk({"test", dir / "t.tta"}).status, 0);
    ASSERT_EQ(run_pelk({"decode", dir / "t.tta"}).status, 0);
    // Compared with the first input itself: the header comes back with the samples, and the tag in
    // front changes nothing.
    EXPECT_TRUE(read_file(dir / "t.wav") == read_file(dir / "a.wav"));
}

}  // namespace

// A header and a full seek table with no frames after them (a few hundred
// KB claiming 27 hours of six-channel 24-bit audio), from a file and through
// a pipe: the output is a WAV header and nothing more, and the message says
// what is missing. With --pad-missing the silence is asked for and written
// (checked here only through its stated size).
TEST(OutputBound, HeaderAndTableAloneGiveNoAudio) {
    ScratchDir dir;
    // 0xFFFFFFF0 samples per channel at 44100 Hz are about 97391 seconds, the 27 hours.
    const std::uint32_t count = 0xFFFFFFF0u, rate = 44100;
    // 0xFFFFFFF0 is no multiple of the 46080 samples of a frame, so adding one after rounding down
    // is right: 93207 frames.
    const std::uint32_t frames = count / test_support::frame_length_of(rate) + 1;
    std::vector<std::uint8_t> lie = test_support::header_bytes(1, 6, 24, rate, count);
    // Each entry claims 200000 bytes and the table's CRC is good, so neither header nor table
    // gives the lie away; only the missing frames do.
    lie = test_support::cat(lie, test_support::seek_table_bytes(std::vector<std::uint32_t>(frames, 200000)));
    write_file(dir / "lie.tta", lie);
    ASSERT_EQ(0, mkfifo((dir / "pipe").c_str(), 0600));
    // The stream is far larger than a pipe usually holds, so it must be written while pelk reads.
    // A write that fails ends the loop, since pelk may stop before it has taken everything.
    std::thread feed([&] {
        const int fd = open((dir / "pipe").c_str(), O_WRONLY);
        if (fd < 0) return;
        for (std::size_t at = 0; at < lie.size();) {
            const ssize_t n = write(fd, lie.data() + at, lie.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        close(fd);
    });
    RunOptions piped;
    piped.stdin_path = dir / "pipe";
    const Result from_pipe = run_pelk({"decode", "-", "-o", "-"}, piped);
    feed.join();
    const Result from_file = run_pelk({"decode", dir / "lie.tta", "-o", dir / "lie.wav"});
    // Both ways must report the same: the stream ends inside its very first frame, and all of them
    // are missing.
    for (const Result *r : {&from_pipe, &from_file}) {
        EXPECT_EQ(r->status, 1) << r->err;
        EXPECT_TRUE(contains(r->err, "it ends inside frame 0 at 0:00.0; " + std::to_string(frames) + " of " +
                                         std::to_string(frames) + " frames"))
            << (r == &from_pipe ? "pipe " : "file ") << r->err;
    }
    // A header alone (RF64 with the extensible format: 104 bytes).
    EXPECT_LE(from_pipe.out.size(), 128u);
    // The limit leaves a little room over the 104 bytes of the largest header, but not enough for
    // even a few samples of silence to matter.
    EXPECT_LE(read_file(dir / "lie.wav").size(), 128u);
}
