// The frame loops' inner kernels: whole sample frames of one frame decoded or
// encoded with word-wise bit I/O, one build per instruction set, picked at
// run time. They leave the byte buffer and the channel states exactly as the
// value-by-value code would, so both can be mixed at any value boundary.
#ifndef TTA_KERNELS_H
#define TTA_KERNELS_H

#include <tta/codec.h>

#include <cstddef>
#include <cstdint>

namespace tta {

struct decode_job {
    TTA_byte_buffer *buffer;
    TTA_channel_state *states;
    unsigned channels;
    std::uint8_t *out;            // where the first sample frame goes
    const std::uint8_t *out_end;  // end of the caller's area (3-byte overhang check)
    std::uint32_t frames;         // sample frames to decode, all inside the current frame
    // Stop after the first value at which byte_count reaches this (process_frame's rule).
    std::uint32_t byte_stop;
    // Results.
    std::uint32_t done;     // sample frames decoded and packed
    bool stopped;           // ended by byte_stop
    unsigned partial;       // when stopped inside a sample frame: its values decoded so far
    std::int32_t values[TTA_MAX_CHANNELS];
};

// Room for a frame coded in place, in memory of its own (frame_encoder).
// make() is called with the buffer's CRC and count current and leaves at
// least n bytes between position and end, moving both to a larger area if
// need be; when no room can be had it points them at the buffer's own
// bytes, with a sink that drops what it gets, and the owner reports the
// failure once the kernel is done.
struct write_room {
    void (*make)(void *owner, TTA_byte_buffer &b, std::size_t n);
    void *owner;
};

struct encode_job {
    TTA_byte_buffer *buffer;
    TTA_channel_state *states;
    unsigned channels;
    const std::uint8_t *in;  // whole sample frames
    std::uint32_t frames;    // all inside the current frame
    // Null for the classes' buffer, whose full 5120 bytes go to its sink.
    const write_room *room;
};

using decode_kernel = void (*)(decode_job &);
using encode_kernel = void (*)(encode_job &);

enum class kernel_isa { portable, sse41, avx2, neon };

// Sample frames per block of the kernels' passes.
constexpr unsigned kernel_block_frames = 256;

struct kernel_table {
    decode_kernel (*decoder)(unsigned channels, std::uint32_t sample_bytes, bool byte_stop);
    encode_kernel (*encoder)(unsigned channels, std::uint32_t sample_bytes);
    // The kernels' filters and fixed predictors alone, as the kernels run
    // them over a block, on n <= kernel_block_frames values of each channel
    // in place (tests compare them with the per-value steps).
    void (*filter)(TTA_channel_state *states, unsigned channels, std::int32_t (*values)[kernel_block_frames],
                   std::uint32_t n, bool decode);
};

// The kernels of the best instruction set this processor has.
const kernel_table &active_kernels();

// Tests and benchmarks: switch to the kernels of one instruction set; false
// (and no change) when this build or this processor lacks it.
bool use_kernel_isa(kernel_isa isa);
kernel_isa active_kernel_isa();
// The instruction set picked at start-up.
kernel_isa best_kernel_isa();

// Value-by-value fall-backs the kernels call near buffer ends and for long
// codes, built for the baseline instruction set.
std::uint32_t read_coded_value_plain(TTA_byte_buffer &b, TTA_rice_state &rice);
void write_code_plain(TTA_byte_buffer &b, std::uint32_t unary, std::uint32_t k, std::uint32_t bits);
void put_bytes_plain(TTA_byte_buffer &b, std::uint32_t word, unsigned n);

// Per instruction set.
extern const kernel_table portable_kernels;
#if defined(__x86_64__) || defined(_M_X64)
extern const kernel_table sse41_kernels;
extern const kernel_table avx2_kernels;
#endif
#if defined(TTA_HAVE_NEON_KERNELS)
extern const kernel_table neon_kernels;
#endif

}  // namespace tta

#endif  // TTA_KERNELS_H
