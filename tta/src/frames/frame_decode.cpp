#include "frames/frame_decode.h"

#include <algorithm>
#include <cstring>

#include "format/byte_buffer.h"
#include "kernels/filter.h"

namespace tta {

bool frame_crc_matches(const std::uint8_t *frame, std::size_t size) {
    if (size < 4) return false;
    const std::uint8_t *stored = frame + size - 4;
    const std::uint32_t expected = std::uint32_t{stored[0]} | std::uint32_t{stored[1]} << 8 |
                                   std::uint32_t{stored[2]} << 16 | std::uint32_t{stored[3]} << 24;
    return crc32_of(frame, size - 4) == expected;
}

frame_decoder::frame_decoder(const frame_format &format)
    : past_end_{&frame_decoder::past_end, nullptr, nullptr},
      format_(format),
      kernel_(active_kernels().decoder(format.channels, format.sample_bytes, false)),
      buffer_(),
      states_() {
    buffer_.callbacks = &past_end_;
    mark_empty(buffer_);
}

// Codes that run past the frame's data read the buffer's own bytes, zeros
// that nothing writes, as long as they like: decode() finds from the byte
// count that they are past the data, so such bytes never reach a caller,
// and the end of the data needs no exception.
std::int32_t frame_decoder::past_end(TTA_io_callback *, std::uint8_t *, std::uint32_t size) {
    return static_cast<std::int32_t>(size);
}

void frame_decoder::start(const std::uint8_t *data, std::size_t data_bytes) {
    data_bytes_ = data_bytes;
    overrun_ = false;
    if (data_bytes >= 8) {
        // The kernels read the frame's bytes where they are: through
        // position they only read, never write.
        buffer_.position = const_cast<std::uint8_t *>(data);
        buffer_.end = buffer_.position + data_bytes;
    } else {
        // Fewer bytes than the kernels' eight-byte loads: copied into the
        // buffer, whose other bytes stay zeros.
        std::memset(buffer_.bytes, 0, 8);
        if (data_bytes) std::memcpy(buffer_.bytes, data, data_bytes);
        buffer_.position = buffer_.bytes;
        buffer_.end = buffer_.bytes + TTA_BUFFER_SIZE;
    }
    reset_counters(buffer_);
    init_channel_states(states_, states_ + (format_.channels - 1), format_.sample_bytes, format_.key);
}

bool frame_decoder::decode(std::uint8_t *out, std::uint32_t n) {
    if (overrun_) return false;
    if (!n) return true;
    decode_job job{};
    job.buffer = &buffer_;
    job.states = states_;
    job.channels = format_.channels;
    job.out = out;
    job.out_end = out + std::size_t{n} * format_.sample_frame_bytes();
    job.frames = n;
    job.byte_stop = 0xFFFFFFFFu;
    kernel_(job);
    if (job.done != n || buffer_.byte_count > data_bytes_) overrun_ = true;
    return !overrun_;
}

namespace {

// Reads the source for the locating decoder: carried bytes first, then
// whole buffers (the byte buffer takes every refill as full), every byte
// kept.
struct recording_io {
    TTA_io_callback io;
    byte_source *source;
    std::vector<std::uint8_t> *carry;
    std::size_t carried = 0;  // bytes of carry handed out
    std::vector<std::uint8_t> *recorded;
    bool failed = false;
};

std::int32_t record(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size) {
    auto *r = reinterpret_cast<recording_io *>(io);
    std::size_t n = std::min<std::size_t>(size, r->carry->size() - r->carried);
    if (n) std::memcpy(buffer, r->carry->data() + r->carried, n);
    r->carried += n;
    if (n < size) {
        const std::int64_t got = r->source->read_full(buffer + n, size - n);
        if (got < 0) {
            r->failed = true;
            return 0;
        }
        n += static_cast<std::size_t>(got);
    }
    r->recorded->insert(r->recorded->end(), buffer, buffer + n);
    return static_cast<std::int32_t>(n);
}

}  // namespace

locate_result locate_frame(byte_source &source, std::vector<std::uint8_t> &carry, const frame_format &format,
                           std::uint32_t samples, std::vector<std::uint8_t> &frame) {
    frame.clear();
    recording_io io{{&record, nullptr, nullptr}, &source, &carry, 0, &frame};
    auto buffer = std::make_unique<TTA_byte_buffer>();
    buffer->callbacks = &io.io;
    mark_empty(*buffer);
    reset_counters(*buffer);
    TTA_channel_state states[TTA_MAX_CHANNELS];
    init_channel_states(states, states + (format.channels - 1), format.sample_bytes, format.key);
    const decode_kernel kernel = active_kernels().decoder(format.channels, format.sample_bytes, false);
    constexpr std::uint32_t scratch_frames = 4096;
    std::vector<std::uint8_t> scratch(std::size_t{scratch_frames} * format.sample_frame_bytes());
    bool intact = false, ended = false;
    try {
        for (std::uint32_t done = 0; done < samples;) {
            decode_job job{};
            job.buffer = buffer.get();
            job.states = states;
            job.channels = format.channels;
            job.out = scratch.data();
            job.out_end = scratch.data() + scratch.size();
            job.frames = std::min(samples - done, scratch_frames);
            job.byte_stop = 0xFFFFFFFFu;
            kernel(job);
            if (job.done != job.frames) return locate_result::failed;
            done += job.done;
        }
        intact = check_crc(*buffer);
    } catch (const tta_exception &) {
        ended = true;  // the source ended (or failed) inside the frame
    }
    const std::size_t used = buffer->byte_count;
    // Bytes past what the source delivered are not the frame's.
    const bool complete = !ended && used <= frame.size() && !io.failed;
    // What was read past the frame goes to the next one.
    std::vector<std::uint8_t> rest;
    if (carry.size() > io.carried) rest.assign(carry.begin() + static_cast<std::ptrdiff_t>(io.carried), carry.end());
    if (complete) rest.insert(rest.begin(), frame.begin() + static_cast<std::ptrdiff_t>(used), frame.end());
    carry.swap(rest);
    if (io.failed) return locate_result::failed;
    if (!complete) return locate_result::truncated;
    frame.resize(used);
    return intact ? locate_result::intact : locate_result::crc_mismatch;
}

}  // namespace tta
