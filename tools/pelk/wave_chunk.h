// Chunks of a RIFF, RF64 or W64 WAVE file open as a descriptor, found in
// place (for the files libsndfile reads the samples of).
#ifndef PELK_WAVE_CHUNK_H
#define PELK_WAVE_CHUNK_H

#include <cstdint>

namespace pelk {

// Finds chunk `id` of the WAVE file open as fd, searching as far as the
// file goes; at: where its body starts, body: its length.
bool find_wave_chunk(int fd, const char *id, std::uint64_t &at, std::uint64_t &body);

// Valid bits per sample declared by a WAVE_FORMAT_EXTENSIBLE header (RIFF,
// RF64 or W64) of the file open as fd, 0 when it has none.
// channel_mask (may be NULL) gets its channel mask.
unsigned wav_valid_bits(int fd, std::uint32_t *channel_mask = nullptr);

}  // namespace pelk

#endif  // PELK_WAVE_CHUNK_H
