// The library's tags at scale: a stream with 160,000 ID3v2 TXXX fields in
// front and 160,000 APEv2 items after the frames (half of them with the
// ID3v2 names, so the merge leaves them out, and two values each), read,
// listed name by name, edited by name, rendered and rewritten. Each takes
// time in proportion to the tags' size.
#include <benchmark/benchmark.h>
#include <tta/tta.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
// Names per tag. The APEv2 side has two values for each, so it holds 320,000 values. After the
// merge 240,000 distinct names remain: all the F names and the 80,000 even A names.
constexpr std::size_t field_count = 160000;

// There is no separate end mark: each sink here receives a single stream, so data.size() is its
// length.
struct memory_sink {
    bytes data;
    std::size_t at = 0;
    static int write(void *user, const void *p, std::size_t n) {
        auto &s = *static_cast<memory_sink *>(user);
        if (s.data.size() < s.at + n) s.data.resize(s.at + n);
        std::memcpy(s.data.data() + s.at, p, n);
        s.at += n;
        return 0;
    }
    static int seek(void *user, std::uint64_t offset) {
        static_cast<memory_sink *>(user)->at = static_cast<std::size_t>(offset);
        return 0;
    }
};

struct memory_source {
    const bytes *data;
    std::uint64_t at = 0;
    static std::int64_t read(void *user, void *p, std::size_t n) {
        auto &s = *static_cast<memory_source *>(user);
        // The position must not lie beyond the data, or this subtraction would wrap. At the very
        // end it gives 0, and the read returns 0.
        const std::size_t left = s.data->size() - static_cast<std::size_t>(s.at);
        const std::size_t k = n < left ? n : left;
        std::memcpy(p, s.data->data() + s.at, k);
        s.at += k;
        return static_cast<std::int64_t>(k);
    }
    static int seek(void *user, std::uint64_t offset) {
        static_cast<memory_source *>(user)->at = offset;
        return 0;
    }
    static std::int64_t size(void *user) { return static_cast<std::int64_t>(static_cast<memory_source *>(user)->data->size()); }
};

// Renders in two passes: the call with no buffer yields the size, the second fills a buffer of
// that size. Only the second result is checked, and a failure ends the program.
bytes render(const tta_tags *t, unsigned kind) {
    std::size_t size = 0;
    tta_tags_render(t, kind, nullptr, 0, &size);
    bytes out(size);
    if (tta_tags_render(t, kind, out.data(), out.size(), &size) != TTA_OK) std::abort();
    return out;
}

// Built on the first call and shared by all the benchmarks, which do not modify it.
const bytes &tagged_stream() {
    static const bytes s = [] {
        // One second of quiet stereo.
        const tta_format format{2, 16, 44100, 44100};
        bytes pcm(44100 * 4);
        // Repeats the bytes 0, 2, 4, 1, 3. The high byte of a sample is at most 4, so values stay
        // below 1280 out of 32767.
        for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(i * 7 % 5);
        memory_sink sink;
        const tta_io io{nullptr, &memory_sink::write, &memory_sink::seek, nullptr};
        tta_writer *w = nullptr;
        if (tta_writer_open(&w, &io, &sink, &format) != TTA_OK ||
            tta_writer_write_pcm(w, pcm.data(), format.sample_count) != TTA_OK || tta_writer_finish(w) != TTA_OK)
            std::abort();
        tta_writer_close(w);
        tta_tags *front = nullptr, *back = nullptr;
        tta_tags_create(&front);
        tta_tags_create(&back);
        for (std::size_t i = 0; i < field_count; ++i) {
            tta_tags_add(front, ("F" + std::to_string(i)).c_str(), ("value " + std::to_string(i)).c_str());
            // Even numbers give names found only here, such as A4; odd ones, such as F5, also
            // exist in the ID3v2 tag.
            const std::string name = (i % 2 ? "F" : "A") + std::to_string(i);
            tta_tags_add(back, name.c_str(), "x");
            tta_tags_add(back, name.c_str(), "y");
        }
        // The order matters: ID3v2 belongs before the audio and APEv2 after it.
        bytes out = render(front, TTA_TAG_ID3V2);
        out.insert(out.end(), sink.data.begin(), sink.data.end());
        const bytes ape = render(back, TTA_TAG_APEV2);
        out.insert(out.end(), ape.begin(), ape.end());
        tta_tags_free(front);
        tta_tags_free(back);
        return out;
    }();
    return s;
}

// The caller owns the result and releases it with tta_tags_free.
tta_tags *read_tags() {
    const bytes &s = tagged_stream();
    tta_tags *t = nullptr;
    if (tta_tags_read_memory(&t, s.data(), s.size()) != TTA_OK) std::abort();
    return t;
}

void BM_TagsRead(benchmark::State &state) {
    // Builds the shared stream before timing starts; otherwise the first iteration would pay for
    // it.
    tagged_stream();
    for (auto _ : state) tta_tags_free(read_tags());
    // Counts names on both sides, 320,000, with an APEv2 name counted once despite its two values.
    state.counters["fields"] = double(2 * field_count);
}
BENCHMARK(BM_TagsRead)->Unit(benchmark::kMillisecond);

void BM_TagsListByName(benchmark::State &state) {
    tta_tags *t = read_tags();
    for (auto _ : state) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < tta_tags_name_count(t); ++i) {
            const char *name = tta_tags_name(t, i);
            // Looks up the name again for the count and for each value, so a lookup that scanned
            // all the tags would make this listing quadratic. The summed lengths keep the values
            // in use.
            for (std::size_t k = 0; k < tta_tags_value_count(t, name); ++k) n += std::strlen(tta_tags_value(t, name, k));
        }
        benchmark::DoNotOptimize(n);
    }
    tta_tags_free(t);
}
BENCHMARK(BM_TagsListByName)->Unit(benchmark::kMillisecond);

// Read, then 40,000 names added and 40,000 replaced.
void BM_TagsReadAndEdit(benchmark::State &state) {
    tagged_stream();
    for (auto _ : state) {
        // Read afresh each time, since the edits change the object and a second pass would find
        // the new names already present.
        tta_tags *t = read_tags();
        // Steps of 4 give 160,000 / 4 = 40,000 rounds. At i = 4, NEW4 is added and the existing F4
        // gets a new value.
        for (std::size_t i = 0; i < field_count; i += 4) {
            tta_tags_set(t, ("NEW" + std::to_string(i)).c_str(), "n");
            tta_tags_set(t, ("F" + std::to_string(i)).c_str(), "changed");
        }
        tta_tags_free(t);
    }
}
BENCHMARK(BM_TagsReadAndEdit)->Unit(benchmark::kMillisecond);

void BM_TagsRender(benchmark::State &state) {
    tta_tags *t = read_tags();
    const unsigned kind = static_cast<unsigned>(state.range(0));
    // The timing covers both passes of render, the sizing and the output.
    for (auto _ : state) benchmark::DoNotOptimize(render(t, kind));
    tta_tags_free(t);
    state.SetLabel(kind == TTA_TAG_ID3V2 ? "ID3v2" : "APEv2");
}
BENCHMARK(BM_TagsRender)->Arg(TTA_TAG_ID3V2)->Arg(TTA_TAG_APEV2)->Unit(benchmark::kMillisecond);

// The whole stream rewritten with both tags (the frames copied, each CRC checked).
void BM_TagsRewrite(benchmark::State &state) {
    tta_tags *t = read_tags();
    const tta_io in_io{&memory_source::read, nullptr, &memory_source::seek, &memory_source::size};
    // The output has no seek callback, so the rewrite has to produce its bytes strictly in order.
    const tta_io out_io{nullptr, &memory_sink::write, nullptr, nullptr};
    for (auto _ : state) {
        // The source starts at 0 and the sink empty in each iteration, so the growth of the output
        // buffer is part of the measured time.
        memory_source in{&tagged_stream()};
        memory_sink out;
        if (tta_tags_rewrite(t, TTA_TAG_ID3V2 | TTA_TAG_APEV2, &in_io, &in, &out_io, &out) != TTA_OK) std::abort();
        benchmark::DoNotOptimize(out.data.data());
    }
    tta_tags_free(t);
}
BENCHMARK(BM_TagsRewrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
