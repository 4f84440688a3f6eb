// One verdict per input: each honest and lying WAV, RF64 and AIFF file of the
// fixture table is encoded from its file and through a real pipe, and both
// give the same exit status, the same messages (but for the input's name)
// and, when they succeed, the same stream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "pcm_fixtures.h"

extern "C" int replay_pcm_header(const std::uint8_t *data, std::size_t size);

namespace {

using fixtures::bytes;

struct Outcome {
    int status = -1;
    std::string messages;  // the "pelk: " lines, the input's name replaced by INPUT
};

void write_file(const std::string &path, const bytes &data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

bytes read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// Runs pelk with args; piped: standard input is a pipe fed with input.
Outcome run(const std::vector<std::string> &args, const bytes *piped, const std::string &name, const std::string &err_path) {
    int fds[2] = {-1, -1};
    if (piped && pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = piped ? fds[0] : open("/dev/null", O_RDONLY);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(err, 2);
        if (piped) close(fds[1]);
        std::vector<char *> argv{const_cast<char *>(PELK_EXE)};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(PELK_EXE, argv.data());
        _exit(127);
    }
    if (piped) {
        close(fds[0]);
        for (std::size_t at = 0; at < piped->size();) {
            const ssize_t n = write(fds[1], piped->data() + at, piped->size() - at);
            if (n <= 0) break;  // pelk stopped reading
            at += static_cast<std::size_t>(n);
        }
        close(fds[1]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome o;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const bytes err = read_file(err_path);
    std::istringstream lines(std::string(err.begin(), err.end()));
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 6, "pelk: ") == 0 && line.find(" -> ") == std::string::npos)
            o.messages += replaced(line, name, "INPUT") + "\n";
    return o;
}

TEST(InputVerdicts, SameFromAFileAndFromAPipe) {
    signal(SIGPIPE, SIG_IGN);
    char dir_name[] = "/tmp/pelk-verdicts-XXXXXX";
    const std::string dir = mkdtemp(dir_name);
    std::map<std::string, bytes> streams;
    for (const fixtures::Case &c : fixtures::cases()) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/" + c.name + ".wav";
        write_file(file, c.file);
        // Tags are read from files only (libsndfile opens them a second
        // time), so they stay out of this comparison of the samples.
        // The chunks kept of each layout stay out too.
        std::vector<std::string> by_name = {"encode", "-f", "--no-tags", "--no-foreign-chunks", file, "-o", dir + "/file.tta"};
        std::vector<std::string> by_pipe = {"encode", "-f", "--no-tags", "--no-foreign-chunks", "-", "-o", dir + "/pipe.tta"};
        by_name.insert(by_name.end(), c.options.begin(), c.options.end());
        by_pipe.insert(by_pipe.end(), c.options.begin(), c.options.end());
        unlink((dir + "/file.tta").c_str());
        unlink((dir + "/pipe.tta").c_str());
        const Outcome from_file = run(by_name, nullptr, file, dir + "/err");
        const Outcome from_pipe = run(by_pipe, &c.file, "standard input", dir + "/err");

        EXPECT_EQ(from_file.status, c.status) << from_file.messages;
        EXPECT_EQ(from_pipe.status, from_file.status) << from_pipe.messages;
        EXPECT_EQ(from_pipe.messages, from_file.messages);
        if (!c.message.empty()) {
            EXPECT_NE(from_file.messages.find(c.message), std::string::npos) << from_file.messages;
        }
        if (c.status == 0) {
            EXPECT_FALSE(read_file(dir + "/file.tta").empty());
            EXPECT_TRUE(read_file(dir + "/file.tta") == read_file(dir + "/pipe.tta"));
            streams[c.name] = read_file(dir + "/file.tta");
            // The same samples in another layout (byte order, chunks) give the same stream.
            if (!c.same_as.empty()) {
                EXPECT_TRUE(streams.at(c.same_as) == streams[c.name]) << "differs from " << c.same_as;
            }
        } else {
            // What libsndfile cannot open at all is said in its words.
            if (from_file.messages.find("cannot be read as audio") == std::string::npos) {
                EXPECT_NE(from_file.messages.find("not encoded"), std::string::npos) << from_file.messages;
            }
            EXPECT_NE(access((dir + "/file.tta").c_str(), F_OK), 0);
            EXPECT_NE(access((dir + "/pipe.tta").c_str(), F_OK), 0);
        }
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

// The fuzz target's checks (same verdict as a file and as a pipe, nothing
// accepted that a stream cannot hold) on every fixture and on its findings
// kept under regressions/pcm_header; a broken check aborts the suite.
TEST(InputVerdicts, FuzzChecksOnFixturesAndFindings) {
    for (const fixtures::Case &c : fixtures::cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replay_pcm_header(c.file.data(), c.file.size()), 0);
    }
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(PELK_REGRESSIONS_DIR) / "pcm_header";
    unsigned replayed = 0;
    for (const auto &entry : fs::directory_iterator(dir)) {
        const bytes data = read_file(entry.path().string());
        EXPECT_EQ(replay_pcm_header(data.data(), data.size()), 0) << entry.path();
        ++replayed;
    }
    EXPECT_GT(replayed, 0u);
}

}  // namespace
