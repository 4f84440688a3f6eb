// What ID3v2 and APEv2 picture frames have no room for (the dimensions,
// and in APEv2 the MIME type), kept in a binary item of its own.
#ifndef TTA_TAGS_PICTURE_DETAILS_H
#define TTA_TAGS_PICTURE_DETAILS_H

#include <string>

#include "tags/tag_model.h"

namespace tta::tags {

// The item's name; callers cannot set a binary item of that name.
extern const char *const picture_details_name;
bool is_picture_details(const std::string &name);

// The item for the set's pictures, or nothing when every picture's
// dimensions are unknown and (with mime_in_item) every MIME type is the one
// its first bytes give.
bytes picture_details(const tag_set &set, bool mime_in_item);

// Takes the item out of a set just read and gives each picture what its
// record holds, when the record's size and CRC are that picture's (a
// picture changed by another program keeps what its frame said).
void apply_picture_details(tag_set &set);

}  // namespace tta::tags

#endif  // TTA_TAGS_PICTURE_DETAILS_H
