// pelk and the files around it: what an output guarantees when the disk,
// the system or the user gets in the way (failing sync and close, no
// unnamed files, a byte changed on its way to the disk, file-size limits,
// kills, left-over temporary files, inherited ignored signals), the
// attributes an output gets (pelk tag's rewrite and links too), outputs that
// are no files, names that would steer the terminal, and password files
// that are no passwords.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "hostile_support.h"
#include "scratch_files.h"

namespace {

using namespace hostile;

void write_text(const std::string &path, const std::string &text) { write_file(path, bytes(text.begin(), text.end())); }

bytes read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Stereo 16-bit 44.1 kHz WAV of tones and a little noise.
bytes wav_file(double seconds) {
    const std::uint32_t frames = static_cast<std::uint32_t>(seconds * 44100);
    bytes pcm;
    std::uint32_t lcg = 1;
    for (std::uint32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            lcg = lcg * 1664525u + 1013904223u;
            const double v = 9000 * std::sin(i * (0.03 + 0.01 * c)) + 3000 * std::sin(i * 0.0071) + double(lcg >> 24) - 128;
            put_le(pcm, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)), 2);
        }
    }
    bytes w = {'R', 'I', 'F', 'F'};
    put_le(w, 36 + pcm.size(), 4);
    for (char c : std::string("WAVEfmt ")) w.push_back(static_cast<std::uint8_t>(c));
    put_le(w, 16, 4);
    put_le(w, 1, 2);
    put_le(w, 2, 2);
    put_le(w, 44100, 4);
    put_le(w, 44100 * 4, 4);
    put_le(w, 4, 2);
    put_le(w, 16, 2);
    for (char c : std::string("data")) w.push_back(static_cast<std::uint8_t>(c));
    put_le(w, pcm.size(), 4);
    return cat(w, pcm);
}

// How a pelk run is started.
struct launch {
    std::string program = PELK_EXE;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    long file_limit = -1;      // RLIMIT_FSIZE in bytes, -1 for none
    std::vector<int> ignored;  // signals inherited as ignored
    std::string stdin_path = "/dev/null";
    std::string stdout_path = "/dev/null";
    mode_t mask = 022;
};

struct outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string err;
};

pid_t start(const launch &how, const std::string &err_path) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(how.stdin_path.c_str(), O_RDONLY);
        const int out = open(how.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const auto &v : how.env) setenv(v.first.c_str(), v.second.c_str(), 1);
        for (int sig : how.ignored) signal(sig, SIG_IGN);
        if (how.file_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(how.file_limit), static_cast<rlim_t>(how.file_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        umask(how.mask);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(how.program.c_str()));
        for (const std::string &a : how.args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(how.program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

std::string read_text(const std::string &path) {
    const bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

outcome run(const launch &how) {
    char err_path[] = "/tmp/pelk-files-err-XXXXXX";
    close(mkstemp(err_path));
    outcome r;
    r.status = wait_status(start(how, err_path));
    r.err = read_text(err_path);
    unlink(err_path);
    return r;
}

outcome run(const std::vector<std::string> &args) {
    launch how;
    how.args = args;
    return run(how);
}

// Whether process pid has a file in folder open (the output it writes,
// named or not).
bool has_open_in(pid_t pid, const std::string &folder) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR *d = opendir(fds.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent *e = readdir(d)) {
        char target[4096];
        const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (std::string(target).compare(0, folder.size() + 1, folder + "/") == 0) found = true;
    }
    closedir(d);
    return found;
}

bool wait_until(const std::function<bool()> &done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A pelk run that reads its input from a named pipe fed by the test, so
// that the test decides when it is half-way.
class piped_run {
public:
    piped_run(launch how, const std::string &fifo) : fifo_(fifo) {
        mkfifo(fifo.c_str(), 0600);
        how.stdin_path = fifo;
        char name[] = "/tmp/pelk-files-err-XXXXXX";
        close(mkstemp(name));
        err_path_ = name;
        pid = start(how, err_path_);
        fd_ = open(fifo.c_str(), O_WRONLY);
    }
    ~piped_run() {
        if (fd_ >= 0) close(fd_);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        unlink(err_path_.c_str());
    }
    void feed(const bytes &data, std::size_t from, std::size_t to) {
        for (std::size_t at = from; at < to;) {
            const ssize_t n = write(fd_, data.data() + at, to - at);
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    }
    outcome finish() {
        close(fd_);
        fd_ = -1;
        outcome r;
        r.status = wait_status(pid);
        pid = -1;
        r.err = read_text(err_path_);
        return r;
    }
    pid_t pid = -1;

private:
    std::string fifo_, err_path_;
    int fd_ = -1;
};

struct fixture_files {
    scratch in, out;
    bytes wav = wav_file(3.0);
    fixture_files() {
        write_file(in / "in.wav", wav);
        run({"encode", "-q", in / "in.wav", "-o", in / "in.tta"});
    }
};

// The tags a file holds, as pelk tag lists them.
std::string listed_tags(const std::string &file) {
    scratch dir;
    launch how;
    how.args = {"tag", file};
    how.stdout_path = dir / "listed";
    run(how);
    return read_text(dir / "listed");
}

// ---------------------------------------------------------------- the output's guarantees

// The environment of a run with the preloaded faults (a list such as
// "fsync,tmpfile") for files in folder, marking what was taken in mark.
std::vector<std::pair<std::string, std::string>> fault_env(const std::string &faults, const std::string &folder,
                                                           const std::string &mark) {
    return {{"LD_PRELOAD", PELK_FAULTS_LIB},
            {"PELK_FAULT", faults},
            {"PELK_FAULT_DIR", folder},
            {"PELK_FAULT_MARK", mark},
            {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
}

// Whether the preloaded faults take effect in pelk runs here, decided once
// from a call every run makes; where they do not, each test that needs them
// is skipped as a whole (a row whose fault is not reached is a failure).
bool faults_take_effect() {
    static const bool effect = [] {
        scratch dir;
        launch how;
        how.args = {"info", "/dev/null"};  // opens its input
        how.env = fault_env("", dir.path, dir / "mark");
        run(how);
        return contains(read_text(dir / "mark"), "loaded");
    }();
    return effect;
}

// A failing sync or close, a file-size limit, or an input that ends early,
// with the output named or unnamed while written: the existing target is
// untouched (even with -f), no temporary file is left, and the message names
// the file that failed.
TEST(PelkFiles, FailuresLeaveTheTargetAndNoTemporary) {
    if (!faults_take_effect()) GTEST_SKIP() << "the preloaded faults do not take effect in this build";
    struct failure {
        const char *name;
        const char *fault;  // for the preloaded library
        long file_limit;
        bool cut_input;
        const char *command;
        const char *message;
    };
    const failure failures[] = {
        {"fsync fails", "fsync", -1, false, "encode", "out.tta: Input/output error"},
        {"close fails", "close", -1, false, "encode", "out.tta: Input/output error"},
        {"fsync fails in decode", "fsync", -1, false, "decode", "out.wav: Input/output error"},
        {"file-size limit", "", 65536, false, "encode", "cannot write " },
        {"file-size limit in decode", "", 65536, false, "decode", "cannot write "},
        {"input ends early", "", -1, true, "encode", "ends after"},
    };
    fixture_files files;
    bytes cut(files.wav.begin(), files.wav.end() - 40000);
    write_file(files.in / "cut.wav", cut);
    for (const failure &f : failures) {
        for (const bool named : {false, true}) {
            const std::string label = std::string(f.name) + (named ? ", named temporary" : ", unnamed temporary");
            const bool encode = std::string(f.command) == "encode";
            const std::string target = files.out / (encode ? "out.tta" : "out.wav");
            const std::string mark = files.in / "mark";
            unlink(mark.c_str());
            for (const bool replacing : {true, false}) {
                if (replacing) write_text(target, "mine");
                launch how;
                const std::string input = files.in / (f.cut_input ? "cut.wav" : encode ? "in.wav" : "in.tta");
                how.args = {f.command, "-f", input, "-o", target};
                how.file_limit = f.file_limit;
                const std::string faults = std::string(f.fault) + (named ? ",tmpfile" : "");
                how.env = fault_env(faults, files.out.path, mark);
                const outcome r = run(how);
                const std::string taken = read_text(mark);
                unlink(mark.c_str());
                EXPECT_TRUE(contains(taken, f.fault)) << label << ": the fault was not reached";
                if (named && !f.cut_input) {  // a cut input is refused before the output opens
                    EXPECT_TRUE(contains(taken, "tmpfile")) << label << ": no unnamed file was tried";
                }
                EXPECT_EQ(r.status, 1) << label << ": " << r.err;
                EXPECT_TRUE(contains(r.err, f.message)) << label << ": " << r.err;
                if (f.file_limit > 0) {
                    EXPECT_TRUE(contains(r.err, "File too large (the limit on file size")) << label << ": " << r.err;
                    EXPECT_TRUE(contains(r.err, target)) << label << ": " << r.err;
                }
                const std::vector<std::string> expected =
                    replacing ? std::vector<std::string>{encode ? "out.tta" : "out.wav"} : std::vector<std::string>{};
                EXPECT_EQ(files.out.entries(), expected) << label << (replacing ? ", replacing" : ", new");
                if (replacing) {
                    EXPECT_EQ(read_text(target), "mine") << label;
                }
                unlink(target.c_str());
            }
        }
    }
}

// Without unnamed files (a file system without O_TMPFILE, such as vfat):
// every kind of output and both spools of $TMPDIR (standard output built in
// a temporary file, a pipe copied for libsndfile or for a WAV read to its
// end) work, and leave nothing behind but the output.
TEST(PelkFiles, WithoutUnnamedFilesEveryOutputLeavesNothingElse) {
    if (!faults_take_effect()) GTEST_SKIP() << "the preloaded faults do not take effect in this build";
    fixture_files files;
    ASSERT_EQ(run({"decode", "-q", files.in / "in.tta", "-o", files.in / "in.caf"}).status, 0);
    const std::string tmp = files.in / "tmp", to_stdout = files.in / "stdout";
    mkdir(tmp.c_str(), 0700);
    struct output_case {
        const char *name;
        std::vector<std::string> args;
        const char *piped;   // the input fed through a pipe, or nullptr
        const char *output;  // its name in the output folder; nullptr: standard output
    };
    const std::string out = files.out.path + "/";
    const output_case cases[] = {
        {"encode to a file", {"encode", files.in / "in.wav", "-o", out + "x.tta"}, nullptr, "x.tta"},
        {"decode to a file", {"decode", files.in / "in.tta", "-o", out + "x.wav"}, nullptr, "x.wav"},
        {"tag rewrites a file", {"tag", out + "x.tta", "-T", "TITLE=t"}, nullptr, "x.tta"},
        {"encode to standard output", {"encode", files.in / "in.wav", "-o", "-"}, nullptr, nullptr},
        {"decode to standard output", {"decode", "--format", "w64", files.in / "in.tta", "-o", "-"}, nullptr, nullptr},
        {"a pipe for libsndfile", {"encode", "-", "-o", out + "caf.tta"}, "in.caf", "caf.tta"},
        {"a WAV pipe read to its end", {"encode", "--ignore-length", "-", "-o", out + "whole.tta"}, "in.wav", "whole.tta"},
    };
    std::vector<std::string> made;
    for (const output_case &c : cases) {
        launch how;
        how.args = c.args;
        how.stdout_path = to_stdout;
        const std::string mark = files.in / "mark";
        unlink(mark.c_str());
        how.env = fault_env("tmpfile", files.out.path, mark);
        how.env.emplace_back("TMPDIR", tmp);
        outcome r;
        if (c.piped) {
            const bytes input = read_file(files.in / c.piped);
            piped_run pelk(how, files.in / "fifo");
            pelk.feed(input, 0, input.size());
            r = pelk.finish();
            unlink((files.in / "fifo").c_str());
        } else {
            r = run(how);
        }
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_TRUE(contains(read_text(mark), "tmpfile")) << c.name << ": no unnamed file was tried";
        const std::string result = c.output ? out + c.output : to_stdout;
        if (std::string(c.args[0]) == "tag") {
            EXPECT_EQ(listed_tags(result), "TITLE=t\n") << c.name;
        } else {
            const outcome same = run({"compare", result, files.in / "in.wav"});
            EXPECT_EQ(same.status, 0) << c.name << ": " << same.err;
        }
        if (c.output && std::find(made.begin(), made.end(), c.output) == made.end()) made.push_back(c.output);
        std::sort(made.begin(), made.end());
        EXPECT_EQ(files.out.entries(), made) << c.name;
        const std::vector<std::string> left = [&] {
            std::vector<std::string> names;
            if (DIR *d = opendir(tmp.c_str())) {
                while (dirent *e = readdir(d))
                    if (e->d_name[0] != '.') names.push_back(e->d_name);
                closedir(d);
            }
            return names;
        }();
        EXPECT_TRUE(left.empty()) << c.name << ": " << left.size() << " files left in $TMPDIR, " << left[0];
    }
}

// A byte of a frame changed on its way to the disk while pelk tag rewrites
// a file: the comparison with the original's frames catches it (before the
// CRCs would), and the file is left as it was.
TEST(PelkFiles, TagRefusesARewriteWhoseFramesChanged) {
    if (!faults_take_effect()) GTEST_SKIP() << "the preloaded faults do not take effect in this build";
    fixture_files files;
    const std::string stream = files.out / "song.tta", mark = files.in / "mark";
    const bytes original = read_file(files.in / "in.tta");
    write_file(stream, original);
    for (const bool named : {false, true}) {
        launch how;
        how.args = {"tag", stream, "-T", "TITLE=changed"};
        how.env = fault_env(named ? "flip,tmpfile" : "flip", files.out.path, mark);
        how.env.emplace_back("PELK_FAULT_AT", std::to_string(original.size() / 2));
        unlink(mark.c_str());
        const outcome r = run(how);
        EXPECT_TRUE(contains(read_text(mark), "flip")) << "the fault was not reached";
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(contains(r.err, "song.tta: the rewritten stream's frames do not match; the file was left as it was"))
            << r.err;
        EXPECT_EQ(read_file(stream), original);
        EXPECT_EQ(files.out.entries(), std::vector<std::string>{"song.tta"});
    }
}

// A 64 KiB file system mounted for the test (where the test may mount one).
class small_disk {
public:
    explicit small_disk(const std::string &at) : path(at) {
        mkdir(at.c_str(), 0700);
        mounted = mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~small_disk() {
        if (mounted) umount(path.c_str());
    }
    std::string path;
    bool mounted = false;
};

// A full disk: the message names the file, an existing one is untouched and
// nothing else is left on the disk; the example host does the same.
TEST(PelkFiles, FullDiskLeavesTheTarget) {
    fixture_files files;
    small_disk disk(files.out / "disk");
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a small file system here";
    std::vector<launch> runs(2);
    runs[0].args = {"encode", "-f", files.in / "in.wav", "-o", disk.path + "/out.tta"};
    runs[1].args = {"decode", "-f", files.in / "in.tta", "-o", disk.path + "/out.wav"};
#ifdef PELK_HOST_EXE
    runs.emplace_back();
    runs.back().program = PELK_HOST_EXE;
    runs.back().args = {files.in / "in.tta", disk.path + "/out.wav"};
#endif
    for (launch &how : runs) {
        const std::string target = how.args.back();
        for (const bool replacing : {true, false}) {
            if (replacing) write_text(target, "mine");
            const outcome r = run(how);
            const std::string label = how.args[0] + (replacing ? ", replacing" : ", new");
            EXPECT_EQ(r.status, 1) << label << ": " << r.err;
            EXPECT_TRUE(contains(r.err, target)) << label << ": " << r.err;
            EXPECT_TRUE(contains(r.err, "No space left on device")) << label << ": " << r.err;
            std::vector<std::string> left;
            if (DIR *d = opendir(disk.path.c_str())) {
                while (dirent *e = readdir(d))
                    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") left.push_back(e->d_name);
                closedir(d);
            }
            if (replacing) {
                EXPECT_EQ(left, std::vector<std::string>{target.substr(target.find_last_of('/') + 1)}) << label;
                EXPECT_EQ(read_text(target), "mine") << label;
            } else {
                EXPECT_TRUE(left.empty()) << label << ": " << left.size() << " files left";
            }
            unlink(target.c_str());
        }
    }
}

// Standard output from encode goes through a temporary file; when that
// cannot be written, the message names it, not standard output.
TEST(PelkFiles, SpoolFailureNamesTheTemporaryFile) {
    fixture_files files;
    launch how;
    how.args = {"encode", files.in / "in.wav", "-o", "-"};
    how.file_limit = 65536;
    how.stdout_path = files.out / "stdout";
    how.env = {{"TMPDIR", files.out.path}};
    const outcome r = run(how);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "cannot write the temporary file in " + files.out.path + " that standard output is built in: File too large")) << r.err;
    EXPECT_EQ(files.out.entries(), std::vector<std::string>{"stdout"});
}

// A kill leaves no file where unnamed temporary files exist; where they do
// not, a later run on the same output removes what the killed one left, and
// nothing that belongs to a live process or to another user.
TEST(PelkFiles, KilledRunsLeaveNothingOrTheNextRunCleansUp) {
    fixture_files files;
    const bytes tta = read_file(files.in / "in.tta");
    const std::string target = files.out / "out.wav";
    for (const bool named : {false, true}) {
        if (named && !faults_take_effect()) continue;
        launch how;
        how.args = {"decode", "-", "-o", target};
        if (named) how.env = fault_env("tmpfile", files.out.path, files.in / "mark");
        piped_run pelk(how, files.in / "fifo");
        pelk.feed(tta, 0, tta.size() / 2);
        ASSERT_TRUE(wait_until([&] { return has_open_in(pelk.pid, files.out.path); }));
        kill(pelk.pid, SIGKILL);
        const outcome r = pelk.finish();
        EXPECT_EQ(r.status, 128 + SIGKILL);
        unlink((files.in / "fifo").c_str());
        const std::vector<std::string> left = files.out.entries();
        if (!named) {
            EXPECT_TRUE(left.empty()) << left.size() << " files left by a killed run";
            continue;
        }
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].rfind(".out.wav.pelk-", 0), 0u) << left[0];

        // Beside it: one of a live process (this test), one of a process that
        // is gone but owned by someone else, and an unrelated file.
        const pid_t gone = fork();
        if (gone == 0) _exit(0);
        waitpid(gone, nullptr, 0);
        const std::string live = files.out / (".out.wav.pelk-" + std::to_string(getpid()) + ".tmp");
        const std::string others = files.out / (".out.wav.pelk-" + std::to_string(gone) + ".tmp");
        const std::string unrelated = files.out / ".out.wav.pelk-notapid.tmp";
        for (const std::string &p : {live, others, unrelated}) write_text(p, "keep");
        const bool can_chown = chown(others.c_str(), 4242, 4242) == 0;
        const outcome again = run({"decode", "-q", files.in / "in.tta", "-o", target});
        EXPECT_EQ(again.status, 0) << again.err;
        std::vector<std::string> expected = {".out.wav.pelk-" + std::to_string(getpid()) + ".tmp",
                                             ".out.wav.pelk-notapid.tmp", "out.wav"};
        if (can_chown) expected.push_back(".out.wav.pelk-" + std::to_string(gone) + ".tmp");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files.out.entries(), expected);
    }
}

// Signals ignored when pelk starts (nohup, trap '' INT, a background job)
// stay ignored: the run finishes.
TEST(PelkFiles, InheritedIgnoredSignalsStayIgnored) {
    fixture_files files;
    const bytes tta = read_file(files.in / "in.tta");
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        const std::string target = files.out / ("out" + std::to_string(sig) + ".wav");
        launch how;
        how.args = {"decode", "-", "-o", target};
        how.ignored = {sig};
        piped_run pelk(how, files.in / "fifo");
        pelk.feed(tta, 0, tta.size() / 2);
        ASSERT_TRUE(wait_until([&] { return has_open_in(pelk.pid, files.out.path); }));
        kill(pelk.pid, sig);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pelk.feed(tta, tta.size() / 2, tta.size());
        const outcome r = pelk.finish();
        unlink((files.in / "fifo").c_str());
        EXPECT_EQ(r.status, 0) << "signal " << sig << ": " << r.err;
        EXPECT_EQ(read_file(target).size(), files.wav.size()) << "signal " << sig;
    }
}

// ---------------------------------------------------------------- attributes

mode_t mode_of(const std::string &path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(PelkFiles, OutputModesOwnersAndTimes) {
    fixture_files files;
    const std::string input = files.in / "in.wav", target = files.out / "out.tta";
    const timespec old_times[2] = {{1000000000, 0}, {1234567890, 0}};
    utimensat(AT_FDCWD, input.c_str(), old_times, 0);
    const bool root = geteuid() == 0;
    struct mode_case {
        const char *name;
        mode_t input_mode;
        int existing_mode;  // -1: no file to replace
        bool from_stdin, plain;
        mode_t mask, expected;
        bool keeps_time;
    };
    const mode_case cases[] = {
        {"new: the input's bits", 0640, -1, false, false, 022, 0640, true},
        {"new: the input's bits, whatever the umask", 0604, -1, false, false, 077, 0604, true},
        {"new from standard input: the umask", 0600, -1, true, false, 027, 0640, false},
        {"new, attributes not preserved: the umask", 0600, -1, false, true, 022, 0644, false},
        {"replaced: never more readable than before", 0644, 0600, false, false, 022, 0600, true},
        {"replaced: the bits both allow", 0664, 0640, false, false, 022, 0640, true},
        {"replaced, from standard input", 0644, 0640, true, false, 022, 0640, false},
    };
    for (const mode_case &c : cases) {
        chmod(input.c_str(), c.input_mode);
        unlink(target.c_str());
        if (c.existing_mode >= 0) {
            write_text(target, "old");
            chmod(target.c_str(), static_cast<mode_t>(c.existing_mode));
        }
        launch how;
        how.mask = c.mask;
        how.args = {"encode", "-q", "-f", c.from_stdin ? "-" : input, "-o", target};
        if (c.plain) how.args.push_back("--no-preserve-attributes");
        if (c.from_stdin) how.stdin_path = input;
        const outcome r = run(how);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(mode_of(target), c.expected) << c.name << std::oct << ": mode 0" << mode_of(target);
        struct stat st {};
        stat(target.c_str(), &st);
        if (c.keeps_time) {
            EXPECT_EQ(st.st_mtime, 1234567890) << c.name;
        } else {
            EXPECT_GT(st.st_mtime, 1234567890 + 86400) << c.name;
        }
    }

    // A replaced file keeps its owner and group (where pelk may set them).
    if (!root) return;
    chmod(input.c_str(), 0644);
    write_text(target, "someone else's");
    chmod(target.c_str(), 0600);
    if (chown(target.c_str(), 4242, 4343) != 0) return;  // ids this system does not map
    const outcome r = run({"encode", "-q", "-f", input, "-o", target});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    stat(target.c_str(), &st);
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4343u);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// pelk tag rewrites a file as the same file: its mode, owner and group,
// whatever the umask; through a symbolic link, the file behind it, the link
// kept; a file with several names is refused, naming the others, and left
// whole (a new file under one name would split them).
TEST(PelkFiles, TagRewriteKeepsTheFilesIdentityAndLinks) {
    fixture_files files;
    const std::string stream = files.out / "song.tta";
    int edit = 0;
    for (const mode_t mode : {0644, 0664, 0755, 0600, 0640, 02750}) {
        for (const mode_t mask : {022, 077, 002}) {
            write_file(stream, read_file(files.in / "in.tta"));
            chmod(stream.c_str(), mode);
            launch how;
            how.mask = mask;
            how.args = {"tag", stream, "-T", "TITLE=" + std::to_string(++edit)};
            const outcome r = run(how);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(mode_of(stream), mode) << std::oct << "mode 0" << mode << ", umask 0" << mask << ": 0"
                                             << mode_of(stream);
        }
    }
    EXPECT_EQ(listed_tags(stream), "TITLE=" + std::to_string(edit) + "\n");

    // Another user's file, edited by root, stays theirs.
    if (geteuid() == 0 && chown(stream.c_str(), 4242, 4343) == 0) {
        chmod(stream.c_str(), 0640);
        const outcome r = run({"tag", stream, "-T", "TITLE=theirs"});
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat st {};
        stat(stream.c_str(), &st);
        EXPECT_EQ(st.st_uid, 4242u);
        EXPECT_EQ(st.st_gid, 4343u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }

    // A symbolic link (from another folder, and a link to that link).
    const std::string link = files.in / "link.tta", chain = files.in / "chain.tta";
    symlink(stream.c_str(), link.c_str());
    symlink("link.tta", chain.c_str());
    for (const std::string &name : {link, chain}) {
        const outcome r = run({"tag", name, "-T", "TITLE=" + name});
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat st {};
        EXPECT_TRUE(lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << name << " is no longer a link";
        EXPECT_EQ(listed_tags(stream), "TITLE=" + name + "\n");
    }
    EXPECT_EQ(files.out.entries(), std::vector<std::string>{"song.tta"});

    // Hard links: one beside the file, one in another folder.
    const bytes before = read_file(stream);
    const std::string beside = files.out / "also.tta", away = files.in / "away.tta";
    ASSERT_EQ(::link(stream.c_str(), beside.c_str()), 0);
    ASSERT_EQ(::link(stream.c_str(), away.c_str()), 0);
    for (const std::string &name : {stream, link}) {
        const outcome r = run({"tag", name, "-T", "TITLE=split"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(contains(r.err, "has 3 names (hard links: also ")) << r.err;
        EXPECT_TRUE(contains(r.err, "also.tta and 1 outside its folder")) << r.err;
        EXPECT_TRUE(contains(r.err, "left as it is")) << r.err;
        struct stat a {}, b {};
        stat(stream.c_str(), &a);
        stat(away.c_str(), &b);
        EXPECT_EQ(a.st_ino, b.st_ino) << "the links were split";
        EXPECT_EQ(a.st_nlink, 3u);
        EXPECT_EQ(read_file(stream), before);
    }
    const std::vector<std::string> names = {"also.tta", "song.tta"};
    EXPECT_EQ(files.out.entries(), names);
}

// Outputs that are not files to write: refused before any work, and left
// as they are.
TEST(PelkFiles, OutputsThatAreNoFiles) {
    fixture_files files;
    const std::string input = files.in / "in.tta";
    symlink((files.out / "missing.wav").c_str(), (files.out / "dangling.wav").c_str());
    const outcome dangling = run({"decode", input, "-o", files.out / "dangling.wav"});
    EXPECT_EQ(dangling.status, 1);
    EXPECT_TRUE(contains(dangling.err, "dangling.wav is a symbolic link to a file that does not exist")) << dangling.err;
    EXPECT_FALSE(contains(dangling.err, "->")) << "the work was done: " << dangling.err;
    EXPECT_EQ(files.out.entries(), std::vector<std::string>{"dangling.wav"});

    // A block device with no driver behind it, should the refusal fail.
    const std::string device = files.out / "block";
    if (mknod(device.c_str(), S_IFBLK | 0600, makedev(240, 77)) == 0) {
        for (const char *force : {"-q", "-f"}) {
            const outcome r = run({"decode", force, input, "-o", device});
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(contains(r.err, "block is a block device")) << r.err;
            struct stat st {};
            EXPECT_TRUE(stat(device.c_str(), &st) == 0 && S_ISBLK(st.st_mode));
        }
    }
}

// ---------------------------------------------------------------- names and passwords

TEST(PelkFiles, ControlCharactersInNamesAreEscaped) {
    fixture_files files;
    const std::string odd = "a\x1b]0;owned\x07\x1b[2Jb\xc2\x9b" "c\xff.wav";
    write_file(files.in / odd, files.wav);
    const outcome made = run({"encode", files.in / odd, "-o", files.out / "x.tta"});
    EXPECT_EQ(made.status, 0) << made.err;
    const outcome missing = run({"encode", files.in / ("gone\r\n" + odd)});
    EXPECT_EQ(missing.status, 1);
    for (const outcome &r : {made, missing}) {
        EXPECT_TRUE(contains(r.err, "a\\x1b]0;owned\\x07\\x1b[2Jb\\xc2\\x9bc\\xff.wav")) << r.err;
        EXPECT_EQ(std::count_if(r.err.begin(), r.err.end(),
                                [](char c) { return (c > 0 && c < 0x20 && c != '\n') || c == 0x7f; }),
                  0)
            << r.err;
    }
    EXPECT_TRUE(contains(missing.err, "gone\\x0d\\x0a")) << missing.err;
    // Names in the command line parser's messages too.
    const outcome parser = run({"encode", "--output-dir", files.in / odd, files.in / odd});
    EXPECT_EQ(parser.status, 2);
    EXPECT_TRUE(contains(parser.err, "a\\x1b]0;owned")) << parser.err;
    EXPECT_FALSE(contains(parser.err, "\x1b")) << parser.err;
}

TEST(PelkFiles, PasswordFilesThatAreNoPasswords) {
    scratch dir;
    write_file(dir / "in.wav", wav_file(0.5));
    write_text(dir / "good", "secret\n");
    write_file(dir / "nul", bytes{'s', 0, 'x', '\n'});
    write_text(dir / "long", std::string(2000, 'p'));
    mkdir((dir / "folder").c_str(), 0700);
    chmod((dir / "good").c_str(), 0600);
    struct password_case {
        const char *file;
        const char *message;  // nullptr: accepted
    };
    const password_case cases[] = {
        {"good", nullptr},
        {"/dev/zero", "is not a regular file"},
        {"folder", "is not a regular file"},
        {"nul", "holds a NUL byte"},
        {"long", "is longer than 1024 bytes"},
    };
    for (const password_case &c : cases) {
        const std::string file = c.file[0] == '/' ? std::string(c.file) : dir / c.file;
        const outcome r = run({"encode", "-f", "--password-file", file, dir / "in.wav"});
        if (!c.message) {
            EXPECT_EQ(r.status, 0) << c.file << ": " << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_TRUE(contains(r.err, c.message)) << c.file << ": " << r.err;
    }
    // A password file others may read gets a warning: its group as well as
    // everyone.
    for (const mode_t mode : {0600, 0400, 0640, 0604}) {
        chmod((dir / "good").c_str(), mode);
        const outcome r = run({"encode", "-f", "--password-file", dir / "good", dir / "in.wav"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(contains(r.err, "password file can be read by other users (chmod 600 it)"), (mode & 0077) != 0)
            << std::oct << "mode 0" << mode << ": " << r.err;
    }
    chmod((dir / "good").c_str(), 0600);

    // A pipe (a shell's <(...)) holds a password as well as a file does.
    // A wrong password: the audio's MD5 tells; without it (--no-md5-check),
    // a warning, not a verdict (the stream cannot tell).
    write_text(dir / "other", "not the secret\n");
    chmod((dir / "other").c_str(), 0600);
    const std::string stream = dir / "in.tta";
    for (const char *password : {"good", "other"}) {
        const bool wrong = std::string(password) == "other";
        const outcome r = run({"decode", "-f", "--password-file", dir / password, stream, "-o", dir / "out.wav"});
        EXPECT_EQ(r.status, wrong ? 1 : 0) << r.err;
        EXPECT_EQ(contains(r.err, "does not match its MD5"), wrong) << r.err;
        const outcome unchecked = run({"decode", "-f", "--no-md5-check", "--password-file", dir / password, stream,
                                       "-o", dir / "out.wav"});
        EXPECT_EQ(unchecked.status, 0) << unchecked.err;
        EXPECT_EQ(contains(unchecked.err, "the password is probably wrong"), wrong) << unchecked.err;
    }
    const std::string piped = "printf 'secret\\n' | " PELK_EXE " encode -q -f --password-file /dev/stdin " + dir / "in.wav";
    EXPECT_EQ(std::system(piped.c_str()), 0);
}

// ---------------------------------------------------------------- the example host

#ifdef PELK_HOST_EXE
// The example host keeps the user's files as safe as pelk does: never its
// input as output, nothing replaced until the new file is complete, and a
// message and status 1 for every failure.
TEST(PelkFiles, ExampleHostKeepsTheFiles) {
    fixture_files files;
    const std::string input = files.in / "in.tta";
    const bytes stream = read_file(input);
    const auto host = [](std::vector<std::string> args, long file_limit = -1) {
        launch how;
        how.program = PELK_HOST_EXE;
        how.args = std::move(args);
        how.file_limit = file_limit;
        return run(how);
    };
    const outcome good = host({input, files.out / "good.wav"});
    ASSERT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(read_file(files.out / "good.wav").size(), files.wav.size());
    EXPECT_EQ(files.out.entries(), std::vector<std::string>{"good.wav"});

    link(input.c_str(), (files.in / "hard.wav").c_str());
    symlink(input.c_str(), (files.in / "soft.wav").c_str());
    mkdir((files.in / "folder").c_str(), 0700);
    write_text(files.out / "kept.wav", "mine");
    struct host_case {
        const char *name;
        std::vector<std::string> args;
        long file_limit;
        const char *message;
    };
    const host_case cases[] = {
        {"output is the input", {input, input}, -1, "is the input file itself"},
        {"output is a hard link to the input", {input, files.in / "hard.wav"}, -1, "is the input file itself"},
        {"output is a symbolic link to the input", {input, files.in / "soft.wav"}, -1, "is the input file itself"},
        {"input is a folder", {files.in / "folder", files.out / "kept.wav"}, -1, "folder is not a regular file"},
        {"input is missing", {files.in / "missing.tta", files.out / "kept.wav"}, -1, "cannot open"},
        {"output over the file-size limit", {input, files.out / "kept.wav"}, 65536, "cannot write"},
        {"output folder is missing", {input, files.out / "none/x.wav"}, -1, "cannot create a temporary file"},
    };
    for (const host_case &c : cases) {
        const outcome r = host(c.args, c.file_limit);
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << c.name << ": " << r.err;
        EXPECT_EQ(read_file(input), stream) << c.name;
        EXPECT_EQ(read_text(files.out / "kept.wav"), "mine") << c.name;
        const std::vector<std::string> expected = {"good.wav", "kept.wav"};
        EXPECT_EQ(files.out.entries(), expected) << c.name;
    }
}
#endif

}  // namespace
