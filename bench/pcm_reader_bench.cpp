// pelk's PCM reader over a WAV file whose data chunk follows 1,000,000
// one-byte chunks: the cost of skipping chunks from a named file and from
// a pipe (the chunks are skipped within what was already read, not by a
// seek and a fresh read each).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "input_stream.h"
#include "pcm_reader.h"

namespace {

// Times how long the reader takes to get through a long run of tiny chunks to the audio data. The
// WAV image is built once, stored in a temporary file and shared by both benchmarks, one opening
// it by name and the other receiving it through a pipe fed by a second thread. Both end in the
// same header-reading helper, so they differ only in how the bytes arrive.
constexpr int chunk_count = 1000000;

void put32(std::vector<std::uint8_t> &b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_id(std::vector<std::uint8_t> &b, const char *id) { b.insert(b.end(), id, id + 4); }

std::vector<std::uint8_t> many_chunks_wav() {
    std::vector<std::uint8_t> b;
    put_id(b, "RIFF");
    put32(b, 0);
    put_id(b, "WAVE");
    put_id(b, "fmt ");
    put32(b, 16);
    // PCM, 2 channels, 0x1F40 = 8000 Hz, 0x7D00 = 32000 bytes per second, 4 bytes per frame, 16
    // bits.
    const std::uint8_t fmt[16] = {1, 0, 2, 0, 0x40, 0x1F, 0, 0, 0x00, 0x7D, 0, 0, 4, 0, 16, 0};
    b.insert(b.end(), fmt, fmt + 16);
    for (int i = 0; i < chunk_count; ++i) {
        put_id(b, "junk");
        // The size leaves out the pad byte that RIFF requires after an odd length, so each chunk
        // takes 8 + 1 + 1 = 10 bytes and all of them 10,000,000.
        put32(b, 1);
        b.push_back('j');
        b.push_back(0);  // pad byte
    }
    put_id(b, "data");
    put32(b, 4000);
    b.resize(b.size() + 4000, 0);
    return b;
}

const std::string &fixture() {
    static const std::string path = [] {
        char name[] = "/tmp/pelk-bench-chunks-XXXXXX";
        const int fd = mkstemp(name);
        const std::vector<std::uint8_t> bytes = many_chunks_wav();
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
        close(fd);
        std::atexit([] { unlink(fixture().c_str()); });
        return std::string(name);
    }();
    return path;
}

// The reader is given the 12 bytes of the RIFF header already consumed, so they must be read from
// the stream first.
void read_header(pelk::InputStream &in) {
    std::uint8_t head[12];
    if (in.read(head, 12) != 12) std::abort();
    pelk::PcmReader reader(in, head, false);
    reader.begin();
    benchmark::DoNotOptimize(reader.info().sample_count);
}

void BM_SkipChunksFromFile(benchmark::State &state) {
    for (auto _ : state) {
        pelk::InputStream in(fixture());
        read_header(in);
    }
    // Items are chunks, so the reported rate is chunks skipped per second.
    state.SetItemsProcessed(state.iterations() * chunk_count);
}
BENCHMARK(BM_SkipChunksFromFile)->Unit(benchmark::kMillisecond);

void BM_SkipChunksFromPipe(benchmark::State &state) {
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) std::abort();
        // A pipe holds far less than the 10 MB file, so writing it from the reading thread would
        // block for good.
        std::thread feeder([&] {
            const int fd = open(fixture().c_str(), O_RDONLY);
            std::vector<char> buffer(1 << 16);
            for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;)
                if (write(fds[1], buffer.data(), static_cast<std::size_t>(n)) != n) break;
            close(fd);
            // Closing the write end is what lets the reader see the end of the data.
            close(fds[1]);
        });
        {
            // Opens the pipe's read end by name; the inner scope destroys this stream before the
            // descriptor is closed and the feeder joined.
            pelk::InputStream in("/dev/fd/" + std::to_string(fds[0]));
            read_header(in);
        }
        close(fds[0]);
        feeder.join();
    }
    state.SetItemsProcessed(state.iterations() * chunk_count);
}
BENCHMARK(BM_SkipChunksFromPipe)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
