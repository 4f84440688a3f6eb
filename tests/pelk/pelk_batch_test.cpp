// Batch work: --delete-input only after a checked success (the input stays
// after any failure), --files-from and --files0-from lists, and the closing
// line that names the files that failed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "pelk_test_util.h"

using namespace pelk_test;

namespace {

void write_wav(const std::string &path, unsigned seed = 1) {
    ASSERT_TRUE(write_audio(path, make_audio(2, 8000, 9000, 16, seed), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
}

TEST(DeleteInput, EncodeOnlyAfterAVerifiedSuccess) {
    ScratchDir dir;
    write_wav(dir / "a.wav");
    write_wav(dir / "b.wav", 2);
    write_file(dir / "junk.wav", {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
    write_wav(dir / "kept.wav", 3);
    write_file(dir / "kept.tta", {'o', 'l', 'd'});  // exists: refused without -f
    const Audio a = read_audio(dir / "a.wav");

    const Result r = run_pelk({"encode", "--delete-input", dir / "a.wav", dir / "junk.wav", dir / "kept.wav",
                               dir / "b.wav"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "verified")) << r.err;  // --delete-input verifies
    EXPECT_TRUE(contains(r.err, dir / "a.wav: deleted")) << r.err;
    EXPECT_FALSE(exists(dir / "a.wav"));
    EXPECT_FALSE(exists(dir / "b.wav"));
    EXPECT_TRUE(exists(dir / "junk.wav"));
    EXPECT_TRUE(exists(dir / "kept.wav"));
    EXPECT_EQ(read_file(dir / "kept.tta").size(), 3u);
    EXPECT_TRUE(contains(r.err, "4 files: 2 encoded, 2 failed (" + dir / "junk.wav" + ", " + dir / "kept.wav" + ")"))
        << r.err;

    // The stream that replaced it decodes to its samples.
    ASSERT_EQ(run_pelk({"decode", dir / "a.tta"}).status, 0);
    EXPECT_TRUE(read_audio(dir / "a.wav").samples == a.samples);

    // An output that is no file keeps the input.
    write_wav(dir / "c.wav");
    const Result piped = run_pelk({"encode", "--delete-input", dir / "c.wav", "-o", "-"}, {"", "/dev/null"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(contains(piped.err, "kept: the output is no file")) << piped.err;
    EXPECT_TRUE(exists(dir / "c.wav"));
}

TEST(DeleteInput, DecodeOnlyAfterACleanWholeDecode) {
    ScratchDir dir;
    write_wav(dir / "a.wav");
    write_wav(dir / "b.wav", 2);
    ASSERT_EQ(run_pelk({"encode", dir / "a.wav", dir / "b.wav"}).status, 0);
    std::vector<std::uint8_t> bad = read_file(dir / "b.tta");
    bad[bad.size() - 200] ^= 0x10;
    write_file(dir / "b.tta", bad);
    mkdir((dir / "out").c_str(), 0755);

    const Result r = run_pelk({"decode", "--delete-input", "--output-dir", dir / "out", dir / "a.tta", dir / "b.tta"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(exists(dir / "a.tta"));
    EXPECT_TRUE(exists(dir / "b.tta"));  // damaged: its output has silenced gaps
    EXPECT_TRUE(exists(dir / "out/b.wav"));
    EXPECT_TRUE(read_audio(dir / "out/a.wav").samples == read_audio(dir / "a.wav").samples);
    EXPECT_TRUE(contains(r.err, "2 files: 1 decoded, 1 failed (" + dir / "b.tta" + ")")) << r.err;

    // Raw PCM alone does not say what it holds: the stream stays.
    write_wav(dir / "r.wav");
    ASSERT_EQ(run_pelk({"encode", dir / "r.wav", "-o", dir / "r.tta"}).status, 0);
    const Result raw = run_pelk({"decode", "--delete-input", "--raw", dir / "r.tta"});
    EXPECT_EQ(raw.status, 0) << raw.err;
    EXPECT_TRUE(contains(raw.err, "kept: raw PCM does not record the channels, bits and rate")) << raw.err;
    EXPECT_TRUE(exists(dir / "r.tta"));
    // Nor is a stream whose tags the output cannot all hold (WAV has no place for a picture).
    write_file(dir / "cover.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0});
    ASSERT_EQ(run_pelk({"encode", "-T", "ARTIST=me", "--picture", dir / "cover.png", dir / "r.wav", "-o", dir / "t.tta"})
                  .status,
              0);
    const Result tag = run_pelk({"decode", "--delete-input", dir / "t.tta"});
    EXPECT_EQ(tag.status, 0) << tag.err;
    EXPECT_TRUE(contains(tag.err, "kept: some of its tags are not carried into " + dir / "t.wav")) << tag.err;
    EXPECT_TRUE(exists(dir / "t.tta"));
    // Tags that fit go with the output, and the stream goes.
    ASSERT_EQ(run_pelk({"encode", "-T", "ARTIST=me", dir / "r.wav", "-o", dir / "u.tta"}).status, 0);
    EXPECT_EQ(run_pelk({"decode", "--delete-input", dir / "u.tta"}).status, 0);
    EXPECT_FALSE(exists(dir / "u.tta"));

    // An excerpt is refused before any work (a password is taken: the
    // audio's MD5 tells a wrong one, see pelk_delete_input_test).
    for (const std::vector<std::string> &extra : {std::vector<std::string>{"--until", "1"}, {"--skip", "1"}}) {
        std::vector<std::string> args{"decode", "--delete-input", "-f", dir / "b.tta"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Result refused = run_pelk(args);
        EXPECT_EQ(refused.status, 2) << extra[0] << ": " << refused.err;
        EXPECT_TRUE(exists(dir / "b.tta"));
    }
}

TEST(FilesFrom, ListsFromAFileAndFromStandardInput) {
    ScratchDir dir;
    write_wav(dir / "a b.wav");
    write_wav(dir / "c.wav", 2);
    write_wav(dir / "d.wav", 3);
    // A name with a space, a carriage return, blank lines.
    const std::string list = dir / "a b.wav" + "\r\n\n" + dir / "c.wav" + "\n";
    write_file(dir / "list", std::vector<std::uint8_t>(list.begin(), list.end()));
    const Result r = run_pelk({"encode", dir / "d.wav", "--files-from", dir / "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "3 files: 3 encoded")) << r.err;
    for (const char *name : {"a b.tta", "c.tta", "d.tta"}) EXPECT_TRUE(exists(dir / name)) << name;

    const std::string streams = dir / "a b.tta" + "\n" + dir / "c.tta";  // no newline at the end
    write_file(dir / "streams", std::vector<std::uint8_t>(streams.begin(), streams.end()));
    const Result tested = run_pelk({"test", "--files-from", "-"}, {dir / "streams", ""});
    EXPECT_EQ(tested.status, 0) << tested.err;
    EXPECT_TRUE(contains(tested.err, "2 files: 2 intact")) << tested.err;
    const Result info = run_pelk({"info", "--files-from", "-"}, {dir / "streams", ""});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(contains(info.out, dir / "c.tta:")) << info.out;

    const struct {
        std::vector<std::string> args;
        std::string in;
        int status;
        std::string message;
    } cases[] = {
        {{"test", "--files-from", dir / "none"}, "", 2, "--files-from " + dir / "none" + ": cannot open: No such file"},
        {{"test", "--files-from", dir.path()}, "", 2, "is a folder, not a list of files"},
        {{"test", "--files-from", "-", "-"}, dir / "streams", 2, "standard input holds the list of files"},
        {{"test", "--files-from", "-"}, dir / "dash", 2, "standard input holds the list of files"},
        {{"test", "--files-from", "-"}, "", 0, "standard input: warning: names no files; nothing to do"},
        {{"test"}, "", 2, "no FILE given (name the files, or give --files-from LIST)"},
    };
    write_file(dir / "dash", {'-', '\n'});
    for (const auto &c : cases) {
        const Result e = run_pelk(c.args, {c.in, ""});
        EXPECT_EQ(e.status, c.status) << e.err;
        EXPECT_TRUE(contains(e.err, c.message)) << e.err;
    }
}

// A name with a new line, crafted inside a searched tree so that a list of
// lines reads it as two names, the second one a file outside the tree:
// --files0-from takes it as the one name it is (find -print0), while
// --files-from splits it, as its help says.
TEST(FilesFrom, NamesWithANewLineNeedTheNulForm) {
    ScratchDir dir;
    const std::string outside = dir / "keep/keep.wav";
    const std::string crafted_folder = dir / "tree/x\n" + dir / "keep";
    ASSERT_EQ(std::system(("mkdir -p '" + dir / "keep" + "' '" + crafted_folder + "'").c_str()), 0);
    const std::string crafted = crafted_folder + "/keep.wav";
    write_wav(outside);
    write_wav(crafted, 2);
    write_wav(dir / "tree/plain.wav", 3);

    const std::string nul_list = crafted + '\0' + dir / "tree/plain.wav";  // the last name unended
    write_file(dir / "list0", std::vector<std::uint8_t>(nul_list.begin(), nul_list.end()));
    const Result r = run_pelk({"encode", "-q", "--delete-input", "--files0-from", "-"}, {dir / "list0", ""});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists(crafted_folder + "/keep.tta"));
    EXPECT_FALSE(exists(crafted));
    EXPECT_TRUE(exists(dir / "tree/plain.tta"));
    EXPECT_TRUE(exists(outside));
    EXPECT_FALSE(exists(dir / "keep/keep.tta"));

    // The same name in a list of lines: "tree/x" and the file outside.
    write_wav(crafted, 2);
    const std::string lines = crafted + "\n";
    write_file(dir / "lines", std::vector<std::uint8_t>(lines.begin(), lines.end()));
    const Result split = run_pelk({"test", "--files-from", dir / "lines"});
    EXPECT_EQ(split.status, 1) << split.err;
    EXPECT_TRUE(contains(split.err, "2 files: ")) << split.err;
    EXPECT_TRUE(contains(split.err, dir / "tree/x: ")) << split.err;

    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"test", "--files0-from", dir / "none"}, 2, "--files0-from " + dir / "none" + ": cannot open: No such file"},
        {{"test", "--files0-from", dir / "list0", "--files-from", dir / "lines"}, 2, "cannot be used together"},
        {{"test", "--files0-from", "-", "-"}, 2, "standard input holds the list of files (--files0-from -)"},
    };
    for (const auto &c : cases) {
        const Result e = run_pelk(c.args, {dir / "list0", ""});
        EXPECT_EQ(e.status, c.status) << e.err;
        EXPECT_TRUE(contains(e.err, c.message)) << e.err;
    }
}

// The closing line names every failure, up to ten, then counts the rest.
TEST(Summary, NamesTheFailures) {
    ScratchDir dir;
    std::vector<std::string> args{"test"};
    for (int i = 0; i < 12; ++i) args.push_back(dir / ("missing" + std::to_string(i) + ".tta"));
    write_wav(dir / "a.wav");
    ASSERT_EQ(run_pelk({"encode", dir / "a.wav"}).status, 0);
    args.push_back(dir / "a.tta");
    const Result r = run_pelk(args);
    EXPECT_EQ(r.status, 1);
    std::string named;
    for (int i = 0; i < 10; ++i) named += (i ? ", " : "") + dir / ("missing" + std::to_string(i) + ".tta");
    EXPECT_TRUE(contains(r.err, "13 files: 1 intact, 12 failed (" + named + " and 2 more)")) << r.err;
}

}  // namespace
