// Verification of a frame just coded: its CRC and its codes decoded back
// to exactly the PCM it was made of.
#ifndef TTA_FRAME_VERIFY_H
#define TTA_FRAME_VERIFY_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frames/frame_decode.h"

namespace tta {

class frame_checker {
public:
    explicit frame_checker(const frame_format &format);
    // Whether the frame's size bytes at coded (CRC last) decode to the
    // `frames` sample frames of PCM at pcm.
    bool matches(const std::uint8_t *coded, std::size_t size, const std::uint8_t *pcm, std::uint32_t frames);

private:
    frame_format format_;
    frame_decoder decoder_;
    std::vector<std::uint8_t> decoded_;
};

}  // namespace tta

#endif  // TTA_FRAME_VERIFY_H
