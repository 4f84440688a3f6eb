// Reading an ID3v2.3 or 2.4 tag into the tag model.
#ifndef TTA_TAGS_ID3V2_READER_H
#define TTA_TAGS_ID3V2_READER_H

#include <cstddef>
#include <cstdint>

#include "tags/tag_model.h"

namespace tta::tags {

// The whole length of the tag that starts at p (header, body and any
// footer), 0 when p holds no "ID3" header; n must be at least 10.
std::uint64_t id3v2_length(const std::uint8_t *p, std::size_t n);

// Reads the tag that p holds (exactly its length); returns its major version.
unsigned read_id3v2(const std::uint8_t *p, std::size_t n, tag_set &out);

}  // namespace tta::tags

#endif  // TTA_TAGS_ID3V2_READER_H
