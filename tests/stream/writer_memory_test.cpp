// The writer's memory for any input: what is in flight, PCM and codes,
// stays within the window's bound even for audio whose codes are hundreds
// of times its PCM (full-scale noise in frames of one sample). Measured by
// counting this program's heap.
#include <tta/tta.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "stream/work_window.h"
#include "support/incompressible.h"

namespace {

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

// Each block carries its size in front, so that deletes can count it.
constexpr std::size_t header = alignof(std::max_align_t);

void *counted_alloc(std::size_t size) {
    void *block = std::malloc(size + header);
    if (!block) return nullptr;
    *static_cast<std::size_t *>(block) = size;
    const std::size_t now = live.fetch_add(size) + size;
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return static_cast<char *>(block) + header;
}

void counted_free(void *p) {
    if (!p) return;
    void *block = static_cast<char *>(p) - header;
    live.fetch_sub(*static_cast<std::size_t *>(block));
    std::free(block);
}

}  // namespace

void *operator new(std::size_t size) {
    if (void *p = counted_alloc(size)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return counted_alloc(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return counted_alloc(size); }
void operator delete(void *p) noexcept { counted_free(p); }
void operator delete[](void *p) noexcept { counted_free(p); }
void operator delete(void *p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void *p, std::size_t) noexcept { counted_free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { counted_free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { counted_free(p); }

namespace {

using test_support::counting_sink;

TEST(WriterMemory, IncompressibleTinyFramesStayWithinTheWindow) {
    // 20,000 one-sample frames of six channels: 360 KB of PCM, about 150 MB
    // of codes. Groups of frames are chosen by PCM, so a group of 10,922
    // frames once coded to 80 MB on a worker.
    const tta_format format{6, 24, 1, 20000};
    const std::vector<std::uint8_t> pcm = test_support::noise24(std::size_t{format.sample_count} * format.channels);
    for (unsigned threads : {1u, 8u}) {
        counting_sink sink;
        const tta_io io{nullptr, &counting_sink::write, &counting_sink::seek, nullptr};
        const std::size_t before = live.load();
        peak.store(before);
        tta_writer *w = nullptr;
        ASSERT_EQ(tta_writer_open(&w, &io, &sink, &format), TTA_OK);
        ASSERT_EQ(tta_writer_set_threads(w, threads), TTA_OK);
        for (std::uint32_t at = 0; at < format.sample_count; at += 4000)
            ASSERT_EQ(tta_writer_write_pcm(w, pcm.data() + std::size_t{at} * 18, 4000), TTA_OK);
        ASSERT_EQ(tta_writer_finish(w), TTA_OK);
        tta_writer_close(w);
        EXPECT_GT(sink.end, std::uint64_t{100} << 20) << "the codes are far larger than the PCM";
        const std::size_t used = peak.load() - before;
        EXPECT_LE(used, tta::default_window_bytes + (std::size_t{1} << 20)) << threads << " threads";
    }
}

}  // namespace
