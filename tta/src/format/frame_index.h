// Where every frame of a stream lies and how many samples it holds, from the
// header's parameters and the seek table's sizes: O(1) lookups, and the
// verdicts that decide whether the table can be trusted.
#ifndef TTA_FRAME_INDEX_H
#define TTA_FRAME_INDEX_H

#include <cstdint>
#include <vector>

#include "format/stream_layout.h"

namespace tta {

// The stream's frame layout with its channels and length.
struct frame_index : frame_layout {
    std::uint32_t channels = 0;
    std::uint64_t sample_count = 0;
    // Offsets of frames 0..frame_count (the last one is the end of the
    // frames), filled when the whole table was read; empty otherwise.
    std::vector<std::uint64_t> offsets;
    bool table_crc_ok = false;
    bool all_plausible = false;

    bool has_sizes() const { return !offsets.empty(); }
    bool usable() const { return has_sizes() && table_crc_ok && all_plausible; }

    std::uint32_t samples_in(std::uint32_t frame) const {
        return frame + 1 == frame_count ? last_frame_length : frame_length;
    }
    std::uint64_t first_sample(std::uint32_t frame) const { return std::uint64_t{frame} * frame_length; }
    // The frame a sample frame lies in (frame_count for sample_count and past it).
    std::uint32_t frame_holding(std::uint64_t sample) const {
        return sample >= sample_count ? frame_count : static_cast<std::uint32_t>(sample / frame_length);
    }
    std::uint64_t offset(std::uint32_t frame) const { return offsets[frame]; }
    std::uint32_t size(std::uint32_t frame) const {
        return static_cast<std::uint32_t>(offsets[frame + 1] - offsets[frame]);
    }
    std::uint64_t frame_pcm_bytes(std::uint32_t frame) const {
        return std::uint64_t{samples_in(frame)} * channels * sample_bytes;
    }
    // Whether size bytes can hold the frame: every value takes at least one
    // bit and the CRC four bytes; no value takes more than four times its
    // PCM bytes, with room to spare.
    bool plausible(std::uint32_t frame, std::uint64_t size) const {
        const std::uint64_t values = std::uint64_t{samples_in(frame)} * channels;
        return size >= (values + 7) / 8 + 4 && size <= values * sample_bytes * 4 + (std::uint64_t{1} << 20);
    }
};

}  // namespace tta

#endif  // TTA_FRAME_INDEX_H
