// One frame decoded from its bytes in memory, in as many calls as the
// caller likes; and, for streams without a usable seek table, one frame
// decoded straight from the source to find where it ends.
#ifndef TTA_FRAME_DECODE_H
#define TTA_FRAME_DECODE_H

#include <tta/codec.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/stream_layout.h"
#include "kernels/kernels.h"
#include "io/source_io.h"

namespace tta {

// Whether a frame's bytes (CRC last) match their CRC; false below 4 bytes.
bool frame_crc_matches(const std::uint8_t *frame, std::size_t size);

class frame_decoder {
public:
    explicit frame_decoder(const frame_format &format);
    frame_decoder(const frame_decoder &) = delete;
    frame_decoder &operator=(const frame_decoder &) = delete;

    // A new frame whose coded values are the data_bytes at data (the CRC
    // not included), read where they are: the bytes must stay until the
    // frame is done.
    void start(const std::uint8_t *data, std::size_t data_bytes);
    // The next n sample frames as PCM into out (room for exactly n). False
    // when the codes ran past the frame's data: what this call wrote is
    // then not the stream's and the frame is unreadable from here on.
    bool decode(std::uint8_t *out, std::uint32_t n);

private:
    static std::int32_t past_end(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size);

    TTA_io_callback past_end_;
    frame_format format_;
    decode_kernel kernel_;
    std::size_t data_bytes_ = 0;
    bool overrun_ = false;
    TTA_byte_buffer buffer_;
    TTA_channel_state states_[TTA_MAX_CHANNELS];
};

enum class locate_result { intact, crc_mismatch, truncated, failed };

// Decodes a frame of `samples` sample frames from the source to find its
// end, without delivering anything. carry holds bytes already read from the
// source past the previous frame and gets those read past this one; frame
// gets this frame's bytes, CRC included. Memory: the frame's bytes, one
// read-ahead buffer and a fixed scratch area.
locate_result locate_frame(byte_source &source, std::vector<std::uint8_t> &carry, const frame_format &format,
                           std::uint32_t samples, std::vector<std::uint8_t> &frame);

}  // namespace tta

#endif  // TTA_FRAME_DECODE_H
