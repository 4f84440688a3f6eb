// Folders and batches: -r walks a tree with odd names in name order, links
// passed over or followed (a loop passed over), --output-dir mirrors it;
// several files at once give the bytes of one at a time; a stopped batch
// says what it did and leaves no part of a file; several streams joined on
// standard output.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "pelk_test_util.h"

using namespace pelk_test;

namespace {

void write_wav(const std::string &path, unsigned seed, int channels = 2, std::int64_t frames = 9000) {
    ASSERT_TRUE(write_audio(path, make_audio(channels, 8000, frames, 16, seed), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
}

// The files below a folder, as paths relative to it, in sorted order.
std::vector<std::string> files_below(const std::string &root, const std::string &below = "") {
    std::vector<std::string> out;
    const std::string here = below.empty() ? root : root + "/" + below;
    DIR *d = opendir(here.c_str());
    if (!d) return out;
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string rel = below.empty() ? name : below + "/" + name;
        struct stat st {};
        lstat((root + "/" + rel).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            for (const std::string &f : files_below(root, rel)) out.push_back(f);
        } else {
            out.push_back(rel);
        }
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// The names in "file k of N: NAME -> " lines, in the order printed.
std::vector<std::string> batch_lines(const std::string &err) {
    std::vector<std::string> out;
    for (std::size_t at = err.find("file "); at != std::string::npos; at = err.find("\nfile ", at + 1)) {
        if (err[at] == '\n') ++at;
        const std::size_t end = err.find(" -> ", at);
        if (end == std::string::npos) break;
        out.push_back(err.substr(at, end - at));
    }
    return out;
}

// A tree with names a shell or a parser trips on, a file of another kind, a
// link to a file and a link back up (a loop).
void make_tree(const std::string &root) {
    for (const char *folder : {"", "/sub dir", "/sub dir/\xc3\xbc", "/-lead"}) mkdir((root + folder).c_str(), 0755);
    write_wav(root + "/z.wav", 1);
    write_wav(root + "/sub dir/b c.wav", 2);
    write_wav(root + "/sub dir/\xc3\xbc/\xc3\xa9t\xc3\xa9.WAV", 3);
    write_wav(root + "/-lead/-d.wav", 4);
    write_file(root + "/notes.txt", {'h', 'i'});
    ASSERT_EQ(symlink("..", (root + "/sub dir/up").c_str()), 0);
    ASSERT_EQ(symlink("../z.wav", (root + "/-lead/link.wav").c_str()), 0);
}

TEST(Folders, RecursiveTreeMirroredInNameOrder) {
    ScratchDir dir;
    const std::string tree = dir / "tree";
    make_tree(tree);

    const Result plain = run_pelk({"encode", tree, "-o", dir / "x.tta"});
    EXPECT_EQ(plain.status, 1) << plain.err;
    EXPECT_TRUE(contains(plain.err, tree + ": is a folder; -r/--recursive")) << plain.err;

    const Result r = run_pelk({"encode", "-r", tree, "--output-dir", dir / "out/new"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files_below(dir / "out/new"),
              (std::vector<std::string>{"-lead/-d.tta", "sub dir/b c.tta", "sub dir/\xc3\xbc/\xc3\xa9t\xc3\xa9.tta",
                                        "z.tta"}));
    EXPECT_EQ(batch_lines(r.err), (std::vector<std::string>{"file 1 of 4: " + tree + "/-lead/-d.wav",
                                                            "file 2 of 4: " + tree + "/sub dir/b c.wav",
                                                            "file 3 of 4: " + tree + "/sub dir/\xc3\xbc/\xc3\xa9t\xc3\xa9.WAV",
                                                            "file 4 of 4: " + tree + "/z.wav"}))
        << r.err;
    EXPECT_TRUE(contains(r.err, "2 symbolic links in the folders not followed")) << r.err;
    EXPECT_TRUE(contains(r.err, "4 files: 4 encoded")) << r.err;

    // Followed: the loop is passed over, and the file the link leads to is
    // done once, under its own name (met after the link).
    const Result followed = run_pelk({"encode", "-r", "--follow-symlinks", tree, "--output-dir", dir / "followed"});
    ASSERT_EQ(followed.status, 0) << followed.err;
    EXPECT_EQ(files_below(dir / "followed"), files_below(dir / "out/new"));
    EXPECT_TRUE(contains(followed.err, tree + "/-lead/link.wav: the same file as " + tree + "/z.wav; done once"))
        << followed.err;
    EXPECT_TRUE(contains(followed.err, tree + "/sub dir/up: warning: passed over: it leads back")) << followed.err;

    // Beside the inputs without --output-dir; decode mirrors back.
    const Result beside = run_pelk({"encode", "-r", "-q", tree + "/sub dir"});
    ASSERT_EQ(beside.status, 0) << beside.err;
    EXPECT_TRUE(exists(tree + "/sub dir/b c.tta"));
    const Result back = run_pelk({"decode", "-r", "-q", dir / "out", "--output-dir", dir / "back"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(read_audio(dir / "back/new/sub dir/\xc3\xbc/\xc3\xa9t\xc3\xa9.wav").samples ==
                read_audio(tree + "/sub dir/\xc3\xbc/\xc3\xa9t\xc3\xa9.WAV").samples);
    // A folder with nothing to take is named, and is no failure.
    mkdir((dir / "empty").c_str(), 0755);
    const Result empty = run_pelk({"decode", "-r", dir / "empty"});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_TRUE(contains(empty.err, dir / "empty: warning: holds no file to take")) << empty.err;
    // test and info walk too.
    const Result tested = run_pelk({"test", "-r", dir / "out"});
    EXPECT_EQ(tested.status, 0) << tested.err;
    EXPECT_TRUE(contains(tested.err, "4 files: 4 intact")) << tested.err;
}

TEST(Folders, ThreadsChangeNoByteAndNoLineOrder) {
    ScratchDir dir;
    mkdir((dir / "in").c_str(), 0755);
    for (unsigned i = 0; i < 6; ++i) write_wav(dir / ("in/t" + std::to_string(i) + ".wav"), i + 1, 2, 40000 + 3000 * i);
    write_file(dir / "in/t9.wav", {'n', 'o'});  // one fails, in its place
    std::vector<std::string> lines;
    for (const char *jobs : {"1", "3", "8"}) {
        const std::string out = dir / (std::string("j") + jobs);
        const Result r = run_pelk({"-j", jobs, "encode", "-r", dir / "in", "--output-dir", out});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(contains(r.err, "7 files: 6 encoded, 1 failed (" + dir / "in/t9.wav" + ")")) << r.err;
        const std::vector<std::string> order = batch_lines(r.err);
        if (lines.empty()) lines = order;
        EXPECT_EQ(order, lines) << "-j " << jobs;
        EXPECT_LT(r.err.find("file 6 of 7"), r.err.find(dir / "in/t9.wav: cannot be read")) << r.err;
        for (unsigned i = 0; i < 6; ++i) {
            const std::string name = "/t" + std::to_string(i) + ".tta";
            EXPECT_TRUE(read_file(out + name) == read_file(dir / "j1" + name)) << "-j " << jobs << name;
        }
    }
    EXPECT_EQ(lines.size(), 6u);
}

// The child's pid, started with its standard error in err_path.
pid_t start_pelk(const std::vector<std::string> &args, const std::string &err_path) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        std::vector<char *> argv{const_cast<char *>(PELK_EXE)};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        signal(SIGTERM, SIG_DFL);
        execv(PELK_EXE, argv.data());
        _exit(127);
    }
    return pid;
}

// A 16-bit stereo WAV header for frames sample frames at 8000 Hz.
std::vector<std::uint8_t> wav_header(std::uint32_t frames) {
    const std::uint32_t data = frames * 4;
    std::vector<std::uint8_t> h;
    const auto text = [&](const char *t) { h.insert(h.end(), t, t + 4); };
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) h.push_back(std::uint8_t(v >> (8 * i)));
    };
    const auto u16 = [&](std::uint16_t v) {
        h.push_back(std::uint8_t(v));
        h.push_back(std::uint8_t(v >> 8));
    };
    text("RIFF");
    u32(36 + data);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(8000);
    u32(32000);
    u16(4);
    u16(16);
    text("data");
    u32(data);
    return h;
}

TEST(Folders, StoppedBatchSaysWhatItDidAndLeavesNoPart) {
    ScratchDir dir, logs;
    write_wav(dir / "a.wav", 1);
    ASSERT_EQ(mkfifo((dir / "b.wav").c_str(), 0644), 0);  // pelk waits on it while the signal comes
    write_wav(dir / "c.wav", 3);
    const pid_t pid = start_pelk({"-j", "1", "encode", "--no-foreign-chunks", dir / "a.wav", dir / "b.wav",
                                  dir / "c.wav"},
                                 logs / "err");
    ASSERT_GT(pid, 0);
    signal(SIGPIPE, SIG_IGN);
    const int fifo = open((dir / "b.wav").c_str(), O_WRONLY);  // pelk is on b.wav, a.wav done
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    // Then audio enough for pelk to come to its next frame and see the stop.
    const std::uint32_t frames = 200000;
    std::vector<std::uint8_t> bytes = wav_header(frames);
    bytes.resize(bytes.size() + frames * 4, 0x11);
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(fifo, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;  // pelk stopped reading
        at += std::size_t(n);
    }
    close(fifo);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    const std::vector<std::uint8_t> err_bytes = read_file(logs / "err");
    const std::string err(err_bytes.begin(), err_bytes.end());
    EXPECT_TRUE(contains(err, "file 1 of 3: " + dir / "a.wav -> ")) << err;
    EXPECT_TRUE(contains(err, "pelk: interrupted: 1 of 3 files encoded; stopped, nothing of them kept: " + dir / "b.wav" +
                                  "; not started: 1 (" + dir / "c.wav" + ")"))
        << err;
    std::vector<std::string> left = dir.entries();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.tta", "a.wav", "b.wav", "c.wav"}));
}

TEST(Folders, SeveralStreamsJoinedOnStandardOutput) {
    ScratchDir dir;
    write_wav(dir / "a.wav", 1, 2, 9000);
    write_wav(dir / "b.wav", 2, 2, 5000);
    write_wav(dir / "m.wav", 3, 1, 5000);
    ASSERT_EQ(run_pelk({"encode", "-q", dir / "a.wav", dir / "b.wav", dir / "m.wav"}).status, 0);
    Audio joined = read_audio(dir / "a.wav");
    const Audio b = read_audio(dir / "b.wav");
    joined.samples.insert(joined.samples.end(), b.samples.begin(), b.samples.end());

    struct Row {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::string says;
        bool writes;
    };
    const Row rows[] = {
        {"-c joins", {"decode", "-c", "A", "B"}, 0, "file 2 of 2: " + dir / "b.tta -> standard output", true},
        {"-o - joins, as FLAC", {"decode", "-o", "-", "--format", "flac", "A", "B"}, 0, "-> standard output", true},
        {"formats differ", {"decode", "-c", "A", "M"}, 1,
         "1 ch, 16 bit, 8000 Hz, unlike the 2 ch, 16 bit, 8000 Hz of", false},
        {"a range is for one input", {"decode", "-c", "--skip", "1", "A", "B"}, 2, "--skip and --until take one input",
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args;
        for (const std::string &a : row.args)
            args.push_back(a == "A" ? dir / "a.tta" : a == "B" ? dir / "b.tta" : a == "M" ? dir / "m.tta" : a);
        const std::string out = dir / "joined.out";
        const Result r = run_pelk(args, {"", out});
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_TRUE(contains(r.err, row.says)) << r.err;
        if (row.writes) {
            const Audio got = read_audio(out);
            EXPECT_EQ(got.channels, 2);
            EXPECT_TRUE(got.samples == joined.samples);
        } else {
            EXPECT_TRUE(read_file(out).empty());
        }
    }
}

}  // namespace
