// pelk under hostile files: the crafted streams and damaged copies of a
// real one through `pelk test`, `info` and `decode` give a message and
// exit status 1 (0 only for what is intact), never a crash, and leave no
// output behind when they fail; an encode interrupted mid-way leaves no
// output file and the input as it was.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "crafted_streams.h"
#include "hostile_support.h"
#include "scratch_files.h"

namespace {

using namespace hostile;

struct run_result {
    int status = -1;  // exit status, or 128 + signal
    std::string err;
};

pid_t spawn(const std::vector<std::string> &args, const std::string &err_path) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(PELK_EXE));
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(PELK_EXE, argv.data());
        _exit(127);
    }
    return pid;
}

run_result run_pelk(const std::vector<std::string> &args) {
    char err_path[] = "/tmp/pelk-hostile-err-XXXXXX";
    close(mkstemp(err_path));
    run_result r;
    r.status = wait_status(spawn(args, err_path));
    const bytes err = read_file(err_path);
    r.err.assign(err.begin(), err.end());
    unlink(err_path);
    return r;
}

// Runs test, info and decode on one file in its own folder.
void expect_refused(const std::string &name, const bytes &content, bool refused) {
    scratch dir;
    const std::string file = dir / "in.tta";
    write_file(file, content);
    for (const char *command : {"test", "info", "decode"}) {
        std::vector<std::string> args = {command, file};
        if (std::string(command) == "decode") args = {"decode", file, "-o", dir / "out.wav"};
        const run_result r = run_pelk(args);
        EXPECT_LT(r.status, 128) << name << ": pelk " << command << " died: " << r.err;
        EXPECT_TRUE(r.status == 0 || r.status == 1) << name << ": pelk " << command << " status " << r.status;
        if (refused) {
            EXPECT_EQ(r.status, 1) << name << ": pelk " << command;
            EXPECT_NE(r.err.find("in.tta"), std::string::npos) << name << ": pelk " << command << ": " << r.err;
        }
        if (r.status != 0 && std::string(command) == "decode" && refused) {
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.tta"}) << name << ": output left behind";
        }
    }
}

TEST(PelkHostile, CraftedStreams) {
    for (const crafted_case &c : crafted_cases()) expect_refused(c.name, c.stream, c.open_error != 0);
}

// Truncated and bit-flipped copies of a real stream: `pelk test` finds
// every one of them damaged (header, seek table and every frame are
// checked), and no command crashes.
TEST(PelkHostile, DamagedCopies) {
    const bytes stream = encode({1, 2, 16, 490, 2000}, make_pcm(2, 16, 2000));
    int runs = 0;
    for (std::size_t cut = 0; cut < stream.size(); cut += stream.size() / 23 + 1, ++runs) {
        const bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        expect_refused("cut at " + std::to_string(cut), part, false);
        scratch dir;
        write_file(dir / "in.tta", part);
        EXPECT_EQ(run_pelk({"test", dir / "in.tta"}).status, 1) << "cut at " << cut;
    }
    for (std::size_t bit = 5; bit < stream.size() * 8; bit += stream.size() * 8 / 29 + 1, ++runs) {
        bytes damaged = stream;
        damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        expect_refused("bit " + std::to_string(bit), damaged, false);
        scratch dir;
        write_file(dir / "in.tta", damaged);
        EXPECT_EQ(run_pelk({"test", dir / "in.tta"}).status, 1) << "bit " << bit;
    }
    RecordProperty("damaged_copies", runs);
}

// A 16-bit stereo WAV file of `seconds` at 44100 Hz.
bytes wav_file(std::uint32_t seconds) {
    const bytes pcm = make_pcm(2, 16, 44100 * seconds, 9, 12);
    bytes w = {'R', 'I', 'F', 'F'};
    put_le(w, 36 + pcm.size(), 4);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(w, 16, 4);
    put_le(w, 1, 2);
    put_le(w, 2, 2);
    put_le(w, 44100, 4);
    put_le(w, 44100 * 4, 4);
    put_le(w, 4, 2);
    put_le(w, 16, 2);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    put_le(w, pcm.size(), 4);
    return cat(w, pcm);
}

// Whether pelk has a file open in the folder of input other than input: its
// output, which may have no name.
bool writes_output(pid_t pid, const std::string &input) {
    const std::string folder = input.substr(0, input.find_last_of('/') + 1);
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    for (int fd = 3; fd < 64; ++fd) {
        char target[4096];
        const ssize_t n = readlink((fds + std::to_string(fd)).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string file(target, static_cast<std::size_t>(n));
        if (file.rfind(folder, 0) == 0 && file != input) return true;
    }
    return false;
}

// Stops pelk as soon as its temporary output exists, then delivers the
// signal: no output file, the input untouched; a signal pelk can catch
// also takes the temporary file away.
TEST(PelkHostile, InterruptedEncodeLeavesNoOutput) {
    const bytes input = wav_file(60);
    for (int sig : {SIGINT, SIGTERM, SIGKILL}) {
        scratch dir;
        write_file(dir / "in.wav", input);
        scratch logs;
        const pid_t pid = spawn({"encode", dir / "in.wav", "-o", dir / "out.tta"}, logs / "err");
        bool stopped_midway = false;
        int status = -1;
        for (int i = 0; i < 100000; ++i) {
            if (writes_output(pid, dir / "in.wav")) {
                kill(pid, SIGSTOP);
                const std::vector<std::string> seen = dir.entries();
                stopped_midway = !std::count(seen.begin(), seen.end(), "out.tta");
                break;
            }
            int raw = 0;
            if (waitpid(pid, &raw, WNOHANG) == pid) {
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (status < 0) {
            kill(pid, sig);
            kill(pid, SIGCONT);
            status = wait_status(pid);
        }
        ASSERT_TRUE(stopped_midway) << "pelk ended (status " << status << ") before it could be interrupted";
        EXPECT_EQ(status, 128 + sig);
        EXPECT_EQ(read_file(dir / "in.wav"), input) << "the input changed";
        const std::vector<std::string> left = dir.entries();
        EXPECT_EQ(std::count(left.begin(), left.end(), "out.tta"), 0) << "signal " << sig;
        // The temporary file has no name while written (or a handler took
        // it away): even a kill leaves nothing.
        EXPECT_EQ(left, std::vector<std::string>{"in.wav"}) << "signal " << sig;
    }
}

}  // namespace
