// IDecoder::Decode: a TTA stream in memory to a WAV image in a byte array.
#ifndef PELK_DECODE_H
#define PELK_DECODE_H

#include <cstdint>

#include "pelk/pelk_native.h"

namespace pelk {

constexpr std::uint32_t wav_header_bytes = 44;
// Sample frames offered to the decoder per call.
constexpr std::uint32_t pcm_frames_per_call = 5120;
constexpr std::uint32_t output_reserve_bytes = 0x200000;

// Never throws.
HRESULT decode_request(const std::uint8_t *data, std::uint32_t size, SAFEARRAY **result);

}  // namespace pelk

#endif  // PELK_DECODE_H
