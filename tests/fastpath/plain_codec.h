// Value-by-value reference loops: the frame loops of the decoder and the
// encoder written directly with the per-value operations (read_coded_value,
// filter_decode_step, ...), with no kernels and no word-wise I/O. The fast
// paths must match them byte for byte.
#ifndef FASTPATH_PLAIN_CODEC_H
#define FASTPATH_PLAIN_CODEC_H

#include <tta/codec.h>

#include <cstring>

#include "format/byte_buffer.h"
#include "kernels/filter.h"
#include "format/pcm.h"
#include "kernels/rice_coder.h"
#include "format/stream_layout.h"

namespace fastpath {

// Stores one sample frame, 16-bit when sample_bytes is 2 and 24-bit otherwise; the caller must
// have checked that a whole sample frame fits before end.
inline void pack_plain(std::uint8_t *out, const std::uint8_t *end, const std::int32_t *values, unsigned channels,
                       std::uint32_t sample_bytes) {
    if (sample_bytes == 2) {
        for (unsigned c = 0; c < channels; ++c, out += 2) tta::store_le16(out, values[c]);
        return;
    }
    for (unsigned c = 0; c < channels; ++c, out += 3) {
        // A four-byte store is used while it fits, and its extra byte is overwritten by the next
        // channel. After the last channel it stays: 24-bit stereo into an 8-byte buffer stores at
        // 0 and 3, so byte 6 is touched although the sample frame is 6 bytes. A byte comparison of
        // whole buffers sees this.
        if (end - out >= 4)
            tta::store_le32(out, values[c]);
        else
            tta::store_le24(out, values[c]);
    }
}

// The loops run on the base decoder's own members, so its initialisation must come first, and
// position, counters and channel states carry over from one call to the next.
class plain_decoder : public tta::tta_decoder {
public:
    using tta::tta_decoder::tta_decoder;

    std::uint32_t byte_count() const { return byte_buffer.byte_count; }
    std::uint32_t crc_register() const { return byte_buffer.crc_register; }
    std::uint32_t reservoir_bits() const { return byte_buffer.reservoir_bits; }
    std::uint32_t bit_reservoir() const { return byte_buffer.bit_reservoir; }
    // The channels' filter, Rice and predictor states, the same on both sides
    // even after a stop inside a sample frame.
    bool same_channel_states(const plain_decoder &other) const {
        // Without a last_channel there are no states to compare, so two such decoders match and a
        // mixed pair does not.
        if (!last_channel || !other.last_channel) return !last_channel && !other.last_channel;
        // last_channel points at the last state in use, not one past it, hence the added 1.
        const auto channels = static_cast<std::size_t>(last_channel - channel_states) + 1;
        return channels == static_cast<std::size_t>(other.last_channel - other.channel_states) + 1 &&
               std::memcmp(channel_states, other.channel_states, channels * sizeof channel_states[0]) == 0;
    }

    // Decodes across frame boundaries until less than one sample frame of room is left, and
    // returns the number of sample frames, silenced ones included.
    std::int32_t plain_stream(std::uint8_t *output, std::uint32_t output_bytes, TTA_progress_callback callback) {
        using namespace tta;
        if (frame_position >= current_frame_length || !last_channel) return 0;
        const auto channels = static_cast<unsigned>(last_channel - channel_states) + 1;
        const std::uint32_t frame_bytes = channels * sample_bytes;
        std::uint8_t *out = output;
        const std::uint8_t *const end = output + output_bytes;
        std::uint32_t count = 0;
        std::int32_t values[TTA_MAX_CHANNELS];
        while (static_cast<std::uint32_t>(end - out) >= frame_bytes) {
            for (unsigned c = 0; c < channels; ++c) values[c] = decode_channel_value(byte_buffer, channel_states[c]);
            restore_channels(values, channels);
            pack_plain(out, end, values, channels, sample_bytes);
            out += frame_bytes;
            ++count;
            if (++frame_position == current_frame_length) {
                const bool intact = read_frame_crc(byte_buffer);
                if (!intact) {
                    // Clears the whole output, so intact frames decoded earlier in this call are
                    // silenced too, while count keeps them.
                    std::memset(output, 0, output_bytes);
                    // Leaves frame_position at current_frame_length, so a further call returns 0
                    // through the check at the top.
                    if (!seek_table_valid) return static_cast<std::int32_t>(count);
                }
                ++frame_number;
                bit_rate = bit_rate_of(byte_buffer.byte_count);
                // frame_number is already incremented, so the callback receives the number of
                // frames finished, not the index of the current one.
                if (callback) callback(bit_rate, frame_number, frame_count);
                if (frame_number == frame_count) return static_cast<std::int32_t>(count);
                frame_init(frame_number, !intact);
                // The end-of-frame test is an equality after an increment; decoding on from a
                // position already at or past the length would step over it.
                if (frame_position >= current_frame_length) return static_cast<std::int32_t>(count);
            }
        }
        return static_cast<std::int32_t>(count);
    }

    // Decodes within a single frame of frame_bytes bytes, CRC included. It leaves frame_number
    // alone, calls no callback and starts no next frame.
    std::int32_t plain_frame(std::uint32_t frame_bytes, std::uint8_t *output, std::uint32_t output_bytes) {
        using namespace tta;
        if (byte_buffer.byte_count >= frame_bytes || !last_channel) return 0;
        const auto channels = static_cast<unsigned>(last_channel - channel_states) + 1;
        const std::uint32_t sample_frame_bytes = channels * sample_bytes;
        std::uint8_t *out = output;
        const std::uint8_t *const end = output + output_bytes;
        std::uint32_t count = 0;
        std::int32_t values[TTA_MAX_CHANNELS];
        while (static_cast<std::uint32_t>(end - out) >= sample_frame_bytes) {
            for (unsigned c = 0; c < channels; ++c) {
                values[c] = decode_channel_value(byte_buffer, channel_states[c]);
                // Only a complete set of channel values can be restored and stored. A stop at an
                // earlier channel drops the partial sample frame from output and count, though the
                // states of the channels already decoded have advanced.
                if (c == channels - 1) {
                    restore_channels(values, channels);
                    pack_plain(out, end, values, channels, sample_bytes);
                    out += sample_frame_bytes;
                    ++count;
                    ++frame_position;
                }
                // Checked after every value, not every sample frame. The last four bytes hold the
                // CRC, so with frame_bytes 100 the data ends once byte_count reaches 97. The first
                // condition keeps the unsigned subtraction from wrapping.
                if (frame_position == current_frame_length ||
                    (frame_bytes >= 4 && byte_buffer.byte_count > frame_bytes - 4)) {
                    if (!read_frame_crc(byte_buffer)) std::memset(output, 0, output_bytes);
                    bit_rate = bit_rate_of(byte_buffer.byte_count);
                    return static_cast<std::int32_t>(count);
                }
                // Matters only for frame_bytes of 1 to 3, since from 4 upwards the test above has
                // already returned.
                if (byte_buffer.byte_count >= frame_bytes) return static_cast<std::int32_t>(count);
            }
        }
        return static_cast<std::int32_t>(count);
    }
};

class plain_encoder : public tta::tta_encoder {
public:
    using tta::tta_encoder::tta_encoder;

    std::uint32_t byte_count() const { return byte_buffer.byte_count; }
    std::uint32_t crc_register() const { return byte_buffer.crc_register; }
    std::uint32_t reservoir_bits() const { return byte_buffer.reservoir_bits; }
    std::uint32_t bit_reservoir() const { return byte_buffer.bit_reservoir; }
    std::ptrdiff_t pending_bytes() const { return byte_buffer.position - byte_buffer.bytes; }
    std::uint64_t seek_entry(std::uint32_t k) const { return seek_entries[k]; }

    static void load(const std::uint8_t *in, std::int32_t *values, unsigned channels, std::uint32_t sample_bytes) {
        for (unsigned c = 0; c < channels; ++c)
            values[c] = sample_bytes == 2 ? tta::load_le16(in + 2 * c) : tta::load_le24(in + 3 * c);
    }

    void plain_stream(const std::uint8_t *input, std::uint32_t input_bytes, TTA_progress_callback callback) {
        using namespace tta;
        if (input_bytes == 0) return;
        const auto channels = static_cast<unsigned>(last_channel - channel_states) + 1;
        const std::uint32_t sample_frame_bytes = channels * sample_bytes;
        // The division drops an incomplete sample frame at the end: 10 bytes of 16-bit stereo give
        // 2, and the last 2 bytes are ignored.
        const std::uint32_t sample_frames = input_bytes / sample_frame_bytes;
        std::int32_t values[TTA_MAX_CHANNELS];
        const std::uint8_t *in = input;
        for (std::uint32_t n = 0; n < sample_frames; ++n, in += sample_frame_bytes) {
            load(in, values, channels, sample_bytes);
            // Works across the channels of one sample frame, so it must run before any of them is
            // encoded.
            decorrelate_channels(values, channels);
            for (unsigned c = 0; c < channels; ++c) encode_channel_value(byte_buffer, channel_states[c], values[c]);
            if (++frame_position == current_frame_length) {
                write_frame_crc(byte_buffer);
                // Taken after the CRC is written and before frame_init begins the next frame;
                // frame_number must still be the index of the frame just closed.
                seek_entries[frame_number] = byte_buffer.byte_count;
                ++frame_number;
                bit_rate = bit_rate_of(byte_buffer.byte_count);
                if (callback) callback(bit_rate, frame_number, frame_count);
                frame_init(frame_number);
            }
        }
    }

    // Encodes at most one frame and ignores input beyond its end. Unlike plain_stream it records
    // no seek entry and starts no new frame, so another call after the CRC writes nothing.
    void plain_frame(const std::uint8_t *input, std::uint32_t input_bytes) {
        using namespace tta;
        if (input_bytes == 0) return;
        const auto channels = static_cast<unsigned>(last_channel - channel_states) + 1;
        const std::uint32_t sample_frame_bytes = channels * sample_bytes;
        const std::uint32_t sample_frames = input_bytes / sample_frame_bytes;
        std::int32_t values[TTA_MAX_CHANNELS];
        const std::uint8_t *in = input;
        for (std::uint32_t n = 0; n < sample_frames && frame_position < current_frame_length;
             ++n, in += sample_frame_bytes) {
            load(in, values, channels, sample_bytes);
            decorrelate_channels(values, channels);
            for (unsigned c = 0; c < channels; ++c) encode_channel_value(byte_buffer, channel_states[c], values[c]);
            if (++frame_position == current_frame_length) {
                write_frame_crc(byte_buffer);
                bit_rate = bit_rate_of(byte_buffer.byte_count);
                return;
            }
        }
    }
};

}  // namespace fastpath

#endif  // FASTPATH_PLAIN_CODEC_H
