// Audio whose codes are far larger than its PCM, and a sink that keeps
// nothing but counts how far the stream reaches: the writer's memory test
// and the writer's memory benchmark measure with them.
#ifndef PELK_TEST_SUPPORT_INCOMPRESSIBLE_H
#define PELK_TEST_SUPPORT_INCOMPRESSIBLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

// Takes every byte and keeps none; `end` is the stream's size.
struct counting_sink {
    std::uint64_t at = 0, end = 0;
    static int write(void *user, const void *, std::size_t size) {
        auto &s = *static_cast<counting_sink *>(user);
        s.at += size;
        if (s.at > s.end) s.end = s.at;
        return 0;
    }
    static int seek(void *user, std::uint64_t offset) {
        static_cast<counting_sink *>(user)->at = offset;
        return 0;
    }
};

// Full-scale 24-bit noise, packed: `values` samples of 3 bytes.
inline std::vector<std::uint8_t> noise24(std::size_t values) {
    std::vector<std::uint8_t> pcm(values * 3);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < values; ++i) {
        state = state * 1664525u + 1013904223u;
        pcm[3 * i] = static_cast<std::uint8_t>(state >> 8);
        pcm[3 * i + 1] = static_cast<std::uint8_t>(state >> 16);
        pcm[3 * i + 2] = static_cast<std::uint8_t>(state >> 24);
    }
    return pcm;
}

}  // namespace test_support

#endif  // PELK_TEST_SUPPORT_INCOMPRESSIBLE_H
