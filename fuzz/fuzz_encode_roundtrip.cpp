// Target: the encoder over fuzzed stream parameters, password, block sizes
// and PCM. Whatever the encoder accepts must decode back to exactly its
// input.
//
// Input: channels (1), bits (1), sample rate (4), flags (1), three block
// sizes in sample frames (1 each), then PCM.
//   flags bits 0-1: stream_format; bit 2: a password (8 bytes of the PCM
//   area's end); bit 3: declare more sample frames than are given; bit 4:
//   a block of one odd byte first.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::cursor in{data, size};
    TTA_info info{};
    info.channels = in.u8();
    info.bits_per_sample = in.u8();
    info.sample_rate = in.u32();
    const std::uint8_t flags = in.u8();
    info.stream_format = flags & 3u;
    std::uint32_t blocks[3];
    for (std::uint32_t &b : blocks) b = in.u8();

    fuzz::bytes pcm(in.rest(), in.rest() + in.left());
    fuzz::bytes password;
    if ((flags & 4u) && pcm.size() >= 8) {
        password.assign(pcm.end() - 8, pcm.end());
        pcm.resize(pcm.size() - 8);
    }
    const std::uint32_t frame_bytes =
        info.channels <= 6 ? info.channels * fuzz::sample_bytes_of(info.bits_per_sample & 0xFFu) : 1;
    const std::uint32_t sample_frames = frame_bytes ? static_cast<std::uint32_t>(pcm.size() / frame_bytes) : 0;
    pcm.resize(std::size_t{sample_frames} * frame_bytes);
    info.sample_count = sample_frames + ((flags & 8u) ? 1u + blocks[0] : 0u);

    fuzz::memory_sink sink(16u << 20);
    bool complete = false;
    try {
        tta::tta_encoder encoder(&sink.io);
        if (flags & 4u) encoder.set_password(password.data(), static_cast<std::uint32_t>(password.size()));
        encoder.init_set_info(&info, 0);
        if (info.channels == 0 || info.channels > 6 || info.bits_per_sample < 16 || info.bits_per_sample > 24)
            fuzz::violated("init_set_info accepted parameters out of range");
        if (flags & 16u) {
            try {
                encoder.process_stream(pcm.data(), 1);
                if (frame_bytes != 1) fuzz::violated("a block of one byte was accepted");
            } catch (const tta::tta_exception &e) {
                if (e.code() != TTA_ERROR_FORMAT) fuzz::violated("a partial block failed with a code other than FORMAT");
            }
        }
        std::size_t at = 0;
        for (unsigned i = 0; at < pcm.size(); ++i) {
            const std::size_t n = std::min<std::size_t>(pcm.size() - at, std::size_t{blocks[i % 3] + 1} * frame_bytes);
            encoder.process_stream(pcm.data() + at, static_cast<std::uint32_t>(n));
            at += n;
        }
        encoder.finalize();
        complete = !(flags & 8u);
    } catch (const tta::tta_exception &e) {
        if (e.code() != TTA_ERROR_FORMAT && e.code() != TTA_ERROR_MEMORY)
            fuzz::violated("the encoder failed with a code other than FORMAT or MEMORY");
        return 0;
    }

    // What was written decodes; a complete stream decodes to its input.
    try {
        const fuzz::bytes back = fuzz::decode(sink.data, &password, 777);
        if (complete && back != pcm) fuzz::violated("the stream does not decode back to its input");
    } catch (const tta::tta_exception &) {
        if (complete) fuzz::violated("an accepted stream cannot be decoded");
    }
    return 0;
}
