// The bytes of each tag kind from the tag model.
#ifndef TTA_TAGS_TAG_WRITERS_H
#define TTA_TAGS_TAG_WRITERS_H

#include "tags/tag_model.h"

namespace tta::tags {

// ID3v2.4, every text UTF-8, no padding. TTA_E_TAG_TOO_LARGE past 256 MiB.
bytes write_id3v2(const tag_set &set);
// APEv2 with header and footer; TTA_E_TAG_NAME for a name APE keys cannot be.
bytes write_apev2(const tag_set &set);
// 128 bytes of ID3v1.1, texts cut to their fields and made Latin-1.
bytes write_id3v1(const tag_set &set);

}  // namespace tta::tags

#endif  // TTA_TAGS_TAG_WRITERS_H
