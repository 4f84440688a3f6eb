// Reading an APEv2 (or APEv1) tag into the tag model.
#ifndef TTA_TAGS_APEV2_READER_H
#define TTA_TAGS_APEV2_READER_H

#include <cstddef>
#include <cstdint>

#include "tags/tag_model.h"

namespace tta::tags {

// The length (header, items and footer) of the tag whose footer ends at
// p + n, 0 when there is no footer there. TTA_E_TAG_SIZE when it claims
// more than the n bytes.
std::uint64_t apev2_length(const std::uint8_t *p, std::size_t n);
// Reads the tag that p holds (exactly its length, ending with its footer).
void read_apev2(const std::uint8_t *p, std::size_t n, tag_set &out);

}  // namespace tta::tags

#endif  // TTA_TAGS_APEV2_READER_H
