// Stream parameters: the one check of a format (the C interface's
// tta_format, which readers, writers, frame codecs and the classes all
// convert to), the frame arithmetic, and the parameters a frame is coded
// with; the same for both directions.
#ifndef TTA_STREAM_LAYOUT_H
#define TTA_STREAM_LAYOUT_H

#include <tta/tta.h>

#include <cstdint>
#include <cstring>

namespace tta {

constexpr std::uint32_t header_size = 22;

// Sample frames per standard frame: sample_rate * 256 / 245 in 32 bits.
inline std::uint32_t frame_length_of(std::uint32_t sample_rate) { return sample_rate * 256u / 245u; }

// Bytes of a sample in PCM: 2 for 16 bits, 3 for 17 to 24.
inline std::uint32_t sample_bytes_of(std::uint32_t bits_per_sample) { return (bits_per_sample + 7) / 8; }

// The first parameter the codec cannot hold, as a stream's header reports
// it (TTA_E_BAD_CHANNELS, TTA_E_BAD_BITS, TTA_E_BAD_RATE), or TTA_OK. 0
// channels and rates with no whole sample in a frame are refused too: they
// would leave the channel loops or the frame count without meaning.
inline tta_status format_problem(const tta_format &f) {
    if (f.channels < 1 || f.channels > TTA_MAX_CHANNELS) return TTA_E_BAD_CHANNELS;
    if (f.bits_per_sample < 16 || f.bits_per_sample > 24) return TTA_E_BAD_BITS;
    if (frame_length_of(f.sample_rate) == 0) return TTA_E_BAD_RATE;
    return TTA_OK;
}

struct frame_layout {
    std::uint32_t sample_bytes = 0;
    std::uint32_t frame_length = 0;
    std::uint32_t last_frame_length = 0;  // the frame length when sample_count is 0
    std::uint32_t frame_count = 0;
};

// The layout of a checked format.
inline frame_layout layout_of(const tta_format &f) {
    frame_layout l{};
    l.sample_bytes = sample_bytes_of(f.bits_per_sample);
    l.frame_length = frame_length_of(f.sample_rate);
    l.last_frame_length = f.sample_count % l.frame_length;
    l.frame_count = f.sample_count / l.frame_length + (l.last_frame_length ? 1 : 0);
    if (!l.last_frame_length) l.last_frame_length = l.frame_length;
    return l;
}

// What coding a frame needs: its samples' shape and the password's key
// (zeros for none).
struct frame_format {
    unsigned channels = 0;
    std::uint32_t sample_bytes = 0;
    std::int8_t key[8] = {};
    std::uint32_t sample_frame_bytes() const { return channels * sample_bytes; }
};

// The frame format of a format whose channels and bits are checked.
inline frame_format frame_format_of(const tta_format &f, const std::int8_t key[8]) {
    frame_format ff;
    ff.channels = f.channels;
    ff.sample_bytes = sample_bytes_of(f.bits_per_sample);
    std::memcpy(ff.key, key, sizeof ff.key);
    return ff;
}

// Bit rate of a frame in kbit/s from its size, CRC included.
inline std::uint32_t bit_rate_of(std::uint32_t frame_bytes) { return frame_bytes * 8u / 1070u; }

}  // namespace tta

#endif  // TTA_STREAM_LAYOUT_H
