// The layout of a TTA file around its frames: an optional ID3v2 tag, the
// 22-byte header and the seek table of frame sizes. Read here so that pelk
// knows where every frame lies and can check each one on its own.
#ifndef PELK_TTA_CONTAINER_H
#define PELK_TTA_CONTAINER_H

#include <tta/codec.h>

#include <cstdint>
#include <string>
#include <vector>

#include "input_stream.h"

namespace pelk {

constexpr std::uint32_t tta_header_bytes = 22;

// Length of the ID3v2 tag that starts with these 10 bytes (head, body and
// footer); 0 when they start no tag.
std::uint64_t id3_tag_bytes(const std::uint8_t head[10]);

// Frame arithmetic of a stream (sample frames; a frame lasts 256/245 s).
struct FrameLayout {
    std::uint32_t sample_bytes = 0;       // 2 or 3 bytes per decoded sample
    std::uint32_t frame_length = 0;       // sample frames in a full frame
    std::uint32_t last_frame_length = 0;  // sample frames in the last frame
    std::uint32_t frame_count = 0;

    static FrameLayout of(const TTA_info &info);
    std::uint32_t samples_in(std::uint32_t frame) const {
        return frame + 1 == frame_count ? last_frame_length : frame_length;
    }
    // Largest plausible size of one coded frame, CRC included.
    std::uint64_t max_frame_bytes(std::uint32_t channels) const;
};

struct StreamLayout {
    std::uint64_t tag_bytes = 0;  // length of a leading ID3v2 tag
    std::uint8_t header[tta_header_bytes] = {};
    TTA_info info{};
    FrameLayout layout;
    std::vector<std::uint8_t> table;         // the seek table as stored, CRC included
    std::vector<std::uint32_t> frame_sizes;  // from the table
    bool table_crc_ok = false;
    bool table_usable = false;               // CRC matches and every size is plausible
    std::uint64_t frames_start = 0;          // input position of frame 0
    std::uint64_t frames_bytes = 0;          // sum of the frame sizes

    double seconds() const { return info.sample_rate ? double(info.sample_count) / info.sample_rate : 0.0; }
    double frame_time(std::uint32_t frame) const {
        return info.sample_rate ? double(frame) * layout.frame_length / info.sample_rate : 0.0;
    }
    std::uint64_t frame_offset(std::uint32_t frame) const;
    std::uint32_t frame_of_sample(std::uint64_t sample) const {
        return static_cast<std::uint32_t>(sample / layout.frame_length);
    }
    // Bytes of one decoded sample frame.
    std::uint32_t sample_frame_bytes() const { return info.channels * layout.sample_bytes; }
};

// Reads the tag, header and seek table from the input's current position (its
// start); leaves the input at frame 0. Throws Failure naming the problem.
StreamLayout read_stream_layout(InputStream &in);

// The header and seek table as one block, the image the decoder opens.
std::vector<std::uint8_t> header_image(const StreamLayout &stream);

}  // namespace pelk

#endif  // PELK_TTA_CONTAINER_H
