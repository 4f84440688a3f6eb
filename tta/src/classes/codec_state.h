// The state the decoder and the encoder hold alike (they share no base
// class), set and copied in one place for both.
#ifndef TTA_CODEC_STATE_H
#define TTA_CODEC_STATE_H

#include <tta/codec.h>

#include <cstring>

#include "common/errors.h"
#include "format/byte_buffer.h"
#include "format/seek_table.h"
#include "format/stream_layout.h"
#include "kernels/filter.h"

namespace tta {

// The classes' TTA_info as the library's format, at their edge: what the
// codec cannot hold, stream formats above 2 included, raises
// TTA_ERROR_FORMAT.
inline tta_format checked_format(const TTA_info &info) {
    const tta_format f{info.channels, info.bits_per_sample, info.sample_rate, info.sample_count};
    if (info.stream_format > 2 || format_problem(f) != TTA_OK) raise_error(TTA_ERROR_FORMAT);
    return f;
}

struct codec_state {
    // A new codec: everything both classes hold zeroed, no seek table, and
    // io as the buffer's callbacks.
    template <class Codec>
    static void start(Codec &c, TTA_io_callback *io) {
        std::memset(&c.byte_buffer, 0, sizeof c.byte_buffer);
        c.byte_buffer.callbacks = io;
        std::memset(c.channel_states, 0, sizeof c.channel_states);
        c.last_channel = nullptr;
        std::memset(c.password_key, 0, sizeof c.password_key);
        c.seek_entries = nullptr;
        c.stream_format = 0;
        c.bit_rate = 0;
        c.seek_table_position = 0;
        c.frame_count = 0;
        c.sample_bytes = 0;
        c.frame_length = 0;
        c.last_frame_length = 0;
        rewind_frames(c);
    }

    // Format and frame arithmetic of a checked stream; no frame done yet.
    template <class Codec>
    static void set_layout(Codec &c, const tta_format &format, std::uint32_t stream_format) {
        c.stream_format = stream_format;
        const frame_layout layout = layout_of(format);
        c.sample_bytes = layout.sample_bytes;
        c.frame_length = layout.frame_length;
        c.last_frame_length = layout.last_frame_length;
        c.frame_count = layout.frame_count;
        c.bit_rate = 0;
    }

    // Before frame 0 is opened; a stream of no frames stays finished.
    template <class Codec>
    static void rewind_frames(Codec &c) {
        c.frame_number = 0;
        c.frame_position = 0;
        c.current_frame_length = 0;
    }

    // Frame frame_number begun: its length, fresh channel states, the CRC
    // and byte count from here.
    template <class Codec>
    static void begin_frame(Codec &c) {
        c.current_frame_length = c.frame_number == c.frame_count - 1 ? c.last_frame_length : c.frame_length;
        init_channel_states(c.channel_states, c.last_channel, c.sample_bytes, c.password_key);
        c.frame_position = 0;
        reset_counters(c.byte_buffer);
    }

    // Everything both classes hold, the copy owning its own seek table and
    // pointing into its own buffer and channel states.
    template <class Codec>
    static void copy_shared(Codec &c, const Codec &other) {
        std::uint64_t *entries = duplicate_seek_entries(other.seek_entries, other.frame_count);
        if (other.seek_entries && !entries) raise_error(TTA_ERROR_MEMORY);
        release_seek_entries(c.seek_entries);
        c.seek_entries = entries;
        rebase_copy(c.byte_buffer, other.byte_buffer);
        std::memcpy(c.channel_states, other.channel_states, sizeof c.channel_states);
        c.last_channel = other.last_channel ? c.channel_states + (other.last_channel - other.channel_states) : nullptr;
        std::memcpy(c.password_key, other.password_key, sizeof c.password_key);
        c.stream_format = other.stream_format;
        c.bit_rate = other.bit_rate;
        c.seek_table_position = other.seek_table_position;
        c.frame_count = other.frame_count;
        c.sample_bytes = other.sample_bytes;
        c.frame_length = other.frame_length;
        c.last_frame_length = other.last_frame_length;
        c.current_frame_length = other.current_frame_length;
        c.frame_number = other.frame_number;
        c.frame_position = other.frame_position;
    }
};

}  // namespace tta

#endif  // TTA_CODEC_STATE_H
