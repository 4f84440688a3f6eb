// Tags as JSON for info --json and tag --json.
#ifndef PELK_TAGS_JSON_H
#define PELK_TAGS_JSON_H

#include <tta/tta.h>

#include "json_writer.h"

namespace pelk {

// The members "fields" (each name with the list of its values, in order;
// the audio's MD5 left out), "pictures" (type, kind, mime, description,
// bytes, and width, height, depth and colours when known; not their data),
// "binary_items" (name, bytes), "kept_frames" (id, bytes) and "not_read"
// (what the read could not take), written into the object open in w.
void write_tag_members(JsonWriter &w, const tta_tags *tags);

}  // namespace pelk

#endif  // PELK_TAGS_JSON_H
