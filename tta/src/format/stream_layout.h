// Stream parameter checks and frame arithmetic, the same for both directions.
#ifndef TTA_STREAM_LAYOUT_H
#define TTA_STREAM_LAYOUT_H

#include <tta/codec.h>

#include "common/errors.h"

namespace tta {

constexpr std::uint32_t header_size = 22;

// Sample frames per standard frame: sample_rate * 256 / 245 in 32 bits.
inline std::uint32_t frame_length_of(std::uint32_t sample_rate) { return sample_rate * 256u / 245u; }

// Refuses what the codec cannot hold. 0 channels and rates with no whole
// sample in a frame are refused too: they would leave the channel loops or
// the frame count without meaning.
inline void check_stream_parameters(const TTA_info &info) {
    if (info.stream_format > 2 || info.bits_per_sample < 16 || info.bits_per_sample > 24 ||
        info.channels > TTA_MAX_CHANNELS || info.channels == 0 || frame_length_of(info.sample_rate) == 0)
        raise_error(TTA_ERROR_FORMAT);
}

struct frame_layout {
    std::uint32_t sample_bytes;
    std::uint32_t frame_length;
    std::uint32_t last_frame_length;
    std::uint32_t frame_count;
};

inline frame_layout layout_of(const TTA_info &info) {
    frame_layout l{};
    l.sample_bytes = (info.bits_per_sample + 7) / 8;
    l.frame_length = frame_length_of(info.sample_rate);
    l.last_frame_length = info.sample_count % l.frame_length;
    l.frame_count = info.sample_count / l.frame_length + (l.last_frame_length ? 1 : 0);
    if (!l.last_frame_length) l.last_frame_length = l.frame_length;
    return l;
}

// Bit rate of a frame in kbit/s from its size, CRC included.
inline std::uint32_t bit_rate_of(std::uint32_t frame_bytes) { return frame_bytes * 8u / 1070u; }

}  // namespace tta

#endif  // TTA_STREAM_LAYOUT_H
