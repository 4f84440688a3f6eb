// Single frames for containers: one frame coded from PCM into the caller's
// buffer, and one frame decoded from its bytes after its CRC is checked.
#include <tta/tta.h>

#include <cstring>
#include <vector>

#include "frames/frame_decode.h"
#include "frames/frame_encode.h"
#include "format/password_key.h"
#include "common/status_error.h"
#include "format/stream_layout.h"

struct tta_frame_codec {
    explicit tta_frame_codec(const tta::frame_format &f) : format(f), encoder(f), decoder(f) {}
    tta::frame_format format;
    tta::frame_encoder encoder;
    tta::frame_decoder decoder;
    tta::coded_bytes coded;
};

namespace {

// Frames of their own need no sample rate.
bool format_ok(const tta_format *format) {
    if (!format) return false;
    const tta_status problem = tta::format_problem(*format);
    return problem == TTA_OK || problem == TTA_E_BAD_RATE;
}

// Sample frames whose PCM this many bytes hold, or SIZE_MAX when the
// product does not fit.
std::size_t pcm_bytes(const tta::frame_format &f, std::uint32_t frames) {
    const std::uint64_t n = std::uint64_t{frames} * f.sample_frame_bytes();
    return n > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(n);
}

}  // namespace

extern "C" {

tta_status tta_frame_codec_create(tta_frame_codec **codec, const tta_format *format, const void *password,
                                  size_t password_size) {
    if (!codec) return TTA_E_INVALID_ARGUMENT;
    *codec = nullptr;
    if (!format) return TTA_E_INVALID_ARGUMENT;
    if (!format_ok(format)) return TTA_E_FORMAT;
    if ((password_size && !password) || password_size > UINT32_MAX) return TTA_E_INVALID_ARGUMENT;
    return tta::guarded([&] {
        std::int8_t key[8];
        tta::derive_password_key(password, static_cast<std::uint32_t>(password_size), key);
        *codec = new tta_frame_codec(tta::frame_format_of(*format, key));
    });
}

void tta_frame_codec_free(tta_frame_codec *codec) { delete codec; }

uint32_t tta_frame_length(uint32_t sample_rate) { return tta::frame_length_of(sample_rate); }

uint32_t tta_sample_bytes(uint32_t bits_per_sample) {
    return bits_per_sample >= 16 && bits_per_sample <= 24 ? tta::sample_bytes_of(bits_per_sample) : 0;
}

size_t tta_frame_bound(const tta_format *format, uint32_t sample_frames) {
    if (!format_ok(format)) return 0;
    // A byte a value more than its PCM, and the CRC with room to spare.
    const std::uint64_t values = std::uint64_t{sample_frames} * format->channels;
    const std::uint64_t bound = values * (tta::sample_bytes_of(format->bits_per_sample) + 1) + 8;
    return bound > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(bound);
}

tta_status tta_frame_encode(tta_frame_codec *codec, const void *pcm, uint32_t sample_frames, void *out,
                            size_t out_capacity, size_t *out_size) {
    if (out_size) *out_size = 0;
    if (!codec || !pcm || !out_size || sample_frames == 0 || (!out && out_capacity)) return TTA_E_INVALID_ARGUMENT;
    if (pcm_bytes(codec->format, sample_frames) == SIZE_MAX) return TTA_E_INVALID_ARGUMENT;
    if (const tta_status status = tta::guarded([&] {
            codec->coded.clear();
            return codec->encoder.encode(static_cast<const std::uint8_t *>(pcm), sample_frames, codec->coded);
        }))
        return status;
    *out_size = codec->coded.size();
    if (codec->coded.size() > out_capacity) return TTA_E_BUFFER_TOO_SMALL;
    std::memcpy(out, codec->coded.data(), codec->coded.size());
    return TTA_OK;
}

tta_status tta_frame_decode(tta_frame_codec *codec, const void *frame, size_t frame_size, uint32_t sample_frames,
                            void *out, size_t out_bytes) {
    if (!codec || !frame || !out || sample_frames == 0) return TTA_E_INVALID_ARGUMENT;
    const std::size_t needed = pcm_bytes(codec->format, sample_frames);
    if (needed == SIZE_MAX) return TTA_E_INVALID_ARGUMENT;
    if (out_bytes < needed) return TTA_E_BUFFER_TOO_SMALL;
    const auto *bytes = static_cast<const std::uint8_t *>(frame);
    if (!tta::frame_crc_matches(bytes, frame_size)) return TTA_E_DAMAGED_FRAME;
    auto *pcm = static_cast<std::uint8_t *>(out);
    codec->decoder.start(bytes, frame_size - 4);
    if (!codec->decoder.decode(pcm, sample_frames)) {
        // The codes do not fit this many sample frames: nothing of them is
        // handed out.
        std::memset(pcm, 0, needed);
        return TTA_E_DAMAGED_FRAME;
    }
    return TTA_OK;
}

}  // extern "C"
