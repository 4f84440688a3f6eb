// Frames travelling through the reader's worker window together: their
// bytes as read, then, on a worker, each frame's CRC verdict and its PCM.
// Frames are grouped by amount of audio, so that a stream of tiny frames
// costs one hand-over per many frames.
#ifndef TTA_FRAME_BATCH_H
#define TTA_FRAME_BATCH_H

#include <tta/tta.h>

#include <memory>
#include <vector>

#include "frames/frame_decode.h"
#include "format/frame_index.h"
#include "stream/work_window.h"

namespace tta {

// Frames whose PCM is larger than this are not decoded ahead on a worker
// but on the caller's thread straight into the caller's buffer, so that a
// header cannot make the reader hold a frame's PCM of any size.
constexpr std::uint64_t max_decoded_frame_bytes = std::uint64_t{4} << 20;
// A batch holds at most this many bytes of coded frames (a single larger
// frame goes alone).
constexpr std::size_t max_batch_bytes = std::size_t{4} << 20;

struct frame_batch {
    const frame_index *index = nullptr;
    frame_format format;
    std::uint32_t first_frame = 0;
    std::uint32_t count = 0;
    // Coded bytes of the frames back to back, CRC included; starts has
    // count + 1 entries (empty frames: no bytes, e.g. silence for missing
    // frames).
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> starts;
    // 0 for an intact frame, else its tta_damage_kind; set by the producer
    // for frames it knows to be lost (no bytes), by run() for the rest.
    std::vector<std::uint8_t> verdicts;
    // False: one frame too large to decode ahead; run() checks its CRC only.
    bool decode_ahead = true;
    // With no workers the frames are decoded as they are delivered, straight
    // into the caller's area when it takes a whole frame: run() checks the
    // CRCs only.
    bool decode_on_delivery = false;
    std::vector<std::uint8_t> pcm;  // every frame's PCM when decoded ahead
    std::unique_ptr<frame_decoder> decoder;

    void reset(std::uint32_t first) {
        first_frame = first;
        count = 0;
        bytes.clear();
        starts.assign(1, 0);
        verdicts.clear();
        decode_ahead = true;
        decode_on_delivery = false;
    }
    std::size_t frame_size(std::uint32_t i) const { return starts[i + 1] - starts[i]; }
    std::size_t pcm_offset(std::uint32_t i) const {
        return std::size_t{i} * index->frame_length * format.sample_frame_bytes();
    }
    std::size_t footprint() const { return bytes.capacity() + pcm.capacity(); }

    void run();
};

}  // namespace tta

#endif  // TTA_FRAME_BATCH_H
