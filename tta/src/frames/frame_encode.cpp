#include "frames/frame_encode.h"

#include <cstring>

#include "format/byte_buffer.h"
#include "kernels/filter.h"
#include "kernels/rice_coder.h"

namespace tta {

frame_encoder::frame_encoder(const frame_format &format)
    : sink_{{nullptr, &frame_encoder::append, nullptr}, nullptr},
      format_(format),
      kernel_(active_kernels().encoder(format.channels, format.sample_bytes)),
      buffer_(),
      states_() {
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
    init_channel_states(states_, states_ + (format_.channels - 1), format_.sample_bytes, format_.key);
    if (frames) {
        encode_job job{};
        job.buffer = &buffer_;
        job.states = states_;
        job.channels = format_.channels;
        job.in = pcm;
        job.frames = frames;
        kernel_(job);
    }
    write_frame_crc(buffer_);
    flush(buffer_);
}

}  // namespace tta
