#include "frames/frame_encode.h"

#include <cstring>

#include "format/byte_buffer.h"
#include "kernels/filter.h"
#include "kernels/rice_coder.h"

namespace tta {

frame_encoder::frame_encoder(unsigned channels, std::uint32_t sample_bytes, const std::int8_t key[8])
    : sink_{{nullptr, &frame_encoder::append, nullptr}, nullptr},
      channels_(channels),
      sample_bytes_(sample_bytes),
      key_(),
      kernel_(active_kernels().encoder(channels, sample_bytes)),
      buffer_(),
      states_() {
    std::memcpy(key_, key, sizeof key_);
    buffer_.callbacks = &sink_.io;
}

// The byte buffer hands over its bytes a buffer at a time; a vector that
// cannot grow throws std::bad_alloc, which goes straight to encode()'s
// caller.
std::int32_t frame_encoder::append(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size) {
    auto *sink = reinterpret_cast<sink_io *>(io);
    sink->out->insert(sink->out->end(), buffer, buffer + size);
    return static_cast<std::int32_t>(size);
}

void frame_encoder::encode(const std::uint8_t *pcm, std::uint32_t frames, std::vector<std::uint8_t> &out) {
    sink_.out = &out;
    rewind(buffer_);
    reset_counters(buffer_);
    init_channel_states(states_, states_ + (channels_ - 1), sample_bytes_, key_);
    if (frames) {
        encode_job job{};
        job.buffer = &buffer_;
        job.states = states_;
        job.channels = channels_;
        job.in = pcm;
        job.frames = frames;
        kernel_(job);
    }
    write_frame_crc(buffer_);
    flush(buffer_);
}

}  // namespace tta
