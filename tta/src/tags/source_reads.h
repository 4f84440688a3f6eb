// The tag code's reads at places of a source (io/'s byte_source), failures
// raised with their statuses.
#ifndef TTA_TAGS_SOURCE_READS_H
#define TTA_TAGS_SOURCE_READS_H

#include <cstddef>
#include <cstdint>

#include "io/source_io.h"
#include "tags/tag_model.h"

namespace tta::tags {

// The source's size: TTA_E_SEEK when it cannot seek or does not know it.
std::uint64_t size_of(byte_source &in);
// Exactly n bytes at offset (TTA_E_SEEK, TTA_E_READ).
void read_exactly(byte_source &in, std::uint64_t offset, void *buffer, std::size_t n);
// n bytes at offset into a new buffer, which grows as they arrive, so that
// memory follows the bytes the source really delivers.
bytes read_bytes(byte_source &in, std::uint64_t offset, std::size_t n);

}  // namespace tta::tags

#endif  // TTA_TAGS_SOURCE_READS_H
