// One frame coded from packed PCM into memory: states, key and CRC restart
// at every frame, so a frame needs nothing of its neighbours and any number
// of encoders can code the frames of one stream at once.
#ifndef TTA_FRAME_ENCODE_H
#define TTA_FRAME_ENCODE_H

#include <tta/codec.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "format/stream_layout.h"
#include "kernels/kernels.h"

namespace tta {

// An allocator whose resize leaves new bytes as they are: the coder
// writes them before anything reads them.
template <class T>
struct uninitialised_allocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = uninitialised_allocator<U>;
    };
    uninitialised_allocator() = default;
    template <class U>
    uninitialised_allocator(const uninitialised_allocator<U> &) noexcept {}
    template <class U>
    void construct(U *p) noexcept {
        ::new (static_cast<void *>(p)) U;
    }
    template <class U, class... Args>
    void construct(U *p, Args &&...args) {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

// Coded frames, one after another.
using coded_bytes = std::vector<std::uint8_t, uninitialised_allocator<std::uint8_t>>;

// The largest frame: a seek table's size and a decoder's byte count are
// 32-bit.
constexpr std::uint64_t max_frame_bytes = UINT32_MAX;

class frame_encoder {
public:
    // size_limit: the largest frame it codes (tests give less).
    explicit frame_encoder(const frame_format &format, std::uint64_t size_limit = max_frame_bytes);
    frame_encoder(const frame_encoder &) = delete;
    frame_encoder &operator=(const frame_encoder &) = delete;

    // Appends the frame coded from `frames` sample frames at pcm (2 or 3
    // bytes a sample, little-endian, channels interleaved), CRC last, to
    // out, coding straight into out's own memory. TTA_OK; TTA_E_MEMORY when
    // out cannot grow, TTA_E_FORMAT when the frame would pass the size
    // limit; out is then as it was.
    tta_status encode(const std::uint8_t *pcm, std::uint32_t frames, coded_bytes &out);

private:
    static void make_room(void *owner, TTA_byte_buffer &b, std::size_t n);
    static std::int32_t spill(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size);
    bool grow(std::size_t used, std::size_t n);
    void give_up(tta_status why);

    frame_format format_;
    std::uint64_t size_limit_;
    encode_kernel kernel_;
    write_room room_;
    struct sink_record {
        TTA_io_callback io;  // first member: the callback reaches the record through it
        frame_encoder *self;
    } sink_;
    coded_bytes *out_ = nullptr;
    std::size_t start_ = 0;  // where the frame begins in out
    tta_status failure_ = TTA_OK;
    TTA_byte_buffer buffer_;
    TTA_channel_state states_[TTA_MAX_CHANNELS];
};

}  // namespace tta

#endif  // TTA_FRAME_ENCODE_H
