// Target: headerless decoding frame by frame with frame_reset and
// process_frame, with fuzzed stream parameters, frame sizes and output
// areas (3-byte samples without spare room, areas that are not whole
// sample frames).
//
// Input, 40 bytes then the frames' bytes:
//   channels (1), bits (1), sample rate (4), sample count (4), flags (1),
//   first frame number (1); then four frames: size in bytes (4), sample
//   frames of room (2), extra bytes of room beyond them (1).
//   flags bit 0: a password; bits 1-2: stream_format.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::cursor in{data, size};
    TTA_info info{};
    info.channels = in.u8();
    info.bits_per_sample = in.u8();
    info.sample_rate = in.u32();
    info.sample_count = in.u32();
    const std::uint8_t flags = in.u8();
    info.stream_format = (flags >> 1) & 3u;
    const std::uint32_t first_frame = in.u8();
    struct frame_job {
        std::uint32_t bytes, room_frames, extra;
    } jobs[4];
    for (frame_job &job : jobs) {
        job.bytes = in.u32();
        job.room_frames = in.u16() % 2048;
        job.extra = in.u8() % 4;
    }
    fuzz::memory_source source(in.rest(), in.left());

    try {
        tta::tta_decoder decoder(&source.io);
        if (flags & 1u) decoder.set_password("fuzz", 4);
        decoder.init_set_info(&info);
        const std::uint32_t frame_bytes = info.channels * fuzz::sample_bytes_of(info.bits_per_sample);
        std::uint64_t offset = 0;
        for (std::uint32_t f = 0; f < 4; ++f) {
            const frame_job &job = jobs[f];
            // The caller positions its source at the frame, then resets to it.
            fuzz::memory_source::seek(&source.io, offset);
            decoder.frame_reset(first_frame + f, &source.io);
            const std::uint32_t room = job.room_frames * frame_bytes + job.extra;
            fuzz::bytes area(room);
            for (int call = 0; call < 100000; ++call) {
                const std::int32_t n = decoder.process_frame(job.bytes, area.data(), room);
                if (n < 0 || static_cast<std::uint32_t>(n) * frame_bytes > room)
                    fuzz::violated("process_frame returned more sample frames than the area holds");
                if (n == 0) break;
            }
            offset += job.bytes;
        }
    } catch (const tta::tta_exception &e) {
        if (e.code() != TTA_ERROR_FORMAT && e.code() != TTA_ERROR_READ)
            fuzz::violated("headerless decoding failed with a code other than FORMAT or READ");
    }
    return 0;
}
