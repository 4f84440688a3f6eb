// One frame coded from packed PCM into memory: states, key and CRC restart
// at every frame, so a frame needs nothing of its neighbours and any number
// of encoders can code the frames of one stream at once.
#ifndef TTA_FRAME_ENCODE_H
#define TTA_FRAME_ENCODE_H

#include <tta/codec.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/stream_layout.h"
#include "kernels/kernels.h"

namespace tta {

class frame_encoder {
public:
    explicit frame_encoder(const frame_format &format);
    frame_encoder(const frame_encoder &) = delete;
    frame_encoder &operator=(const frame_encoder &) = delete;

    // Appends the frame coded from `frames` sample frames at pcm (2 or 3
    // bytes a sample, little-endian, channels interleaved), CRC last, to out.
    // Throws std::bad_alloc when out cannot grow.
    void encode(const std::uint8_t *pcm, std::uint32_t frames, std::vector<std::uint8_t> &out);

private:
    static std::int32_t append(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size);

    struct sink_io {
        TTA_io_callback io;  // first member: the callback reaches the record through it
        std::vector<std::uint8_t> *out;
    } sink_;
    frame_format format_;
    encode_kernel kernel_;
    TTA_byte_buffer buffer_;
    TTA_channel_state states_[TTA_MAX_CHANNELS];
};

}  // namespace tta

#endif  // TTA_FRAME_ENCODE_H
