#include "stream/frame_batch.h"

namespace tta {

// Each frame's CRC first; only an intact frame is decoded. A frame whose
// codes run past its bytes is unreadable and gives no samples either.
void frame_batch::run() {
    const bool decode_now = decode_ahead && !decode_on_delivery;
    if (decode_now) {
        std::uint64_t pcm_bytes = 0;
        for (std::uint32_t i = 0; i < count; ++i) pcm_bytes += index->frame_pcm_bytes(first_frame + i);
        pcm.resize(static_cast<std::size_t>(pcm_bytes));
        if (!decoder) decoder = std::make_unique<frame_decoder>(format);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (verdicts[i]) continue;
        const std::uint8_t *frame = bytes.data() + starts[i];
        const std::size_t size = frame_size(i);
        if (!frame_crc_matches(frame, size)) {
            verdicts[i] = TTA_DAMAGE_CRC;
            continue;
        }
        if (!decode_now) continue;
        decoder->start(frame, size - 4);
        if (!decoder->decode(pcm.data() + pcm_offset(i), index->samples_in(first_frame + i)))
            verdicts[i] = TTA_DAMAGE_UNREADABLE;
    }
}

}  // namespace tta
