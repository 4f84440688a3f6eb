#include "frame_codec.h"

namespace pelk {

std::string codec_error_text(std::int32_t code) {
    switch (code) {
    case TTA_ERROR_FORMAT: return "not a TTA stream, or parameters out of range";
    case TTA_ERROR_FILE: return "damaged header (CRC mismatch)";
    case TTA_ERROR_READ: return "the data ended too early";
    case TTA_ERROR_WRITE: return "the output could not be written";
    case TTA_ERROR_SEEK: return "the position could not be reached";
    case TTA_ERROR_MEMORY: return "not enough memory";
    case TTA_ERROR_PASSWORD: return "the stream is password-protected";
    default: return "codec error " + std::to_string(code);
    }
}

FrameDecoder::FrameDecoder(const std::vector<std::uint8_t> &image, const TTA_info &info, const std::string &password)
    : image_(image),
      image_source_(),
      frame_source_(),
      decoder_(&image_source_.io),
      info_(info),
      sample_frame_bytes_(0) {
    image_source_.reset(image_.data(), image_.size());
    if (!password.empty()) decoder_.set_password(password.data(), static_cast<std::uint32_t>(password.size()));
    if (image_.empty())
        decoder_.init_set_info(&info_);
    else
        decoder_.init_get_info(&info_, 0);
    sample_frame_bytes_ = info_.channels * ((info_.bits_per_sample + 7) / 8);
}

std::uint32_t FrameDecoder::decode(std::uint32_t frame, const std::uint8_t *bytes, std::uint32_t size,
                                   std::uint8_t *out, std::uint32_t sample_frames) {
    frame_source_.reset(bytes, size);
    decoder_.frame_reset(frame, &frame_source_.io);
    // The frame's bytes were checked against its CRC already, so it ends at
    // its sample count. process_frame also ends a frame as soon as all but
    // the 4 CRC bytes have been read, which cuts off the last values when they
    // sit in bits of the last data byte; the size given keeps that mark out of
    // reach (the source holds only the frame's bytes either way).
    const std::uint32_t limit = size + 4;
    std::uint32_t done = 0;
    while (done < sample_frames) {
        const std::int32_t n =
            decoder_.process_frame(limit, out + std::size_t{done} * sample_frame_bytes_,
                                   (sample_frames - done) * sample_frame_bytes_);
        if (n <= 0) break;
        done += static_cast<std::uint32_t>(n);
    }
    return done;
}

std::uint32_t FrameDecoder::set_position(std::uint32_t seconds) {
    std::uint32_t reached = 0;
    decoder_.set_position(seconds, &reached);
    return reached;
}

}  // namespace pelk
