// The decoding loop shared by decode, test and encode --verify: every frame
// is read on its own, checked against its CRC and decoded into an area of
// exactly one frame, so a damaged frame is silenced whole and no intact one
// is ever touched. Without a usable seek table the frames are decoded in a
// row instead, which ends at the first damaged frame.
#ifndef PELK_DECODE_CORE_H
#define PELK_DECODE_CORE_H

#include <cstdint>
#include <string>
#include <vector>

#include "input_stream.h"
#include "progress.h"
#include "tta_container.h"

namespace pelk {

enum class FrameStatus {
    intact,
    damaged,      // CRC mismatch, or coded data that do not fit the frame
    missing,      // the input ends before this frame ends
    unreachable,  // after a damaged frame, with no usable seek table to find it
};

// Receives the decoded frames in order (zeros for frames not intact).
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void frame(std::uint32_t number, std::uint8_t *pcm, std::uint32_t sample_frames, FrameStatus status) = 0;
};

struct DecodeOutcome {
    std::vector<std::uint32_t> damaged;  // frame numbers
    std::uint32_t missing_from = 0;      // first frame cut off by the end of the input
    std::uint32_t missing_count = 0;
    std::uint32_t unreachable_from = 0;  // first frame lost after a damaged one
    std::uint32_t unreachable_count = 0;
    bool intact() const { return damaged.empty() && !missing_count && !unreachable_count; }
};

// Decodes the frames that hold [start_sample, end_sample) (from 0 to the
// end: the whole stream). The input stands at frame 0 (just after
// read_stream_layout). password "" for none.
DecodeOutcome decode_frames(InputStream &in, const StreamLayout &stream, const std::string &password,
                            std::uint64_t start_sample, FrameSink &sink, Progress *progress,
                            std::uint64_t end_sample = ~std::uint64_t{0});

// The number of the frame after the one that holds the sample before end_sample.
inline std::uint32_t frames_until(const StreamLayout &stream, std::uint64_t end_sample) {
    if (end_sample >= stream.info.sample_count || end_sample == 0) return stream.layout.frame_count;
    return stream.frame_of_sample(end_sample - 1) + 1;
}

// Reports the outcome on standard error; silenced says the lost frames were
// replaced by silence in an output. Returns whether all was intact.
bool report_outcome(const std::string &file, const StreamLayout &stream, const DecodeOutcome &outcome,
                    bool silenced);

}  // namespace pelk

#endif  // PELK_DECODE_CORE_H
