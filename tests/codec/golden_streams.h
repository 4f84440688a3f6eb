// Small streams worked out independently of the library from the format's
// definition (header, seek table, Rice codes, filter, predictors), with the
// PCM they hold. At 10 Hz a frame lasts 10 sample frames, so a few samples
// make a stream of several frames.
#ifndef CODEC_GOLDEN_STREAMS_H
#define CODEC_GOLDEN_STREAMS_H

#include "codec_test_support.h"

namespace codec_test {

// Format 1, mono, 16 bits, 10 Hz, 25 samples: frames of 10, 10 and 5.
inline const TTA_info golden_mono_info = {1, 1, 16, 10, 25};
inline bytes golden_mono_stream() {
    return from_hex(
        "545441310100010010000a000000190000000bda1da923000000200000001200000025321c17ffffffffffffffff00f875e5c5cc"
        "0ddf4dfc55fd1b824b8d9b8affffff5935b11e8da1ffffffff1f55bf49ff8bd5bdef8b89171def5dfeffff0f76bbb61bb7415b0f"
        "c8ff43f5ff97fcbf16fddbc0dfd200a5d7b364");
}
inline std::vector<std::int32_t> golden_mono_samples() {
    std::vector<std::int32_t> s;
    for (std::int32_t i = 0; i < 25; ++i) s.push_back((i * 7919) % 65536 - 32768);
    return s;
}

// Format 2, stereo, 24 bits, 10 Hz, 12 samples (frames of 10 and 2), coded
// with the key of the password "123456789".
inline const TTA_info golden_stereo_info = {2, 2, 24, 10, 12};
inline const char golden_stereo_password[] = "123456789";
inline bytes golden_stereo_keyed_stream() {
    return from_hex(
        "545441310200020018000a0000000c00000079caf2d6240000000c0000007d0cc852ff7f7f06fde1dc1c227164c219f34742"
        "8fc48d0171ccfb39dc81e4976fa03906009dfeeeff1facbb7dd4120c6d04a1b9");
}
// The same samples and header coded with the all-zero key (no password).
inline bytes golden_stereo_zero_key_stream() {
    return from_hex(
        "545441310200020018000a0000000c00000079caf2d6230000000c00000064050d58ff7f7f067dcc2a3b9c953d7b7c3bbeac"
        "3a588b32e9ed1f22460f3b4167ad727f60e25dff1facbbfdd12802c3832290");
}
inline std::vector<std::int32_t> golden_stereo_samples() {
    std::vector<std::int32_t> s;
    for (std::int32_t i = 0; i < 12; ++i) {
        s.push_back(i * 1000 - 5000);
        s.push_back(3000 - i * i * 50);
    }
    return s;
}

}  // namespace codec_test

#endif  // CODEC_GOLDEN_STREAMS_H
