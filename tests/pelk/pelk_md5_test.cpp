// The audio's MD5 through pelk: encode stores flac's digest of the samples
// (metaflac says the same of a FLAC of that audio), decode to FLAC puts it
// in STREAMINFO and in no field, and decode, test and compare catch audio
// that does not match it (a wrong password, damage the CRCs miss), from
// files and from standard input.
#include <gtest/gtest.h>

#include <tta/tta.h>

#include <cstdio>
#include <string>

#include "pelk_test_util.h"

using namespace pelk_test;

namespace {

// Standard output of a shell command, "" when it fails.
std::string output_of(const std::string &command) {
    std::FILE *p = popen(command.c_str(), "r");
    if (!p) return "";
    std::string out;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    return pclose(p) == 0 ? out : "";
}

bool have(const char *program) { return !output_of(std::string("command -v ") + program).empty(); }

std::string stored_md5(const std::string &tta) {
    tta_tags *tags = nullptr;
    if (tta_tags_read_path(&tags, tta.c_str()) != TTA_OK) return "?";
    const char *value = tta_tags_get(tags, TTA_TAG_AUDIO_MD5);
    const std::string out = value ? value : "";
    tta_tags_free(tags);
    return out;
}

TEST(AudioMd5, IsFlacsDigestAndGoesIntoStreamInfoOnly) {
    if (!have("flac") || !have("metaflac")) GTEST_SKIP() << "flac and metaflac are not installed";
    ScratchDir dir;
    const struct {
        int bits, format;
    } widths[] = {{16, SF_FORMAT_PCM_16}, {24, SF_FORMAT_PCM_24}};
    for (const auto &w : widths) {
        const std::string name = std::to_string(w.bits);
        const std::string wav = dir / (name + ".wav"), flac = dir / (name + ".flac"), tta = dir / (name + ".tta");
        ASSERT_TRUE(write_audio(wav, make_audio(2, 44100, 70000, w.bits, w.bits), SF_FORMAT_WAV | w.format));
        ASSERT_EQ(std::system(("flac -s -f '" + wav + "' -o '" + flac + "'").c_str()), 0);
        const std::string reference = output_of("metaflac --show-md5sum '" + flac + "'");
        ASSERT_EQ(reference.size(), 33u) << reference;

        // From WAV and from the FLAC (whose STREAMINFO MD5 is checked on the way).
        for (const std::string &input : {wav, flac}) {
            const Result r = run_pelk({"encode", "-f", input, "-o", tta});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(stored_md5(tta) + "\n", reference) << input;
            EXPECT_TRUE(contains(run_pelk({"info", tta}).out, "audio MD5      " + reference)) << input;
        }
        // Back to FLAC: in STREAMINFO, in no comment.
        const std::string back = dir / (name + "-back.flac");
        const Result r = run_pelk({"decode", tta, "-o", back});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(output_of("metaflac --show-md5sum '" + back + "'"), reference);
        EXPECT_FALSE(contains(output_of("metaflac --export-tags-to=- '" + back + "'"), "AUDIO_MD5"));
    }
    // A FLAC whose samples do not match its STREAMINFO MD5 is not encoded, --no-md5 or not.
    std::vector<std::uint8_t> flac = read_file(dir / "16.flac");
    flac[26] ^= 1;  // the first byte of STREAMINFO's MD5
    write_file(dir / "bad.flac", flac);
    for (const char *option : {"--force", "--no-md5"}) {
        const Result r = run_pelk({"encode", "-f", option, dir / "bad.flac", "-o", dir / "bad.tta"});
        EXPECT_EQ(r.status, 1) << option << r.err;
        EXPECT_TRUE(contains(r.err, "its samples do not match the MD5 its STREAMINFO block holds")) << r.err;
        EXPECT_FALSE(exists(dir / "bad.tta"));
    }
    // --no-md5 stores none, and info says so.
    ASSERT_EQ(run_pelk({"encode", "-f", "--no-md5", dir / "16.wav", "-o", dir / "none.tta"}).status, 0);
    EXPECT_EQ(stored_md5(dir / "none.tta"), "");
    EXPECT_TRUE(contains(run_pelk({"info", dir / "none.tta"}).out, "audio MD5      none stored"));
}

// Frames of one stream under the tag of another: every CRC holds, the
// audio does not match the stored MD5.
std::vector<std::uint8_t> frames_under_other_tag(const std::string &frames_of, const std::string &tag_of) {
    const std::vector<std::uint8_t> a = read_file(frames_of), b = read_file(tag_of);
    tta_tags *tags = nullptr;
    EXPECT_EQ(tta_tags_read_path(&tags, tag_of.c_str()), TTA_OK);
    tta_tags_layout layout{};
    tta_tags_layout_of(tags, &layout);
    tta_tags_free(tags);
    const std::size_t tag_size = b.size() - static_cast<std::size_t>(layout.apev2_offset);
    std::vector<std::uint8_t> out(a.begin(), a.end() - static_cast<long>(tag_size));
    out.insert(out.end(), b.end() - static_cast<long>(tag_size), b.end());
    return out;
}

TEST(AudioMd5, DecodeTestAndCompareCatchAudioThatDoesNotMatch) {
    ScratchDir dir;
    const Audio audio = make_audio(2, 8000, 20000, 16, 1);
    ASSERT_TRUE(write_audio(dir / "a.wav", audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(write_audio(dir / "b.wav", make_audio(2, 8000, 20000, 16, 2), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    write_file(dir / "pw", {'r', 'i', 'g', 'h', 't', '\n'});
    write_file(dir / "wrong", {'w', 'r', 'o', 'n', 'g', '\n'});
    ASSERT_EQ(run_pelk({"encode", dir / "a.wav", dir / "b.wav"}).status, 0);
    ASSERT_EQ(run_pelk({"encode", "--password-file", dir / "pw", dir / "a.wav", "-o", dir / "k.tta"}).status, 0);
    // Keyed, with the MD5 in the tag in front.
    ASSERT_EQ(run_pelk({"encode", "--password-file", dir / "pw", "-T", "TITLE=t", dir / "a.wav", "-o", dir / "kt.tta"})
                  .status,
              0);
    write_file(dir / "swapped.tta", frames_under_other_tag(dir / "a.tta", dir / "b.tta"));
    const std::string mismatch =
        "the decoded audio does not match its MD5: a wrong password, or damage the frames' CRCs did not catch";

    enum Feed { file, pipe, redirected };  // the stream named, on a pipe, or standard input from the file
    const struct {
        std::vector<std::string> args;
        int status;
        const char *message;
        Feed feed = file;
        std::string input = "";  // the file behind "-"
    } cases[] = {
        {{"test", dir / "a.tta"}, 0, "the decoded audio matches its MD5"},
        {{"test", dir / "swapped.tta"}, 1, mismatch.c_str()},
        {{"test", "--no-md5-check", dir / "swapped.tta"}, 0, "OK ("},
        {{"decode", "-f", dir / "swapped.tta", "-o", dir / "out.wav"}, 1, mismatch.c_str()},
        {{"decode", "-f", "--no-md5-check", dir / "swapped.tta", "-o", dir / "out.wav"}, 0, "->"},
        {{"decode", "-f", "--skip", "1", dir / "swapped.tta", "-o", dir / "out.wav"}, 0, "->"},  // an excerpt: no check
        {{"compare", dir / "swapped.tta", dir / "a.wav"}, 1, mismatch.c_str()},
        {{"compare", "--no-md5-check", dir / "swapped.tta", dir / "a.wav"}, 0, "the same"},
        // A keyed stream: checked with its password, its frames alone without it.
        {{"test", dir / "k.tta"}, 0, "with the password, their MD5 is checked too"},
        {{"test", "--password-file", dir / "pw", dir / "k.tta"}, 0, "the decoded audio matches its MD5"},
        {{"test", "--password-file", dir / "wrong", dir / "k.tta"}, 1, mismatch.c_str()},
        {{"decode", "-f", "--password-file", dir / "wrong", dir / "k.tta", "-o", dir / "out.wav"}, 1, mismatch.c_str()},
        {{"decode", "-f", "--password-file", dir / "pw", dir / "k.tta", "-o", dir / "out.wav"}, 0, "->"},
        // From standard input the tags after the frames come last: the MD5
        // there is checked once they are reached (raw PCM out of a pipe is
        // not copied first), as is one in the tag in front.
        {{"test", "-"}, 0, "the decoded audio matches its MD5", pipe, dir / "a.tta"},
        {{"test", "-"}, 1, mismatch.c_str(), pipe, dir / "swapped.tta"},
        {{"test", "--no-md5-check", "-"}, 0, "OK (", pipe, dir / "swapped.tta"},
        {{"decode", "-f", "-", "-o", dir / "out.raw"}, 1, mismatch.c_str(), pipe, dir / "swapped.tta"},
        {{"decode", "-f", "--no-md5-check", "-", "-o", dir / "out.raw"}, 0, "->", pipe, dir / "swapped.tta"},
        {{"decode", "-f", "-", "-o", dir / "out.wav"}, 1, mismatch.c_str(), pipe, dir / "swapped.tta"},
        {{"compare", "-", dir / "a.wav"}, 1, mismatch.c_str(), redirected, dir / "swapped.tta"},
        {{"test", "-"}, 0, "with the password, their MD5 is checked too", pipe, dir / "kt.tta"},
        {{"test", "--password-file", dir / "pw", "-"}, 0, "the decoded audio matches its MD5", pipe, dir / "kt.tta"},
        {{"test", "--password-file", dir / "wrong", "-"}, 1, mismatch.c_str(), pipe, dir / "kt.tta"},
        {{"decode", "-f", "--password-file", dir / "wrong", "-", "-o", dir / "out.raw"}, 1, mismatch.c_str(), pipe,
         dir / "k.tta"},
        {{"decode", "-f", "-", "-o", dir / "out.wav"}, 0, "->", pipe, dir / "a.tta"},
        {{"decode", "-f", "--until", "1", "-", "-o", dir / "out.raw"}, 0, "->", pipe, dir / "swapped.tta"},
    };
    for (const auto &c : cases) {
        std::string label = c.feed == pipe ? "(pipe) " : c.feed == redirected ? "(< file) " : "";
        for (const std::string &a : c.args) label += a.substr(a.find_last_of('/') + 1) + " ";
        const Result r = c.feed == pipe         ? run_piped(dir, c.args, read_file(c.input))
                         : c.feed == redirected ? run_pelk(c.args, {c.input, ""})
                                                : run_pelk(c.args);
        EXPECT_EQ(r.status, c.status) << label << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << label << r.err;
        // Nothing claims a check that was not made, nor warns of tags unread.
        if (c.status == 0) {
            EXPECT_FALSE(contains(r.err, "its tags cannot be read")) << label << r.err;
            const bool claimed = std::string(c.message) == "the decoded audio matches its MD5";
            EXPECT_EQ(contains(r.err, "matches its MD5"), claimed) << label << r.err;
        }
    }
    EXPECT_TRUE(read_audio(dir / "out.wav").samples == audio.samples);
}

}  // namespace
