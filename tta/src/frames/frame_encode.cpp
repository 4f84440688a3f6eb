#include "frames/frame_encode.h"

#include <algorithm>
#include <new>

#include "format/byte_buffer.h"
#include "kernels/filter.h"
#include "kernels/rice_coder.h"

namespace tta {
namespace {

// The least room an area is given: the kernels' 8-byte stores stay inside
// it, and a frame's last bits and CRC fit.
constexpr std::size_t min_room = 64;

}  // namespace

frame_encoder::frame_encoder(const frame_format &format, std::uint64_t size_limit)
    : format_(format),
      size_limit_(size_limit),
      kernel_(active_kernels().encoder(format.channels, format.sample_bytes)),
      room_{&frame_encoder::make_room, this},
      sink_{{nullptr, &frame_encoder::spill, nullptr}, this},
      buffer_(),
      states_() {
    buffer_.callbacks = &sink_.io;
}

// The byte buffer's sink, for its own bytes once the frame is given up:
// they are dropped. A full area of out's memory would come here only if its
// room had not been asked for in time: then the frame is given up as well,
// and nothing is written outside that memory.
std::int32_t frame_encoder::spill(TTA_io_callback *io, std::uint8_t *, std::uint32_t size) {
    frame_encoder &self = *reinterpret_cast<sink_record *>(io)->self;
    if (self.failure_ == TTA_OK) self.give_up(TTA_E_MEMORY);
    return static_cast<std::int32_t>(size);
}

// out, whose first `used` bytes hold the frames so far, with room for at
// least n more bytes as its size; false when it cannot grow.
bool frame_encoder::grow(std::size_t used, std::size_t n) {
    coded_bytes &out = *out_;
    const std::size_t least = used + std::max(n, min_room);
    if (out.capacity() < least) {
        // Only the bytes written move.
        out.resize(used);
        try {
            out.reserve(std::max(least, out.capacity() + out.capacity() / 2));
        } catch (const std::bad_alloc &) {
            try {
                out.reserve(least);
            } catch (const std::bad_alloc &) {
                return false;
            }
        }
    }
    out.resize(out.capacity());
    return true;
}

// The rest of the frame goes to the buffer's own bytes, wrapping through
// spill, and the frame is not handed out.
void frame_encoder::give_up(tta_status why) {
    failure_ = why;
    buffer_.position = buffer_.bytes;
    buffer_.end = buffer_.bytes + TTA_BUFFER_SIZE;
}

void frame_encoder::make_room(void *owner, TTA_byte_buffer &b, std::size_t n) {
    auto &self = *static_cast<frame_encoder *>(owner);
    if (self.failure_ != TTA_OK) return;
    if (static_cast<std::size_t>(b.end - b.position) >= n) return;
    const auto used = static_cast<std::size_t>(b.position - self.out_->data());
    // What the kernels ask for is at most 8 bytes more than they write.
    if (used - self.start_ + std::uint64_t{n} > self.size_limit_ + 8) return self.give_up(TTA_E_FORMAT);
    if (!self.grow(used, n)) return self.give_up(TTA_E_MEMORY);
    b.position = self.out_->data() + used;
    b.end = self.out_->data() + self.out_->size();
}

tta_status frame_encoder::encode(const std::uint8_t *pcm, std::uint32_t frames, coded_bytes &out) {
    out_ = &out;
    start_ = out.size();
    failure_ = TTA_OK;
    reset_counters(buffer_);
    // The area starts with room for the frame's PCM: codes are seldom larger.
    if (!grow(start_, static_cast<std::size_t>(std::min<std::uint64_t>(
                          std::uint64_t{frames} * format_.sample_frame_bytes() + 8, size_limit_)))) {
        out.resize(start_);
        return TTA_E_MEMORY;
    }
    buffer_.position = out.data() + start_;
    buffer_.end = out.data() + out.size();
    init_channel_states(states_, states_ + (format_.channels - 1), format_.sample_bytes, format_.key);
    if (frames) {
        encode_job job{};
        job.buffer = &buffer_;
        job.states = states_;
        job.channels = format_.channels;
        job.in = pcm;
        job.frames = frames;
        job.room = &room_;
        kernel_(job);
    }
    // The last bits, at most four bytes, and the CRC.
    make_room(this, buffer_, 8);
    write_frame_crc(buffer_);
    const std::size_t end = failure_ == TTA_OK ? static_cast<std::size_t>(buffer_.position - out.data()) : start_;
    if (failure_ == TTA_OK && end - start_ > size_limit_) failure_ = TTA_E_FORMAT;
    out.resize(failure_ == TTA_OK ? end : start_);
    return failure_;
}

}  // namespace tta
