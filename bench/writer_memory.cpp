// Peak memory of the stream writer for audio that does not compress:
// full-scale 6-channel 24-bit noise at 1 Hz, one sample a frame, whose codes
// are about 400 times its PCM. Each thread count runs in a child process of
// its own and reports the growth of its peak resident size while writing
// to a sink that keeps nothing. Usage: pelk_writer_memory [PCM megabytes]
// (default 3.6).
#include <tta/tta.h>

#include <cstdint>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/incompressible.h"

namespace {

using test_support::counting_sink;

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int run(const std::vector<std::uint8_t> &pcm, const tta_format &format, unsigned threads) {
    const long before = peak_kib();
    const auto start = std::chrono::steady_clock::now();
    counting_sink sink;
    const tta_io io{nullptr, &counting_sink::write, &counting_sink::seek, nullptr};
    tta_writer *w = nullptr;
    tta_status st = tta_writer_open(&w, &io, &sink, &format);
    if (st == TTA_OK) st = tta_writer_set_threads(w, threads);
    const std::size_t frame_bytes = std::size_t{format.channels} * 3;
    for (std::uint32_t at = 0; st == TTA_OK && at < format.sample_count; at += 65536) {
        const std::uint32_t n = format.sample_count - at < 65536 ? format.sample_count - at : 65536;
        st = tta_writer_write_pcm(w, pcm.data() + std::size_t{at} * frame_bytes, n);
    }
    if (st == TTA_OK) st = tta_writer_finish(w);
    tta_writer_close(w);
    if (st != TTA_OK) {
        std::fprintf(stderr, "writer: %s\n", tta_strerror(st));
        return 1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("threads %3u: %8.1f MB of codes in %5.2f s, peak grew by %6.1f MB\n", threads, sink.end / 1e6,
                took.count(), (peak_kib() - before) / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 3.6;
    const auto frames = static_cast<std::uint32_t>(megabytes * 1e6 / 18);
    const tta_format format{6, 24, 1, frames};
    const std::vector<std::uint8_t> pcm = test_support::noise24(std::size_t{frames} * 6);
    std::printf("%.1f MB of 6-channel 24-bit full-scale noise at 1 Hz (%u one-sample frames)\n", pcm.size() / 1e6,
                frames);
    int failures = 0;
    for (unsigned threads : {1u, 8u, 0u}) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            const int result = run(pcm, format, threads);
            std::fflush(stdout);
            _exit(result);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failures;
    }
    return failures ? 1 : 0;
}
