// tta::tta_decoder: opening a stream (ID3v2 tag, header, seek table),
// decoding frames to interleaved PCM with damaged-frame handling, seeking.
#include <tta/codec.h>

#include <cstdlib>
#include <cstring>
#include <new>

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

// Length of a leading ID3v2 tag, 0 when there is none. Always the first read
// after mark_empty, so a mismatch can simply re-deliver the buffer's bytes.
std::uint32_t skip_id3_tag(TTA_byte_buffer &b) {
    reset_counters(b);
    static const std::uint8_t magic[3] = {'I', 'D', '3'};
    for (std::uint8_t expected : magic) {
        if (get_byte(b) != expected) {
            b.position = b.bytes;
            return 0;
        }
    }
    // The two version bytes pass neither the CRC nor the count.
    for (int i = 0; i < 2; ++i) {
        if (b.position == b.end) refill(b);
        ++b.position;
    }
    const std::uint8_t flags = get_byte(b);
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size = (size << 7) | (get_byte(b) & 0x7Fu);
    if (flags & 0x10u) size += 10;  // footer
    discard_bytes(b, size);
    return size + 10;
}

// Fills *info from the header; returns the header's length with any tag.
std::uint32_t read_stream_header(TTA_byte_buffer &b, TTA_info *info) {
    const std::uint32_t tag = skip_id3_tag(b);
    reset_counters(b);
    static const std::uint8_t magic[4] = {'T', 'T', 'A', '1'};
    std::uint8_t header[18];
    for (unsigned i = 0; i < 4; ++i)
        if ((header[i] = get_byte(b)) != magic[i]) raise_error(TTA_ERROR_FORMAT);
    for (unsigned i = 4; i < sizeof header; ++i) header[i] = get_byte(b);
    tta_format f{};
    info->stream_format = read_header_fields(header, f);
    info->channels = f.channels;
    info->bits_per_sample = f.bits_per_sample;
    info->sample_rate = f.sample_rate;
    info->sample_count = f.sample_count;
    if (!check_crc(b)) raise_error(TTA_ERROR_FILE);
    return tag + header_size;
}

}  // namespace

tta_decoder::tta_decoder(TTA_io_callback *io) : seek_table_valid(false), has_password(false) {
    // The buffer starts zeroed and empty, so stale reads are the same every run.
    codec_state::start(*this, io);
    mark_empty(byte_buffer);
}

tta_decoder::tta_decoder(const tta_decoder &other) : seek_entries(nullptr) { copy_from(other); }

tta_decoder &tta_decoder::operator=(const tta_decoder &other) {
    if (this != &other) copy_from(other);
    return *this;
}

tta_decoder::~tta_decoder() { release_seek_entries(seek_entries); }

void tta_decoder::copy_from(const tta_decoder &other) {
    codec_state::copy_shared(*this, other);
    seek_table_valid = other.seek_table_valid;
    has_password = other.has_password;
}

void tta_decoder::set_password(void const *data, std::uint32_t length) {
    derive_password_key(data, length, password_key);
    has_password = true;
}

void tta_decoder::init_get_info(TTA_info *info, std::uint64_t start_position) {
    TTA_io_callback *io = byte_buffer.callbacks;
    if (start_position && io->seek_to(io, start_position) < 0) raise_error(TTA_ERROR_SEEK);
    mark_empty(byte_buffer);
    const std::uint32_t header_length = read_stream_header(byte_buffer, info);
    const tta_format format = checked_format(*info);
    if (info->stream_format == 2 && !has_password) raise_error(TTA_ERROR_PASSWORD);

    seek_table_position = start_position + header_length;
    codec_state::set_layout(*this, format, info->stream_format);

    release_seek_entries(seek_entries);
    seek_table_valid = false;
    seek_table_valid = read_seek_table();

    last_channel = channel_states + (format.channels - 1);
    codec_state::rewind_frames(*this);
    frame_init(0, false);
}

void tta_decoder::init_set_info(TTA_info *info) {
    const tta_format format = checked_format(*info);
    // Headerless frames have no seek table: one left by an earlier stream
    // would not match them and is released, so nothing seeks through it.
    release_seek_entries(seek_entries);
    seek_table_valid = false;
    codec_state::set_layout(*this, format, info->stream_format);
    last_channel = channel_states + (format.channels - 1);
    mark_empty(byte_buffer);
    codec_state::rewind_frames(*this);
    frame_init(0, false);
}

// The table is filled as its sizes are read and grows with them, so the
// memory it takes is bounded by the bytes the source really holds, not by
// what a damaged header claims. A failure leaves no table behind.
bool tta_decoder::read_seek_table() {
    reset_counters(byte_buffer);
    std::uint64_t position = seek_table_position + 4ull * (std::uint64_t{frame_count} + 1);
    std::uint64_t capacity = frame_count < 65536u ? frame_count : 65536u;
    std::uint64_t *entries = allocate_seek_entries(capacity);
    if (!entries) raise_error(TTA_ERROR_MEMORY);
    try {
        for (std::uint32_t k = 0; k < frame_count; ++k) {
            if (k == capacity) {
                capacity = capacity * 2 < frame_count ? capacity * 2 : frame_count;
                void *grown = capacity <= SIZE_MAX / sizeof(std::uint64_t)
                                  ? std::realloc(entries, static_cast<std::size_t>(capacity) * sizeof(std::uint64_t))
                                  : nullptr;
                if (!grown) raise_error(TTA_ERROR_MEMORY);
                entries = static_cast<std::uint64_t *>(grown);
            }
            entries[k] = position;
            position += get_uint32(byte_buffer);
        }
        seek_entries = entries;
    } catch (...) {
        std::free(entries);
        throw;
    }
    return check_crc(byte_buffer);
}

void tta_decoder::frame_init(std::uint32_t frame, bool seek) {
    if (frame >= frame_count) return;
    frame_number = frame;
    if (seek && seek_table_valid) {
        TTA_io_callback *io = byte_buffer.callbacks;
        const std::uint64_t position = seek_entries[frame];
        if (position && io->seek_to(io, position) < 0) raise_error(TTA_ERROR_SEEK);
        mark_empty(byte_buffer);
    }
    codec_state::begin_frame(*this);
}

namespace {

// Packs one sample frame at out; the area ends at end. A 3-byte sample is one
// 4-byte store except where the fourth byte would fall outside the area.
TTA_INLINE void pack_sample_frame(std::uint8_t *out, const std::uint8_t *end, const std::int32_t *values,
                                  unsigned channels, std::uint32_t sample_bytes) {
    if (sample_bytes == 2) {
        for (unsigned c = 0; c < channels; ++c, out += 2) store_le16(out, values[c]);
        return;
    }
    for (unsigned c = 0; c < channels; ++c, out += 3) {
        if (end - out >= 4)
            store_le32(out, values[c]);
        else
            store_le24(out, values[c]);
    }
}

// A job decoding up to `frames` sample frames into [out, end).
decode_job decode_job_for(TTA_byte_buffer &buffer, TTA_channel_state *states, unsigned channels, std::uint8_t *out,
                          const std::uint8_t *end, std::uint32_t frames, std::uint32_t byte_stop) {
    decode_job job{};
    job.buffer = &buffer;
    job.states = states;
    job.channels = channels;
    job.out = out;
    job.out_end = end;
    job.frames = frames;
    job.byte_stop = byte_stop;
    return job;
}

}  // namespace

std::int32_t tta_decoder::process_stream(std::uint8_t *output, std::uint32_t output_bytes,
                                         TTA_progress_callback callback) {
    if (frame_position >= current_frame_length || !last_channel) return 0;
    const auto channels = static_cast<unsigned>(last_channel - channel_states) + 1;
    const std::uint32_t frame_bytes = channels * sample_bytes;
    std::uint8_t *out = output;
    const std::uint8_t *const end = output + output_bytes;
    std::uint32_t count = 0;
    const decode_kernel kernel = active_kernels().decoder(channels, sample_bytes, false);

    // A sample frame is begun only when it fits whole.
    while (static_cast<std::uint32_t>(end - out) >= frame_bytes) {
        const std::uint32_t room = static_cast<std::uint32_t>(end - out) / frame_bytes;
        const std::uint32_t left = current_frame_length - frame_position;
        decode_job job =
            decode_job_for(byte_buffer, channel_states, channels, out, end, room < left ? room : left, 0xFFFFFFFFu);
        kernel(job);
        out += job.done * frame_bytes;
        count += job.done;
        frame_position += job.done;
        if (frame_position == current_frame_length) {
            const bool intact = read_frame_crc(byte_buffer);
            if (!intact) {
                // Everything this call returns is silenced, and without a
                // usable seek table decoding ends here.
                std::memset(output, 0, output_bytes);
                if (!seek_table_valid) return static_cast<std::int32_t>(count);
            }
            ++frame_number;
            bit_rate = bit_rate_of(byte_buffer.byte_count);
            if (callback) callback(bit_rate, frame_number, frame_count);
            if (frame_number == frame_count) return static_cast<std::int32_t>(count);
            frame_init(frame_number, !intact);
            if (frame_position >= current_frame_length) return static_cast<std::int32_t>(count);
        }
    }
    return static_cast<std::int32_t>(count);
}

std::int32_t tta_decoder::process_frame(std::uint32_t frame_bytes, std::uint8_t *output,
                                        std::uint32_t output_bytes) {
    if (byte_buffer.byte_count >= frame_bytes || !last_channel) return 0;
    const auto channels = static_cast<unsigned>(last_channel - channel_states) + 1;
    const std::uint32_t sample_frame_bytes = channels * sample_bytes;
    std::uint8_t *out = output;
    const std::uint8_t *const end = output + output_bytes;
    std::uint32_t count = 0;
    std::int32_t values[TTA_MAX_CHANNELS];

    // The frame ends at its sample count. Its last values may sit in the
    // bits of its last data byte, so reading that byte ends nothing; a value
    // that takes a byte of the CRC's place means the data ran out early (a
    // damaged frame, or a size short of the truth): the CRC is read there,
    // and a mismatch silences the area. A size too small to hold a CRC only
    // stops the call. Values of an unfinished sample frame are dropped.
    const bool has_crc = frame_bytes >= 4;
    const std::uint32_t data_bytes = frame_bytes - 4;
    const auto finish = [&]() {
        if (!read_frame_crc(byte_buffer)) std::memset(output, 0, output_bytes);
        bit_rate = bit_rate_of(byte_buffer.byte_count);
        return static_cast<std::int32_t>(count);
    };
    const decode_kernel kernel = active_kernels().decoder(channels, sample_bytes, true);
    while (static_cast<std::uint32_t>(end - out) >= sample_frame_bytes && frame_position < current_frame_length) {
        const std::uint32_t room = static_cast<std::uint32_t>(end - out) / sample_frame_bytes;
        const std::uint32_t left = current_frame_length - frame_position;
        decode_job job = decode_job_for(byte_buffer, channel_states, channels, out, end, room < left ? room : left,
                                        has_crc ? data_bytes + 1 : frame_bytes);
        kernel(job);
        out += job.done * sample_frame_bytes;
        count += job.done;
        frame_position += job.done;
        if (!job.stopped && frame_position != current_frame_length) continue;
        if ((job.partial == 0 && frame_position == current_frame_length) || (has_crc && byte_buffer.byte_count > data_bytes))
            return finish();
        if (byte_buffer.byte_count >= frame_bytes) return static_cast<std::int32_t>(count);
    }

    // Value by value, for calls that go on after the frame's last sample frame.
    while (static_cast<std::uint32_t>(end - out) >= sample_frame_bytes) {
        for (unsigned c = 0; c < channels; ++c) {
            values[c] = decode_channel_value(byte_buffer, channel_states[c]);
            if (c == channels - 1) {
                restore_channels(values, channels);
                pack_sample_frame(out, end, values, channels, sample_bytes);
                out += sample_frame_bytes;
                ++count;
                ++frame_position;
            }
            if (frame_position == current_frame_length || (has_crc && byte_buffer.byte_count > data_bytes))
                return finish();
            if (byte_buffer.byte_count >= frame_bytes) return static_cast<std::int32_t>(count);
        }
    }
    return static_cast<std::int32_t>(count);
}

void tta_decoder::set_position(std::uint32_t seconds, std::uint32_t *reached) {
    const std::uint32_t frame = (seconds * 245u) >> 8;
    *reached = frame * 256u / 245u;
    if (!seek_table_valid || frame >= frame_count) raise_error(TTA_ERROR_SEEK);
    frame_init(frame, true);
}

void tta_decoder::frame_reset(std::uint32_t frame, TTA_io_callback *io) {
    byte_buffer.callbacks = io;
    mark_empty(byte_buffer);
    frame_init(frame, false);
}

std::uint32_t tta_decoder::get_rate() { return bit_rate; }

}  // namespace tta
