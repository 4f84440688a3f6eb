/*
 * Holds a W64 file's chunks only when reading them succeeds; a failed read drops them and records
 * one reason, the reader's first or a general one.
 */
#include "audio_source.h"

#include "w64_chunks.h"

namespace pelk {

void AudioSource::keep_w64_chunks(int fd, std::uint64_t audio_bytes) {
    auto chunks = std::make_unique<ContainerChunks>();
    if (read_w64_chunks(fd, audio_bytes, *chunks)) {
        chunks_ = std::move(chunks);
        keep_ = true;
    } else {
        chunks_.reset();
        container_left_out_.push_back(chunks->left_out.empty() ? "its W64 chunks (they cannot be followed to its end)"
                                                               : chunks->left_out.front());
    }
}

}  // namespace pelk
