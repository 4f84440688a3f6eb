// Target: opening and decoding a whole stream from fuzzed bytes through
// process_stream, with a fuzzed password, output area and set_position.
//
// Input: flags, seek seconds, password length and bytes, then the stream.
//   flags bit 0: set the password; bit 1: set_position before decoding;
//   bit 2: set_position again after the first call; bit 3: decode with a
//   copy of the opened decoder; bits 4-5: output area of 5120, 1, 7 or
//   333 sample frames, exactly sized (no spare byte for 3-byte samples).
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::cursor in{data, size};
    const std::uint8_t flags = in.u8();
    const std::uint32_t seconds = in.u8();
    fuzz::bytes password;
    if (flags & 1u) {
        const std::uint8_t length = in.u8() & 31u;
        for (std::uint8_t i = 0; i < length; ++i) password.push_back(in.u8());
    }
    fuzz::memory_source source(in.rest(), in.left());
    static const std::uint32_t area_frames[] = {5120, 1, 7, 333};
    const std::uint32_t frames_per_call = area_frames[(flags >> 4) & 3u];

    try {
        tta::tta_decoder opened(&source.io);
        if (flags & 1u) opened.set_password(password.data(), static_cast<std::uint32_t>(password.size()));
        TTA_info info{};
        opened.init_get_info(&info, 0);
        if (info.channels == 0 || info.channels > 6 || info.bits_per_sample < 16 || info.bits_per_sample > 24)
            fuzz::violated("init_get_info accepted parameters out of range");
        tta::tta_decoder copy(opened);
        tta::tta_decoder &decoder = (flags & 8u) ? copy : opened;

        std::uint32_t reached = 0;
        if (flags & 2u) {
            try {
                decoder.set_position(seconds, &reached);
            } catch (const tta::tta_exception &e) {
                if (e.code() != TTA_ERROR_SEEK) fuzz::violated("set_position failed with a code other than SEEK");
            }
        }
        const std::uint32_t frame_bytes = info.channels * fuzz::sample_bytes_of(info.bits_per_sample);
        const std::uint32_t area_bytes = frame_bytes * frames_per_call;
        fuzz::bytes area(area_bytes);
        std::uint64_t total = 0;
        for (int call = 0;; ++call) {
            const std::int32_t n = decoder.process_stream(area.data(), area_bytes);
            if (n < 0 || static_cast<std::uint32_t>(n) > frames_per_call)
                fuzz::violated("process_stream returned more sample frames than the area holds");
            if (n == 0) break;
            total += static_cast<std::uint32_t>(n);
            if (total > info.sample_count && !(flags & 6u))
                fuzz::violated("more sample frames decoded than the header declares");
            if (call == 0 && (flags & 4u)) {
                try {
                    decoder.set_position(seconds / 2, &reached);
                } catch (const tta::tta_exception &e) {
                    if (e.code() != TTA_ERROR_SEEK) fuzz::violated("set_position failed with a code other than SEEK");
                }
            }
        }
        (void)decoder.get_rate();
    } catch (const tta::tta_exception &e) {
        if (e.code() < TTA_ERROR_FORMAT || e.code() > TTA_ERROR_PASSWORD) fuzz::violated("unknown error code");
        if (e.code() == TTA_ERROR_WRITE) fuzz::violated("the decoder reported a write error");
    }
    return 0;
}
