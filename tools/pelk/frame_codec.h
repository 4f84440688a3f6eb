// One frame at a time through the codec library. Every frame of a TTA
// stream stands on its own (states, key and CRC restart at each frame), so
// the decoder takes each frame from its own byte block: a frame's work needs
// nothing of its neighbours, and a damaged frame never touches another.
#ifndef PELK_FRAME_CODEC_H
#define PELK_FRAME_CODEC_H

#include <tta/codec.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tta_container.h"
#include "tta_io.h"

namespace pelk {

// Text for a codec error code.
std::string codec_error_text(std::int32_t code);

class FrameDecoder {
public:
    // Opens the stream from its header image (header and seek table); or,
    // with image empty, sets up for headerless frames described by info.
    FrameDecoder(const std::vector<std::uint8_t> &image, const TTA_info &info, const std::string &password);
    FrameDecoder(const FrameDecoder &) = delete;
    FrameDecoder &operator=(const FrameDecoder &) = delete;

    // Decodes frame number `frame` from its bytes (CRC included, already
    // checked) into out, which has room for the frame's samples plus 4 bytes.
    // Returns the sample frames produced.
    std::uint32_t decode(std::uint32_t frame, const std::uint8_t *bytes, std::uint32_t size, std::uint8_t *out,
                         std::uint32_t sample_frames);
    // Moves to the frame holding the given second through the decoder's seek
    // table; returns the time reached (whole seconds). Throws tta_exception.
    std::uint32_t set_position(std::uint32_t seconds);
    const TTA_info &info() const { return info_; }

private:
    std::vector<std::uint8_t> image_;
    MemorySource image_source_;
    MemorySource frame_source_;
    tta::tta_decoder decoder_;
    TTA_info info_;
    std::uint32_t sample_frame_bytes_;
};

}  // namespace pelk

#endif  // PELK_FRAME_CODEC_H
