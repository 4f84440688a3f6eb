// Public interface of the TTA codec library: stream parameters, caller I/O
// callbacks, the error type and the decoder and encoder classes.
//
// All multi-byte values in a stream are little-endian; sizes and counts are
// unsigned 32-bit, stream positions unsigned 64-bit.
#ifndef TTA_CODEC_H
#define TTA_CODEC_H

#include <tta/tta.h>

#include <cstdint>
#include <exception>

// TTA_API (the export macro) and TTA_MAX_CHANNELS come from <tta/tta.h>,
// whose status codes 2 to 8 these error codes are.

// Error codes carried by tta::tta_exception. 0 and 1 are never raised.
enum : std::int32_t {
    TTA_ERROR_FORMAT = TTA_E_FORMAT,     // 2: not "TTA1", or parameters out of range
    TTA_ERROR_FILE = TTA_E_HEADER_CRC,   // 3: header CRC mismatch
    TTA_ERROR_READ = TTA_E_READ,         // 4: the source delivered nothing when bytes were needed
    TTA_ERROR_WRITE = TTA_E_WRITE,       // 5: the sink took fewer bytes than offered
    TTA_ERROR_SEEK = TTA_E_SEEK,         // 6: seek failed, or no usable seek table / frame
    TTA_ERROR_MEMORY = TTA_E_MEMORY,     // 7: the seek table could not be allocated
    TTA_ERROR_PASSWORD = TTA_E_PASSWORD  // 8: a keyed stream was opened without a password
};

// Reported by tta_binary_version(); only the generic value is ever produced.
enum CPU_ARCH_TYPE { CPU_ARCH_GENERIC = 0 };

// Stream parameters, five unsigned 32-bit fields in this order.
struct TTA_info {
    std::uint32_t stream_format;    // 0, 1 or 2 (2: password-keyed stream)
    std::uint32_t channels;         // 1 to 6
    std::uint32_t bits_per_sample;  // 16 to 24
    std::uint32_t sample_rate;      // samples per second per channel
    std::uint32_t sample_count;     // samples per channel in the stream
};

// The caller's I/O record. Every callback receives the record through which
// it was called, so callers embed it at the head of a record of their own.
typedef struct _tag_TTA_io_callback {
    // Bytes placed in the buffer; 0 means nothing could be read.
    std::int32_t (*read_bytes)(struct _tag_TTA_io_callback *io, std::uint8_t *buffer,
                               std::uint32_t size);
    // Bytes taken; anything but size is a failure.
    std::int32_t (*write_bytes)(struct _tag_TTA_io_callback *io, std::uint8_t *buffer,
                                std::uint32_t size);
    // Absolute byte position; a negative result is a failure.
    std::int64_t (*seek_to)(struct _tag_TTA_io_callback *io, std::uint64_t offset);
} TTA_io_callback;

// Called once per completed frame: (bit rate in kbit/s, frames done, total frames).
// Not <tta/tta.h>'s tta_progress_callback, whose name differs only in case:
// that one is the C writer's (a user pointer, sample counts, and nonzero
// cancels).
typedef void (*TTA_progress_callback)(std::uint32_t bit_rate, std::uint32_t frames_done,
                                      std::uint32_t frame_count);

// Size of the I/O buffer inside every codec object; each holds
// TTA_MAX_CHANNELS channel states.
#define TTA_BUFFER_SIZE 5120

// Working state of a codec object. The layouts are public only so that the
// classes below can hold them by value; they are driven by the library alone.
struct TTA_byte_buffer {
    std::uint8_t bytes[TTA_BUFFER_SIZE];
    std::uint8_t *end;       // just past the last byte of bytes
    std::uint8_t *position;  // next byte to read or write
    std::uint32_t reservoir_bits;
    std::uint32_t bit_reservoir;
    std::uint32_t crc_register;
    std::uint32_t byte_count;
    TTA_io_callback *callbacks;
};

struct TTA_filter_state {
    std::int32_t previous_residual;
    std::int32_t rounding;
    std::int32_t sum_shift;
    std::int32_t coefficients[8];
    std::int32_t steps[8];
    std::int32_t history[8];
};

struct TTA_rice_state {
    std::uint32_t base_k;
    std::uint32_t excess_k;
    std::uint32_t base_sum;
    std::uint32_t excess_sum;
};

struct TTA_channel_state {
    TTA_filter_state filter;
    TTA_rice_state rice;
    std::int32_t previous_sample;
};

// Always CPU_ARCH_GENERIC (0); nothing depends on it.
TTA_API CPU_ARCH_TYPE tta_binary_version();

namespace tta {

struct codec_state;  // the library's setting and copying of shared state

// The only way the codec reports failure. what() is the standard library's.
class TTA_API tta_exception : public std::exception {
public:
    explicit tta_exception(std::int32_t code) : error_code_(code) {}
    tta_exception(const tta_exception &other) : std::exception(other), error_code_(other.error_code_) {}
    virtual ~tta_exception();
    std::int32_t code() const { return error_code_; }

private:
    std::int32_t error_code_;
};

// Turns a TTA stream (optionally preceded by an ID3v2 tag) into interleaved
// little-endian PCM: 2 bytes per sample for 16-bit streams, 3 otherwise.
class TTA_API tta_decoder {
public:
    explicit tta_decoder(TTA_io_callback *io);
    tta_decoder(const tta_decoder &other);
    tta_decoder &operator=(const tta_decoder &other);
    virtual ~tta_decoder();

    // Opens a stream with header at start_position and fills *info.
    void init_get_info(TTA_info *info, std::uint64_t start_position);
    // Sets up for headerless frames described by *info.
    void init_set_info(TTA_info *info);
    void set_password(void const *data, std::uint32_t length);
    // Decodes whole sample frames into output; returns how many, 0 at the end.
    std::int32_t process_stream(std::uint8_t *output, std::uint32_t output_bytes,
                                TTA_progress_callback callback = nullptr);
    // Decodes from the current frame of known size (CRC included).
    std::int32_t process_frame(std::uint32_t frame_bytes, std::uint8_t *output,
                               std::uint32_t output_bytes);
    // Moves to the frame holding the given second; *reached gets its start.
    void set_position(std::uint32_t seconds, std::uint32_t *reached);
    // Restarts at the given frame on a source already positioned there.
    void frame_reset(std::uint32_t frame, TTA_io_callback *io);
    std::uint32_t get_rate();

protected:
    void frame_init(std::uint32_t frame, bool seek);
    bool read_seek_table();

    bool seek_table_valid;
    TTA_byte_buffer byte_buffer;
    TTA_channel_state channel_states[TTA_MAX_CHANNELS];
    TTA_channel_state *last_channel;
    std::int8_t password_key[8];
    bool has_password;
    std::uint64_t *seek_entries;
    std::uint32_t stream_format;
    std::uint32_t bit_rate;
    std::uint64_t seek_table_position;
    std::uint32_t frame_count;
    std::uint32_t sample_bytes;
    std::uint32_t frame_length;
    std::uint32_t last_frame_length;
    std::uint32_t current_frame_length;
    std::uint32_t frame_number;
    std::uint32_t frame_position;

private:
    friend struct codec_state;
    void copy_from(const tta_decoder &other);
};

// Turns interleaved little-endian PCM into a TTA stream with header, seek
// table and CRC-checked frames.
class TTA_API tta_encoder {
public:
    explicit tta_encoder(TTA_io_callback *io);
    tta_encoder(const tta_encoder &other);
    tta_encoder &operator=(const tta_encoder &other);
    virtual ~tta_encoder();

    // Checks *info, writes the header at start_position and reserves the seek table.
    void init_set_info(TTA_info *info, std::uint64_t start_position);
    void set_password(void const *data, std::uint32_t length);
    // Codes whole sample frames; the total over the stream is sample_count.
    void process_stream(std::uint8_t *input, std::uint32_t input_bytes,
                        TTA_progress_callback callback = nullptr);
    // Codes into the open frame only, stopping at its end.
    void process_frame(std::uint8_t *input, std::uint32_t input_bytes);
    // Flushes pending bytes and rewrites the seek table.
    void finalize();
    // Opens the given frame on a new sink, dropping pending bytes.
    void frame_reset(std::uint32_t frame, TTA_io_callback *io);
    std::uint32_t get_rate();

protected:
    void frame_init(std::uint32_t frame);
    void write_seek_table();

    TTA_byte_buffer byte_buffer;
    TTA_channel_state channel_states[TTA_MAX_CHANNELS];
    TTA_channel_state *last_channel;
    std::int8_t password_key[8];
    std::uint64_t *seek_entries;
    std::uint32_t stream_format;
    std::uint32_t bit_rate;
    std::uint64_t seek_table_position;
    std::uint32_t frame_count;
    std::uint32_t sample_bytes;
    std::uint32_t frame_length;
    std::uint32_t last_frame_length;
    std::uint32_t current_frame_length;
    std::uint32_t frame_number;
    std::uint32_t frame_position;
    std::uint32_t sample_shift;

private:
    friend struct codec_state;
    void copy_from(const tta_encoder &other);
};

}  // namespace tta

#endif  // TTA_CODEC_H
