// The loudness measure in segments against libebur128 used directly: the
// same blocks as one fresh state a segment (so the segments tile as one
// pass does), within 0.000001 LU of one pass over the whole, and the same
// value whether fed at once, as 32-bit samples or on the worker's threads.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../../bench/material.h"  // music-like material of the benchmarks
#include "loudness.h"

namespace {

struct Layout {
    unsigned channels, rate, bits;
    double seconds;
};

// Music whose level changes every 3 s by up to 30 dB, so that the
// relative gate drops some blocks and the segments' seams fall on both.
std::vector<std::int32_t> material(const Layout &l) {
    std::vector<std::int32_t> samples = pelk_bench::make_music(l.channels, l.bits, l.rate, l.seconds, l.channels * 7 + l.bits);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::size_t second = i / l.channels / l.rate;
        const int down = static_cast<int>((second / 3) % 4) * 10;  // 0, 10, 20, 30 dB
        samples[i] = static_cast<std::int32_t>(samples[i] / std::pow(10.0, down / 20.0));
    }
    return samples;
}

std::vector<std::uint8_t> packed(const std::vector<std::int32_t> &samples, unsigned bits) {
    const unsigned bytes = (bits + 7) / 8;
    std::vector<std::uint8_t> out;
    for (std::int32_t v : samples)
        for (unsigned b = 0; b < bytes; ++b) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * b)));
    return out;
}

ebur128_state *fresh_state(const Layout &l) {
    ebur128_state *st = ebur128_init(l.channels, l.rate, EBUR128_MODE_I);
    if (l.channels == 1) ebur128_set_channel(st, 0, EBUR128_DUAL_MONO);
    if (l.channels == 6) {
        const int map[6] = {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND,
                            EBUR128_RIGHT_SURROUND};
        for (unsigned c = 0; c < 6; ++c) ebur128_set_channel(st, c, map[c]);
    }
    return st;
}

void feed(ebur128_state *st, const std::vector<std::int32_t> &samples, unsigned bits, std::size_t channels,
          std::size_t from, std::size_t to) {
    std::vector<double> x;
    for (std::size_t i = from * channels; i < to * channels; ++i) x.push_back(samples[i] / std::ldexp(1.0, bits - 1));
    ebur128_add_frames_double(st, x.data(), to - from);
}

double global(std::vector<ebur128_state *> &states) {
    double out = 0;
    EXPECT_EQ(ebur128_loudness_global_multiple(states.data(), states.size(), &out), EBUR128_SUCCESS);
    for (ebur128_state *&st : states) ebur128_destroy(&st);
    return out;
}

class LoudnessSegments : public ::testing::TestWithParam<Layout> {};

TEST_P(LoudnessSegments, TileAsOnePassDoes) {
    const Layout l = GetParam();
    const std::vector<std::int32_t> samples = material(l);
    const std::size_t frames = samples.size() / l.channels;
    const std::size_t step = (l.rate + 5) / 10, segment = 100 * step, overlap = 3 * step;

    std::vector<ebur128_state *> per_segment;
    for (std::size_t start = 0; start < frames; start += segment) {
        per_segment.push_back(fresh_state(l));
        feed(per_segment.back(), samples, l.bits, l.channels, start, std::min(frames, start + segment + overlap));
    }
    ASSERT_GE(per_segment.size(), 3u);
    const double tiled = global(per_segment);
    std::vector<ebur128_state *> one{fresh_state(l)};
    feed(one[0], samples, l.bits, l.channels, 0, frames);
    const double one_pass = global(one);

    // In odd pieces, so that pieces straddle the seams.
    pelk::Loudness at_once(l.channels, l.rate, l.bits), as_s32(l.channels, l.rate, l.bits);
    pelk::LoudnessWorker worker(l.channels, l.rate, l.bits);
    const std::vector<std::uint8_t> pcm = packed(samples, l.bits);
    const std::size_t frame_bytes = l.channels * ((l.bits + 7) / 8);
    for (std::size_t at = 0, piece = 1; at < frames; at += piece, piece = piece * 7 % 30011 + 1) {
        piece = std::min(piece, frames - at);
        at_once.add_pcm(pcm.data() + at * frame_bytes, piece);
        as_s32.add(samples.data() + at * l.channels, piece);
        worker.add_pcm(pcm.data() + at * frame_bytes, piece);
    }
    const double measured = at_once.loudness();
    EXPECT_NEAR(measured, tiled, 1e-9);
    EXPECT_NEAR(measured, one_pass, 1e-6);
    EXPECT_EQ(as_s32.loudness(), measured);
    EXPECT_EQ(worker.finish().loudness(), measured);

    const std::int32_t peak = *std::max_element(samples.begin(), samples.end(), [](std::int32_t a, std::int32_t b) {
        return std::abs(a) < std::abs(b);
    });
    EXPECT_EQ(at_once.peak(), std::abs(peak) / std::ldexp(1.0, l.bits - 1));
    EXPECT_EQ(worker.finish().peak(), at_once.peak());
}

INSTANTIATE_TEST_SUITE_P(Layouts, LoudnessSegments,
                         ::testing::Values(Layout{2, 44100, 16, 34.5}, Layout{1, 48000, 24, 25.0},
                                           Layout{6, 48000, 24, 21.0}));

// A worker handed nothing, or handed a piece and dropped unfinished,
// stops cleanly.
TEST(LoudnessWorker, EmptyAndAbandoned) {
    {
        pelk::LoudnessWorker worker(2, 44100, 16);
        EXPECT_EQ(worker.finish().peak(), 0.0);
    }
    {
        pelk::LoudnessWorker worker(2, 44100, 16);
        const std::vector<std::uint8_t> pcm(4 * 44100 * 12, 0x40);
        worker.add_pcm(pcm.data(), 44100 * 12);
    }
}

}  // namespace
