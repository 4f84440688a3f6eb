// tta::tta_encoder: checks the stream parameters, writes the header and the
// place of the seek table, codes PCM into CRC-checked frames and rewrites the
// seek table at the end.
#include <tta/codec.h>

#include <cstring>

#include "format/byte_buffer.h"
#include "classes/codec_state.h"
#include "kernels/filter.h"
#include "kernels/kernels.h"
#include "format/password_key.h"
#include "format/pcm.h"
#include "kernels/rice_coder.h"
#include "format/seek_table.h"
#include "format/stream_header.h"
#include "format/stream_layout.h"

namespace tta {
namespace {

// Header_size bytes go out here, so init_set_info can place the seek table at exactly
// start_position + header_size.
void write_stream_header(TTA_byte_buffer &b, const tta_format &format, std::uint32_t stream_format) {
    std::uint8_t header[header_size];
    make_stream_header(format, stream_format, header);
    reset_counters(b);
    for (std::uint8_t byte : header) put_byte(b, byte);
}

// The sample frames of a block, which must hold whole ones; an encoder
// that was never set up refuses every block.
std::uint32_t sample_frames_of(std::uint32_t input_bytes, const TTA_channel_state *states,
                               const TTA_channel_state *last, std::uint32_t sample_bytes) {
    if (!last) raise_error(TTA_ERROR_FORMAT);
    // last points at the final channel's state, so its distance from the first plus one is the
    // channel count. Two channels of 2 bytes give 4: a block of 4096 bytes holds 1024 sample
    // frames, while one of 4098 is refused.
    const std::uint32_t sample_frame_bytes = static_cast<std::uint32_t>(last - states + 1) * sample_bytes;
    if (input_bytes % sample_frame_bytes) raise_error(TTA_ERROR_FORMAT);
    return input_bytes / sample_frame_bytes;
}

void encode_run(encode_kernel kernel, TTA_byte_buffer &buffer, TTA_channel_state *states, unsigned channels,
                const std::uint8_t *in, std::uint32_t frames) {
    encode_job job{};
    job.buffer = &buffer;
    job.states = states;
    job.channels = channels;
    job.in = in;
    job.frames = frames;
    kernel(job);
}

}  // namespace

tta_encoder::tta_encoder(TTA_io_callback *io) : sample_shift(0) {
    codec_state::start(*this, io);
    rewind(byte_buffer);
}

// seek_entries must be null first, because copy_shared releases whatever table the target holds.
tta_encoder::tta_encoder(const tta_encoder &other) : seek_entries(nullptr) { copy_from(other); }

tta_encoder &tta_encoder::operator=(const tta_encoder &other) {
    if (this != &other) copy_from(other);
    return *this;
}

tta_encoder::~tta_encoder() { release_seek_entries(seek_entries); }

void tta_encoder::copy_from(const tta_encoder &other) {
    codec_state::copy_shared(*this, other);
    sample_shift = other.sample_shift;
}

// The key reaches the channel states only when a frame begins, so it must be set before
// init_set_info, which begins frame 0.
void tta_encoder::set_password(void const *data, std::uint32_t length) {
    derive_password_key(data, length, password_key);
}

void tta_encoder::init_set_info(TTA_info *info, std::uint64_t start_position) {
    // Checked before any output, so a refused format writes nothing.
    const tta_format format = checked_format(*info);
    TTA_io_callback *io = byte_buffer.callbacks;
    if (start_position && io->seek_to(io, start_position) < 0) raise_error(TTA_ERROR_SEEK);

    rewind(byte_buffer);
    write_stream_header(byte_buffer, format, info->stream_format);
    seek_table_position = start_position + header_size;
    // Sets frame_count, which sizes both the table and its reserved space below.
    codec_state::set_layout(*this, format, info->stream_format);

    release_seek_entries(seek_entries);
    seek_entries = allocate_seek_entries(frame_count);
    if (!seek_entries) raise_error(TTA_ERROR_MEMORY);
    // Room for the sizes and their CRC, rewritten by finalize.
    put_zeros(byte_buffer, (std::uint64_t{frame_count} + 1) * 4);

    // Must precede frame_init, which passes it on to set up the channel states. A new encoder
    // whose setup failed earlier still has null here and refuses blocks.
    last_channel = channel_states + (format.channels - 1);
    sample_shift = (4 - sample_bytes) * 8;
    codec_state::rewind_frames(*this);
    frame_init(0);
}

void tta_encoder::frame_init(std::uint32_t frame) {
    // Past the last frame nothing changes: frame_position stays equal to current_frame_length,
    // which ends process_stream's loop.
    if (frame >= frame_count) return;
    frame_number = frame;
    codec_state::begin_frame(*this);
}

void tta_encoder::frame_reset(std::uint32_t frame, TTA_io_callback *io) {
    byte_buffer.callbacks = io;
    rewind(byte_buffer);
    frame_init(frame);
}

void tta_encoder::process_stream(std::uint8_t *input, std::uint32_t input_bytes, TTA_progress_callback callback) {
    if (input_bytes == 0) return;
    // A block must hold whole sample frames, and no more than the stream has
    // left: anything else is refused before a byte of it is coded.
    const std::uint32_t sample_frames = sample_frames_of(input_bytes, channel_states, last_channel, sample_bytes);
    const auto channels = static_cast<unsigned>(last_channel - channel_states) + 1;
    // Computed in 64 bits, as the product can exceed 32. With 3 frames of 1000 and a last one of
    // 400, total is 2400; at frame 1, position 80, coded is 1080 and 1320 may still come.
    const std::uint64_t total =
        frame_count ? std::uint64_t{frame_count - 1} * frame_length + last_frame_length : 0;
    // After the last frame the plain formula would give 3000 in that example, and the unsigned
    // total - coded would wrap instead of giving 0.
    const std::uint64_t coded =
        frame_number >= frame_count ? total : std::uint64_t{frame_number} * frame_length + frame_position;
    if (sample_frames > total - coded) raise_error(TTA_ERROR_FORMAT);

    const encode_kernel kernel = active_kernels().encoder(channels, sample_bytes);
    const std::uint8_t *in = input;
    for (std::uint32_t remaining = sample_frames; remaining && frame_position < current_frame_length;) {
        const std::uint32_t left = current_frame_length - frame_position;
        // A block may span frames: 1500 sample frames at the start of a 1000-long frame are coded
        // as 1000, then 500 in the next.
        const std::uint32_t n = remaining < left ? remaining : left;
        encode_run(kernel, byte_buffer, channel_states, channels, in, n);
        in += n * channels * sample_bytes;
        remaining -= n;
        frame_position += n;
        if (frame_position == current_frame_length) {
            write_frame_crc(byte_buffer);
            // An entry here is the frame's size in bytes, not a position as in the decoder. It
            // must be read before frame_init, which resets the count.
            seek_entries[frame_number] = byte_buffer.byte_count;
            ++frame_number;
            bit_rate = bit_rate_of(byte_buffer.byte_count);
            // frame_number is already raised, so the callback sees the number of finished frames.
            if (callback) callback(bit_rate, frame_number, frame_count);
            frame_init(frame_number);
        }
    }
}

// Codes within the current frame only: it neither records a size nor moves to the next frame. Once
// the frame is full, calls code nothing until frame_reset or frame_init begins another.
void tta_encoder::process_frame(std::uint8_t *input, std::uint32_t input_bytes) {
    if (input_bytes == 0) return;
    const std::uint32_t sample_frames = sample_frames_of(input_bytes, channel_states, last_channel, sample_bytes);
    const auto channels = static_cast<unsigned>(last_channel - channel_states) + 1;

    if (frame_position >= current_frame_length) return;
    const std::uint32_t left = current_frame_length - frame_position;
    const std::uint32_t n = sample_frames < left ? sample_frames : left;
    encode_run(active_kernels().encoder(channels, sample_bytes), byte_buffer, channel_states, channels, input, n);
    frame_position += n;
    if (frame_position == current_frame_length) {
        write_frame_crc(byte_buffer);
        bit_rate = bit_rate_of(byte_buffer.byte_count);
    }
}

void tta_encoder::finalize() {
    // Buffered frame data belongs at the current output position, so it must go out before
    // write_seek_table moves back.
    flush(byte_buffer);
    write_seek_table();
}

void tta_encoder::write_seek_table() {
    if (!seek_entries) return;
    TTA_io_callback *io = byte_buffer.callbacks;
    if (io->seek_to(io, seek_table_position) < 0) raise_error(TTA_ERROR_SEEK);
    rewind(byte_buffer);
    // Restarts the CRC so that it covers the sizes alone, as the decoder's read_seek_table
    // expects.
    reset_counters(byte_buffer);
    for (std::uint32_t k = 0; k < frame_count; ++k) put_uint32(byte_buffer, static_cast<std::uint32_t>(seek_entries[k]));
    put_crc(byte_buffer);
    flush(byte_buffer);
}

std::uint32_t tta_encoder::get_rate() { return bit_rate; }

}  // namespace tta
