// The library's stream interface in memory per thread count: a whole
// 16-bit stereo stream of music-like material read (decoded) and written
// (encoded) with 1, 2, 4, 8 and one thread per processor, in MB/s of PCM.
#include <benchmark/benchmark.h>
#include <tta/tta.h>

#include <cstring>
#include <thread>
#include <vector>

#include "material.h"

namespace {

// Measures how the stream reader and writer scale with the number of threads. One two-minute
// recording is generated and encoded with a single thread on first use, and all runs share it.
// Reading decodes that stream into a reused buffer and checks the frame count, while writing runs
// the same encode helper into a reused sink. The thread count travels as the benchmark argument,
// is handed to the library and is reported as a counter.
constexpr unsigned channels = 2, bits = 16, rate = 44100;
constexpr double seconds_of_audio = 120.0;

struct material {
    tta_format format{};
    std::vector<std::uint8_t> pcm;
    std::vector<std::uint8_t> stream;
};

// A growing memory sink for the writer.
struct memory_sink {
    std::vector<std::uint8_t> data;
    // end is the length of the current stream. It is kept apart from data.size(), which may still
    // include bytes of an earlier, longer run.
    std::size_t at = 0, end = 0;
    static int write(void *user, const void *bytes, std::size_t size) {
        auto &s = *static_cast<memory_sink *>(user);
        if (s.data.size() < s.at + size) s.data.resize(s.at + size);
        std::memcpy(s.data.data() + s.at, bytes, size);
        s.at += size;
        if (s.end < s.at) s.end = s.at;
        return 0;
    }
    static int seek(void *user, std::uint64_t offset) {
        static_cast<memory_sink *>(user)->at = static_cast<std::size_t>(offset);
        return 0;
    }
};

// Resetting the positions while keeping data lets repeated runs reuse its memory. Returns false as
// soon as a step fails.
bool encode(const material &m, unsigned threads, memory_sink &sink) {
    sink.at = sink.end = 0;
    const tta_io io{nullptr, &memory_sink::write, &memory_sink::seek, nullptr};
    tta_writer *writer = nullptr;
    if (tta_writer_open(&writer, &io, &sink, &m.format) != TTA_OK) return false;
    // The steps must run in this order, and a failure skips the rest. The writer is closed either
    // way.
    bool ok = tta_writer_set_threads(writer, threads) == TTA_OK &&
              tta_writer_write_pcm(writer, m.pcm.data(), m.format.sample_count) == TTA_OK &&
              tta_writer_finish(writer) == TTA_OK;
    tta_writer_close(writer);
    return ok;
}

const material &the_material() {
    static const material m = [] {
        material made;
        const auto samples = pelk_bench::make_music(channels, bits, rate, seconds_of_audio, 7);
        made.pcm = pelk_bench::to_pcm(samples, bits);
        made.format = tta_format{channels, bits, rate, static_cast<std::uint32_t>(samples.size() / channels)};
        memory_sink sink;
        // Only the bytes up to end belong to the stream. If encoding fails, stream stays empty.
        if (encode(made, 1, sink)) made.stream.assign(sink.data.begin(), sink.data.begin() + static_cast<std::ptrdiff_t>(sink.end));
        return made;
    }();
    return m;
}

void report(benchmark::State &state, const material &m) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.pcm.size()));
    // The argument 0 is shown as the processor count instead, so the counter reads as a number of
    // threads.
    state.counters["threads"] = static_cast<double>(state.range(0) ? state.range(0) : std::thread::hardware_concurrency());
}

void bm_read(benchmark::State &state) {
    const material &m = the_material();
    // 1 MiB holds 262,144 frames of 4 bytes, so the 5,292,000 frames need at least 21 reads, and
    // one more to see the end.
    std::vector<std::uint8_t> out(std::size_t{1} << 20);
    for (auto _ : state) {
        tta_reader *reader = nullptr;
        if (tta_reader_open_memory(&reader, m.stream.data(), m.stream.size()) != TTA_OK ||
            tta_reader_set_threads(reader, static_cast<unsigned>(state.range(0))) != TTA_OK) {
            tta_reader_close(reader);
            state.SkipWithError("the reader did not open");
            // A range loop has to be left by hand after SkipWithError.
            break;
        }
        std::size_t total = 0, frames = 0;
        do {
            if (tta_reader_read_pcm(reader, out.data(), out.size(), &frames) != TTA_OK) {
                state.SkipWithError("reading failed");
                // Leaves only the inner loop, so the reader is still closed below.
                break;
            }
            total += frames;
        } while (frames);
        tta_reader_close(reader);
        if (total != m.format.sample_count) state.SkipWithError("read the wrong number of samples");
        benchmark::DoNotOptimize(out.data());
    }
    report(state, m);
}

void bm_write(benchmark::State &state) {
    const material &m = the_material();
    memory_sink sink;
    // Allocated ahead so that growing the sink does not count in the first iteration.
    sink.data.reserve(m.stream.size() + 65536);
    for (auto _ : state) {
        if (!encode(m, static_cast<unsigned>(state.range(0)), sink)) {
            state.SkipWithError("writing failed");
            break;
        }
        benchmark::DoNotOptimize(sink.data.data());
    }
    report(state, m);
}

// 0: one thread per processor.
void thread_counts(benchmark::internal::Benchmark *b) {
    for (int n : {1, 2, 4, 8, 0}) b->Arg(n);
}

}  // namespace

// Wall-clock time is used because the CPU time of the main thread would miss the work done in the
// library's threads.
BENCHMARK(bm_read)->Apply(thread_counts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bm_write)->Apply(thread_counts)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
