// Whether a written WAV or AIFF file holds the chunks a stream kept of its
// input, read back from the file (for --delete-input: an output that lacks
// one does not hold the input whole).
#ifndef PELK_CHUNK_CHECK_H
#define PELK_CHUNK_CHECK_H

#include <string>

#include "container_chunks.h"

namespace pelk {

// Reads path's chunks and compares them, in order and byte for byte, with
// kept (text chunks included only when with_text_chunks). False when the
// file cannot be read as WAV or AIFF or any chunk differs or is missing.
bool file_holds_chunks(const std::string &path, const ContainerChunks &kept, bool with_text_chunks = true);

}  // namespace pelk

#endif  // PELK_CHUNK_CHECK_H
