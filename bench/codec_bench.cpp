// Library throughput in memory: encoding and decoding whole streams of
// music-like material, in MB/s of PCM and ns per sample.
#include <benchmark/benchmark.h>
#include <tta/codec.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kernels/kernels.h"
#include "material.h"
#include "memory_io.h"

namespace {

// Measures the codec by encoding and decoding the same synthetic recording held in memory. The
// first request for a channel and bit depth pair generates PCM, encodes it once and caches both,
// so later benchmarks of that format share one input. Encoding runs repeat the helper that built
// the cached stream, while decoding runs play that stream back and compare the sample count. The
// kernel variants choose an instruction set, delegate to the plain stereo benchmarks and then
// select the best set again, so the order of those steps matters.
struct material {
    TTA_info info;
    std::vector<std::uint8_t> pcm;
    std::vector<std::uint8_t> stream;
};

constexpr double seconds_of_audio = 20.0;
constexpr std::uint32_t block_frames = 5120;

// The info is copied because init_set_info takes a non-const pointer. The sink is rewound but not
// emptied, and all of sink.data is returned, so a reused sink must not hold a longer stream from
// before; the benchmarks keep to this by encoding the same material every time.
std::vector<std::uint8_t> encode(const TTA_info &info_in, const std::vector<std::uint8_t> &pcm,
                                 pelk_bench::memory_sink &sink) {
    TTA_info info = info_in;
    sink.at = 0;
    tta::tta_encoder encoder(&sink.io);
    encoder.init_set_info(&info, 0);
    // Bytes per frame, with bits rounded up to whole bytes: 2 channels at 24 bits give 2 * ((24 +
    // 7) / 8) = 6.
    const std::uint32_t width = info.channels * ((info.bits_per_sample + 7) / 8);
    const std::size_t block = std::size_t{block_frames} * width;
    std::vector<std::uint8_t> copy(block);  // process_stream takes a non-const area
    for (std::size_t at = 0; at < pcm.size(); at += block) {
        // The last block is usually short: 882000 frames are 172 blocks of 5120 and a rest of
        // 1360, which is 5440 bytes in 16-bit stereo.
        const std::size_t n = std::min(block, pcm.size() - at);
        std::memcpy(copy.data(), pcm.data() + at, n);
        encoder.process_stream(copy.data(), static_cast<std::uint32_t>(n));
    }
    encoder.finalize();
    return sink.data;
}

// Channels index the cache up to 6 and bits up to 24, with no range check. The returned reference
// stays valid for later calls because a filled slot is not replaced.
const material &material_for(unsigned channels, unsigned bits) {
    static std::unique_ptr<material> cache[7][25];
    auto &slot = cache[channels][bits];
    if (!slot) {
        slot = std::make_unique<material>();
        const unsigned rate = 44100;
        // The seed differs between the registered formats, for example 216 for 16-bit stereo and
        // 224 for 24-bit stereo.
        const auto samples = pelk_bench::make_music(channels, bits, rate, seconds_of_audio, channels * 100 + bits);
        slot->pcm = pelk_bench::to_pcm(samples, bits);
        slot->info = TTA_info{1, channels, bits, rate, static_cast<std::uint32_t>(samples.size() / channels)};
        pelk_bench::memory_sink sink;
        slot->stream = encode(slot->info, slot->pcm, sink);
    }
    return *slot;
}

void report(benchmark::State &state, const material &m) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.pcm.size()));
    const double samples = static_cast<double>(m.info.sample_count) * m.info.channels;
    // The rate is billions of samples per second, and kInvert turns it into nanoseconds per
    // sample. With 1,764,000 samples in 10 ms, 0.001764 / 0.01 = 0.1764, whose inverse is about
    // 5.67 ns.
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["ratio"] = static_cast<double>(m.stream.size()) / static_cast<double>(m.pcm.size());
}

void bm_encode(benchmark::State &state, unsigned channels, unsigned bits) {
    const material &m = material_for(channels, bits);
    pelk_bench::memory_sink sink;
    // Reserved before timing, so that the sink does not reallocate step by step during the first
    // iteration.
    sink.data.reserve(m.stream.size() + 65536);
    for (auto _ : state) {
        auto out = encode(m.info, m.pcm, sink);
        benchmark::DoNotOptimize(out.data());
    }
    report(state, m);
}

void bm_decode(benchmark::State &state, unsigned channels, unsigned bits) {
    const material &m = material_for(channels, bits);
    const std::uint32_t width = channels * ((bits + 7) / 8);
    std::vector<std::uint8_t> out(std::size_t{block_frames} * width + 4);
    for (auto _ : state) {
        // A new source starts at offset 0, so each iteration decodes the stream from its start and
        // the timing includes the decoder's setup.
        pelk_bench::memory_source source;
        source.data = m.stream.data();
        source.size = m.stream.size();
        tta::tta_decoder decoder(&source.io);
        TTA_info info{};
        decoder.init_get_info(&info, 0);
        std::size_t total = 0;
        // A result of 0 ends the stream. The results count frames and not bytes, which is why
        // their sum can be compared with sample_count.
        while (const std::int32_t n = decoder.process_stream(out.data(), block_frames * width))
            total += static_cast<std::size_t>(n);
        if (total != m.info.sample_count) state.SkipWithError("decoded the wrong number of samples");
        benchmark::DoNotOptimize(out.data());
    }
    report(state, m);
}

// 16-bit stereo with the kernels of one instruction set.
void bm_kernels(benchmark::State &state, tta::kernel_isa isa, bool decode) {
    if (!tta::use_kernel_isa(isa)) {
        state.SkipWithError("not available on this processor");
        // After SkipWithError the loop runs no iterations.
        for (auto _ : state) {
        }
        return;
    }
    if (decode)
        bm_decode(state, 2, 16);
    else
        bm_encode(state, 2, 16);
    // Without this, the benchmarks registered after the kernel variants would run with the last
    // set chosen here.
    tta::use_kernel_isa(tta::best_kernel_isa());
}

}  // namespace

BENCHMARK_CAPTURE(bm_kernels, decode_portable, tta::kernel_isa::portable, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_kernels, decode_sse41, tta::kernel_isa::sse41, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_kernels, decode_avx2, tta::kernel_isa::avx2, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_kernels, encode_portable, tta::kernel_isa::portable, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_kernels, encode_sse41, tta::kernel_isa::sse41, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_kernels, encode_avx2, tta::kernel_isa::avx2, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_decode, stereo16, 2u, 16u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_decode, stereo24, 2u, 24u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_decode, six16, 6u, 16u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_decode, five16, 5u, 16u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_encode, stereo16, 2u, 16u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_encode, stereo24, 2u, 24u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_encode, six16, 6u, 16u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_encode, five16, 5u, 16u)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
