/*
 * Starts programs as child processes with their streams redirected, and makes, writes and reads
 * the audio and byte files that go in and come out. Each run ends in run_program, which sends the
 * child's output to files, waits for it to end and then fills a Result; run_piped adds a thread
 * that feeds a named pipe meanwhile. Audio is held as left-aligned 32-bit values in writing and
 * reading alike, so samples of different widths compare directly.
 */
#include "pelk_test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace pelk_test {
namespace {

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void remove_tree(const std::string &path) {
    DIR *dir = opendir(path.c_str());
    if (dir) {
        while (dirent *e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = path + "/" + name;
            struct stat st {};
            // lstat does not follow links, so a link to a folder is unlinked itself and the folder
            // it points to keeps its contents.
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                remove_tree(child);
            else
                unlink(child.c_str());
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

}  // namespace

Result run_pelk(const std::vector<std::string> &args, const RunOptions &options) {
    return run_program(PELK_EXE, args, options);
}

Result run_piped(const ScratchDir &dir, const std::vector<std::string> &args, const std::vector<std::uint8_t> &bytes) {
    // If the child exits before reading everything, write then fails and ends the loop below
    // instead of killing the test process. The setting stays for the whole process.
    signal(SIGPIPE, SIG_IGN);
    const std::string fifo = dir / "fifo";
    unlink(fifo.c_str());
    if (mkfifo(fifo.c_str(), 0600) != 0) return {};
    // Opening a pipe for writing blocks until a reader opens it, so this cannot run on the thread
    // that starts the child. The child opens its input before execvp, which releases the writer
    // even if the program cannot be started.
    std::thread writer([&] {
        const int w = open(fifo.c_str(), O_WRONLY);
        for (std::size_t at = 0; w >= 0 && at < bytes.size();) {
            const ssize_t n = write(w, bytes.data() + at, bytes.size() - at);
            if (n <= 0) break;
            // A write may take part of the data: after 65536 of 100000 bytes, the next one offers
            // the remaining 34464.
            at += std::size_t(n);
        }
        if (w >= 0) close(w);
    });
    const Result r = run_pelk(args, {fifo, ""});
    writer.join();
    return r;
}

Result run_program(const std::string &program, const std::vector<std::string> &args, const RunOptions &options) {
    char err_name[] = "/tmp/pelk-test-err-XXXXXX";
    char out_name[] = "/tmp/pelk-test-out-XXXXXX";
    const int err_fd = mkstemp(err_name);
    const int out_fd = options.stdout_path.empty() ? mkstemp(out_name)
                                                   : open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err_fd < 0 || out_fd < 0) throw std::runtime_error("cannot create capture files");
    // Everything the child needs is made before the fork: another thread
    // (run_piped's writer) may hold the allocator's lock at that moment, and
    // the child may then only call what cannot allocate.
    std::string exe = program;
    // execvp wants writable char pointers. argv points into these strings, so they must stay
    // unchanged until the fork.
    std::vector<std::string> copy = args;
    std::vector<char *> argv;
    argv.push_back(exe.data());
    for (auto &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const char *in_path = options.stdin_path.empty() ? "/dev/null" : options.stdin_path.c_str();
    const pid_t pid = fork();
    if (pid == 0) {
        const int in_fd = open(in_path, O_RDONLY);
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        execvp(exe.c_str(), argv.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent, which exit would
        // run and flush again. A program that cannot be started shows as status 127.
        _exit(127);
    }
    int status = 0;
    // The files are read once the child has ended, so its output is complete; and as they are not
    // pipes, a long output cannot fill one and block the child.
    waitpid(pid, &status, 0);
    close(err_fd);
    close(out_fd);
    Result r;
    // A child killed by SIGSEGV (11) gives 139.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = slurp(err_name);
    unlink(err_name);
    if (options.stdout_path.empty()) {
        r.out = slurp(out_name);
        unlink(out_name);
    }
    return r;
}

ScratchDir::ScratchDir() {
    char name[] = "/tmp/pelk-test-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("cannot create a scratch folder");
    path_ = name;
}

ScratchDir::~ScratchDir() { remove_tree(path_); }

std::vector<std::string> ScratchDir::entries() const {
    std::vector<std::string> names;
    if (DIR *dir = opendir(path_.c_str())) {
        while (dirent *e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

Audio make_audio(int channels, int rate, std::int64_t frames, int bits, unsigned seed) {
    Audio a;
    a.channels = channels;
    a.rate = rate;
    a.samples.resize(static_cast<std::size_t>(frames * channels));
    const double full = std::ldexp(1.0, bits - 1) - 1.0;
    std::uint32_t lcg = seed * 2654435761u + 12345u;
    const double pi = 3.14159265358979323846;
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double beat = std::fmod(t * 2.0, 1.0);
        const double envelope = std::exp(-4.0 * beat);
        // With 44100 frames at 44100 Hz, frames 14700 to 25724 are silent.
        const bool silent = i >= frames / 3 && i < frames / 3 + rate / 4;
        for (int c = 0; c < channels; ++c) {
            // Channel 0 starts at 110 Hz and channel 1 at 220; half a second later they step to
            // 165 and 330.
            const double f = 110.0 * (1 + c) * (1.0 + 0.5 * std::floor(t * 2.0));
            double v = 0.45 * std::sin(2 * pi * f * t) + 0.2 * std::sin(2 * pi * 2 * f * t + c) +
                       0.1 * std::sin(2 * pi * 3 * f * t);
            v *= 0.3 + 0.7 * envelope;
            lcg = lcg * 1664525u + 1013904223u;
            // The top 24 bits of the generator, scaled to noise of at most 0.01 either way.
            v += (double(lcg >> 8) / 16777216.0 - 0.5) * 0.02;
            if (i % 9973 == 0) v = (c & 1) ? -1.0 : 1.0;  // full-scale peaks
            double s = silent ? 0.0 : std::floor(v * full + 0.5);
            if (s > full) s = full;
            if (s < -full - 1) s = -full - 1;
            // Left-aligned by a shift done unsigned, which is defined for negative samples too: a
            // 16-bit -1 becomes 0xFFFF0000.
            a.samples[static_cast<std::size_t>(i * channels + c)] =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(s)) << (32 - bits));
        }
    }
    return a;
}

bool write_audio(const std::string &path, const Audio &audio, int format) {
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.rate;
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const sf_count_t n = sf_writef_int(f, audio.samples.data(), audio.frames());
    sf_close(f);
    return n == audio.frames();
}

Audio read_audio(const std::string &path) {
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f && slurp(path).compare(0, 4, "fLaC") == 0) {
        // libsndfile reads no FLAC of 20 bits: the flac tool decodes it to a
        // WAV, read in its place (as FLAC of its width).
        const std::string wav = path + ".as.wav";
        const Result r = run_program("flac", {"-d", "-s", "-f", "-o", wav, path});
        if (r.status != 0) throw std::runtime_error("flac cannot decode " + path + ": " + r.err);
        Audio a = read_audio(wav);
        unlink(wav.c_str());
        a.format = SF_FORMAT_FLAC | (a.format & SF_FORMAT_SUBMASK);
        return a;
    }
    if (!f) throw std::runtime_error("libsndfile cannot read " + path + ": " + sf_strerror(nullptr));
    Audio a;
    a.channels = info.channels;
    a.rate = info.samplerate;
    a.format = info.format;
    a.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t n = sf_readf_int(f, a.samples.data(), info.frames);
    // Fewer frames may arrive than the header declares; without this the rest would stay in the
    // result as zeros.
    a.samples.resize(static_cast<std::size_t>(n * info.channels));
    sf_close(f);
    return a;
}

std::vector<std::uint8_t> read_file(const std::string &path) {
    const std::string s = slurp(path);
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

void write_file(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

}  // namespace pelk_test
