/*
 * Checks a coded frame by its CRC, then decodes it piece by piece into one reused buffer and
 * compares each piece with the source PCM, stopping at the first mismatch.
 */
#include "frames/frame_verify.h"

#include <algorithm>
#include <cstring>

namespace tta {
namespace {

// Decoded a piece at a time, so that the scratch area stays small whatever
// the frame's length.
constexpr std::uint32_t piece_frames = 4096;

}  // namespace

frame_checker::frame_checker(const frame_format &format)
    : format_(format),
      decoder_(format_),
      decoded_(std::size_t{piece_frames} * format_.sample_frame_bytes()) {}

bool frame_checker::matches(const std::uint8_t *coded, std::size_t size, const std::uint8_t *pcm,
                            std::uint32_t frames) {
    if (!frame_crc_matches(coded, size)) return false;
    // The last 4 bytes are the CRC, so the decoder gets only what precedes them.
    decoder_.start(coded, size - 4);
    const std::size_t frame_bytes = format_.sample_frame_bytes();
    for (std::uint32_t done = 0; done < frames;) {
        // 10000 sample frames go as 4096, 4096 and 1808.
        const std::uint32_t n = std::min(frames - done, piece_frames);
        if (!decoder_.decode(decoded_.data(), n)) return false;
        if (std::memcmp(decoded_.data(), pcm + std::size_t{done} * frame_bytes, std::size_t{n} * frame_bytes) != 0)
            return false;
        done += n;
    }
    return true;
}

}  // namespace tta
