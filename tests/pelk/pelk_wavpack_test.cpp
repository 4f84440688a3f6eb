// WavPack input: .wv files made here by the wavpack program from WAV files
// made here, encoded by pelk and checked against wvunpack's decoding of the
// same file; the APEv2 tag (text, a picture, the cue sheet) carried into the
// stream; the WAV file WavPack kept given back whole; and the files pelk
// refuses (hybrid lossy, damaged, cut short, floating point).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "pelk_test_util.h"

using namespace pelk_test;

namespace {

void write_text(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

std::string text_of(const std::string &path) {
    const std::vector<std::uint8_t> b = read_file(path);
    return std::string(b.begin(), b.end());
}

// Runs wavpack or wvunpack; the test stops on a failure.
void tool(const std::string &program, std::vector<std::string> args) {
    args.insert(args.begin(), "-q");
    args.insert(args.begin() + 1, "-y");
    const Result r = run_program(program, args);
    ASSERT_EQ(r.status, 0) << program << ": " << r.err;
}

// The .wv with one bit of the MD5 in its last block changed, and that
// block's checksum made again (so only the MD5 is wrong): every 16-bit
// word before the checksum's sub-block, csum = csum * 3 + word from ~0.
std::vector<std::uint8_t> with_wrong_md5(std::vector<std::uint8_t> b) {
    const auto le32 = [&](std::size_t at) {
        return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
               std::uint32_t{b[at + 3]} << 24;
    };
    std::size_t block = 0, last = 0;
    while (block + 32 <= b.size() && std::equal(b.begin() + block, b.begin() + block + 4, "wvpk")) {
        last = block;
        block += le32(block + 4) + 8;
    }
    const std::size_t end = last + le32(last + 4) + 8;
    bool changed = false;
    for (std::size_t p = last + 32; p + 2 <= end;) {
        const bool large = b[p] & 0x80;
        const std::size_t head = large ? 4 : 2;
        const std::size_t size = 2 * (large ? (b[p + 1] | b[p + 2] << 8 | b[p + 3] << 16) : b[p + 1]);
        const unsigned id = b[p] & 0x3F;
        if (id == 0x26) {  // the MD5
            b[p + head] ^= 1;
            changed = true;
        } else if (id == 0x2F && size == 4) {  // the block's checksum
            std::uint32_t sum = ~0u;
            for (std::size_t k = last; k < p; k += 2) sum = sum * 3 + b[k] + (std::uint32_t{b[k + 1]} << 8);
            for (int i = 0; i < 4; ++i) b[p + head + i] = static_cast<std::uint8_t>(sum >> (8 * i));
        }
        p += head + size;
    }
    EXPECT_TRUE(changed) << "no MD5 in the last block";
    return b;
}

class PelkWavpack : public ::testing::Test {
protected:
    void SetUp() override {
#if !PELK_HAVE_WAVPACK
        ASSERT_TRUE(write_audio(dir / "a.wav", make_audio(2, 44100, 1000, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        write_text(dir / "a.wv", std::string("wvpk") + std::string(60, '\0'));
        const Result r = run_pelk({"encode", dir / "a.wv"});
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(contains(r.err, "WavPack input is not available in this build")) << r.err;
        GTEST_SKIP() << "pelk is built without libwavpack";
#endif
    }
    // A WAV of the shape given and its .wv (extra: wavpack's options).
    std::string make_wv(const std::string &name, int channels, int rate, int bits, std::int64_t frames,
                        const std::vector<std::string> &extra = {}) {
        const std::string wav = dir / (name + ".wav"), wv = dir / (name + ".wv");
        EXPECT_TRUE(write_audio(wav, make_audio(channels, rate, frames, bits, 7),
                                SF_FORMAT_WAV | (bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24)));
        std::vector<std::string> args = extra;
        args.insert(args.end(), {wav, "-o", wv});
        tool("wavpack", args);
        return wv;
    }
    ScratchDir dir;
};

struct Shape {
    const char *name;
    int channels, rate, bits;
    const char *options;  // wavpack's, besides the files
};

// pelk's samples are wvunpack's, and decoding the stream gives the WAV the
// .wv was made from byte for byte (WavPack keeps its header), from a file
// and from a pipe alike.
TEST_F(PelkWavpack, SamplesAreWvunpacksAndTheWavComesBack) {
    const Shape shapes[] = {
        {"mono16", 1, 44100, 16, "-m"},
        {"stereo16_high", 2, 44100, 16, "-hh"},
        {"stereo24", 2, 96000, 24, "-m"},
        {"six24_fast", 6, 48000, 24, "-f"},
        {"hybrid_corrected", 2, 44100, 16, "-b320 -c"},  // lossless with its .wvc beside it
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(s.name);
        std::vector<std::string> options;
        for (std::string o = s.options; !o.empty();) {
            const std::size_t space = o.find(' ');
            options.push_back(o.substr(0, space));
            o = space == std::string::npos ? "" : o.substr(space + 1);
        }
        const std::string wv = make_wv(s.name, s.channels, s.rate, s.bits, s.rate / 3 + 129, options);
        const std::string base = dir / s.name;
        tool("wvunpack", {wv, "-o", base + ".ref.wav"});
        Result r = run_pelk({"encode", "-f", wv, "-o", base + ".tta"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.err, "WavPack, " + std::to_string(s.bits) + "-bit PCM")) << r.err;
        r = run_pelk({"decode", "-f", base + ".tta", "-o", base + ".back.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Audio ref = read_audio(base + ".ref.wav"), back = read_audio(base + ".back.wav");
        EXPECT_EQ(back.channels, s.channels);
        EXPECT_EQ(back.rate, s.rate);
        EXPECT_EQ(back.samples, ref.samples);
        EXPECT_EQ(read_file(base + ".back.wav"), read_file(base + ".wav"));
        r = run_pelk({"compare", wv, base + ".tta"});
        EXPECT_EQ(r.status, 0) << r.err;
        // A pipe has no correction file beside it: only the others.
        if (contains(s.options, "-c")) continue;
        r = run_pelk({"encode", "-f", "-", "-o", base + ".pipe.tta"}, {wv, ""});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(base + ".pipe.tta"), read_file(base + ".tta"));
    }
}

// The chunks of the WAV besides fmt and data, before the samples and after
// them, come back as they were.
TEST_F(PelkWavpack, ChunksOfTheWavWavpackKeptComeBack) {
    ASSERT_TRUE(write_audio(dir / "plain.wav", make_audio(2, 44100, 4001, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const std::vector<std::uint8_t> plain = read_file(dir / "plain.wav");
    ASSERT_GE(plain.size(), 44u);
    // RIFF, fmt, a chunk of words, data, then a chunk of odd size with its pad byte.
    const auto le32 = [](std::vector<std::uint8_t> &b, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    std::vector<std::uint8_t> body(plain.begin() + 8, plain.begin() + 36);  // WAVE and fmt
    const std::string meta = "some words about the recording";
    body.insert(body.end(), {'t', 'e', 's', 't'});
    le32(body, static_cast<std::uint32_t>(meta.size()));
    body.insert(body.end(), meta.begin(), meta.end());
    body.insert(body.end(), plain.begin() + 36, plain.end());  // data
    body.insert(body.end(), {'n', 'o', 't', 'e'});
    le32(body, 3);
    body.insert(body.end(), {'a', 'b', 'c', 0});
    std::vector<std::uint8_t> wav = {'R', 'I', 'F', 'F'};
    le32(wav, static_cast<std::uint32_t>(body.size()));
    wav.insert(wav.end(), body.begin(), body.end());
    write_file(dir / "chunks.wav", wav);
    tool("wavpack", {dir / "chunks.wav", "-o", dir / "chunks.wv"});

    Result r = run_pelk({"encode", "--delete-input", dir / "chunks.wv", "-o", dir / "chunks.tta"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(exists(dir / "chunks.wv"));
    r = run_pelk({"decode", dir / "chunks.tta", "-o", dir / "back.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "back.wav"), wav);
}

// 20 valid bits in 3 bytes (WAVE_FORMAT_EXTENSIBLE): a 20-bit stream, and
// the WAV back byte for byte.
TEST_F(PelkWavpack, TwentyValidBitsGiveATwentyBitStream) {
    const auto le = [](std::vector<std::uint8_t> &b, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const Audio audio = make_audio(2, 44100, 3001, 20, 3);
    std::vector<std::uint8_t> data;
    for (std::int32_t v : audio.samples) le(data, static_cast<std::uint32_t>(v) >> 8, 3);  // the top 24 bits
    std::vector<std::uint8_t> fmt;
    le(fmt, 0xFFFE, 2), le(fmt, 2, 2), le(fmt, 44100, 4), le(fmt, 44100 * 6, 4), le(fmt, 6, 2), le(fmt, 24, 2);
    le(fmt, 22, 2), le(fmt, 20, 2), le(fmt, 3, 4);
    const std::uint8_t pcm_guid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), pcm_guid, pcm_guid + 16);
    std::vector<std::uint8_t> wav = {'R', 'I', 'F', 'F'};
    le(wav, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + data.size()), 4);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    le(wav, static_cast<std::uint32_t>(fmt.size()), 4);
    wav.insert(wav.end(), fmt.begin(), fmt.end());
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    le(wav, static_cast<std::uint32_t>(data.size()), 4);
    wav.insert(wav.end(), data.begin(), data.end());
    write_file(dir / "b20.wav", wav);
    tool("wavpack", {"-m", dir / "b20.wav", "-o", dir / "b20.wv"});
    tool("wvunpack", {dir / "b20.wv", "-o", dir / "ref.wav"});

    Result r = run_pelk({"encode", dir / "b20.wv", "-o", dir / "b20.tta"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_pelk({"info", dir / "b20.tta"});
    EXPECT_TRUE(contains(r.out, "20 bit")) << r.out;
    r = run_pelk({"decode", dir / "b20.tta", "-o", dir / "back.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "back.wav"), wav);
    EXPECT_EQ(read_audio(dir / "back.wav").samples, read_audio(dir / "ref.wav").samples);
}

// The APEv2 tag: every text item (names as the stream's tags have them), a
// cover-art item as the picture with its bytes, the Cuesheet item as the
// stream's cue sheet; the same from a pipe; --delete-input removes the
// .wv once the stream holds it all.
TEST_F(PelkWavpack, TagPictureAndCueSheetAreCarried) {
    const std::string cue =
        "PERFORMER \"The Band\"\nTITLE \"An Album\"\nFILE \"t.wav\" WAVE\n"
        "  TRACK 01 AUDIO\n    TITLE \"First\"\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    TITLE \"Zweite \xC3\xBC\"\n    INDEX 01 00:01:20\n";
    write_text(dir / "t.cue", cue);
    std::string jpeg = "\xFF\xD8\xFF\xE0";
    jpeg += std::string(300, '\x42') + "\xFF\xD9";
    write_text(dir / "cover.jpg", jpeg);
    const std::string wv = make_wv("t", 2, 44100, 16, 44100 * 3,
                                   {"-w", "Title=Gr\xC3\xBC\xC3\x9F" "e", "-w", "Artist=One", "-w", "Album=An Album",
                                    "-w", "Year=2024", "-w", "Track=4/12", "-w", "My Own Item=x=y", "-w",
                                    "Cuesheet=@" + dir / "t.cue", "--write-binary-tag",
                                    "Cover Art (Front)=@" + dir / "cover.jpg"});
    write_file(dir / "pipe.wv", read_file(wv));
    Result r = run_pelk({"encode", "--delete-input", wv, "-o", dir / "t.tta"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(exists(wv)) << r.err;
    r = run_pelk({"encode", "-", "-o", dir / "p.tta"}, {dir / "pipe.wv", ""});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists(dir / "pipe.wv"));

    for (const std::string &tta : {dir / "t.tta", dir / "p.tta"}) {
        SCOPED_TRACE(tta);
        r = run_pelk({"tag", tta});
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char *line : {"TITLE=Gr\xC3\xBC\xC3\x9F" "e\n", "ARTIST=One\n", "ALBUM=An Album\n", "DATE=2024\n",
                                 "TRACKNUMBER=4/12\n", "MY OWN ITEM=x=y\n", "front cover"})
            EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
        r = run_pelk({"tag", "--export-picture", "1", dir / "out.jpg", "-f", tta});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(text_of(dir / "out.jpg"), jpeg);
        r = run_pelk({"info", tta});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "Zweite \xC3\xBC")) << r.out;
    }
    r = run_pelk({"tag", "--json", dir / "t.tta"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "CUESHEET")) << r.out;

    // A damaged tag (its item count past what it holds): the audio is
    // encoded, the tag named as not carried over, and the input kept.
    std::vector<std::uint8_t> bad = read_file(dir / "pipe.wv");
    const std::string footer = "APETAGEX";
    const auto at = std::find_end(bad.begin(), bad.end(), footer.begin(), footer.end());
    ASSERT_NE(at, bad.end());
    at[16] = 0xFF;
    write_file(dir / "bad.wv", bad);
    r = run_pelk({"encode", "--delete-input", dir / "bad.wv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "not carried over: its tags, which cannot be read")) << r.err;
    EXPECT_TRUE(exists(dir / "bad.wv"));
}

// -r takes the .wv files of a folder, and not their correction files.
TEST_F(PelkWavpack, FolderTakesWvFilesNotCorrectionFiles) {
    ASSERT_EQ(run_program("mkdir", {dir / "in"}).status, 0);
    ASSERT_TRUE(write_audio(dir / "in/a.wav", make_audio(2, 44100, 20000, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    tool("wavpack", {"-b300", "-c", dir / "in/a.wav", "-o", dir / "in/a.wv"});
    std::remove((dir / "in/a.wav").c_str());
    const Result r = run_pelk({"encode", "-r", dir / "in", "--output-dir", dir / "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run_program("ls", {dir / "out"}).out, "a.tta\n");
}

// What pelk refuses, with the reason named and no output left behind.
TEST_F(PelkWavpack, RefusedWithTheReason) {
    const std::string lossy = make_wv("lossy", 2, 44100, 16, 30000, {"-b256"});
    const std::string corrected = make_wv("corrected", 2, 44100, 16, 30000, {"-b256", "-c"});
    std::remove((dir / "corrected.wvc").c_str());  // its correction file gone
    const std::string good = make_wv("good", 2, 44100, 16, 60000, {"-m"});
    std::vector<std::uint8_t> bytes = read_file(good);
    std::vector<std::uint8_t> damaged = bytes;
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 16; ++i) damaged[i] ^= 0x5A;
    write_file(dir / "damaged.wv", damaged);
    write_file(dir / "md5.wv", with_wrong_md5(bytes));
    write_file(dir / "cut.wv", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    write_file(dir / "garbage.wv", std::vector<std::uint8_t>{'w', 'v', 'p', 'k', 0x20, 0, 0, 0, 1, 2, 3});
    Audio f = make_audio(2, 44100, 2000, 24);
    ASSERT_TRUE(write_audio(dir / "float.wav", f, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    tool("wavpack", {dir / "float.wav", "-o", dir / "float.wv"});

    const struct {
        const char *file;
        const char *reason;
        bool compare_fails;  // compare reads the samples; a stated MD5 is encode's check
    } cases[] = {
        {"lossy.wv", "hybrid (lossy) WavPack file without its correction file", true},
        {"corrected.wv", "without its correction file", true},
        {"damaged.wv", "damaged", true},
        {"cut.wv", "samples its header declares", true},
        {"garbage.wv", "cannot be read as WavPack", true},
        {"float.wv", "floating-point", true},
        {"md5.wv", "do not match the MD5 the WavPack file holds", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string out = dir / (std::string(c.file) + ".tta");
        Result r = run_pelk({"encode", "--delete-input", dir / c.file, "-o", out});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, c.file) && contains(r.err, c.reason)) << r.err;
        EXPECT_FALSE(exists(out));
        EXPECT_TRUE(exists(dir / c.file));
        r = run_pelk({"compare", dir / c.file, dir / "good.wav"});
        EXPECT_EQ(r.status != 0, c.compare_fails) << r.err;
    }
    // From a pipe, a hybrid file has no correction file to be read with.
    const Result r = run_pelk({"encode", "-", "-o", dir / "pipe.tta"}, {lossy, ""});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "read without its correction file")) << r.err;
}

}  // namespace
