// The chunks of a W64 file besides its samples, read from the file (which
// libsndfile reads the samples of) into the same item as WAV's, so that
// decoding to W64 lays them out again byte for byte.
#ifndef PELK_W64_CHUNKS_H
#define PELK_W64_CHUNKS_H

#include <cstdint>

#include "container_chunks.h"

namespace pelk {

// Reads the W64 file open as fd: its header, every chunk in order (each as
// it stood, its padding to 8 bytes included) and the bytes after the last
// whole one; audio_bytes: the sample bytes the stream takes from its data
// chunk. False, with out.left_out saying why, when the chunks cannot be
// followed to the end or hold more than the item keeps.
bool read_w64_chunks(int fd, std::uint64_t audio_bytes, ContainerChunks &out);

}  // namespace pelk

#endif  // PELK_W64_CHUNKS_H
