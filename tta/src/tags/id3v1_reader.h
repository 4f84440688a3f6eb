// Reading the 128-byte ID3v1 (and v1.1) tag.
#ifndef TTA_TAGS_ID3V1_READER_H
#define TTA_TAGS_ID3V1_READER_H

#include <cstddef>
#include <cstdint>

#include "tags/tag_model.h"

namespace tta::tags {

constexpr std::size_t id3v1_size = 128;

bool is_id3v1(const std::uint8_t *p, std::size_t n);
void read_id3v1(const std::uint8_t *p, tag_set &out);

}  // namespace tta::tags

#endif  // TTA_TAGS_ID3V1_READER_H
