/*
 * Writes a tag set as members of a JSON object that the caller has opened and still has to close.
 * Each section asks the library for a count, then fetches entries by index and streams them
 * straight to the writer; the skipped entries alone are gathered in a vector first. Binary items
 * and kept frames have the same shape, so one helper serves both and takes the library's count and
 * access functions as parameters.
 */
#include "tags_json.h"

#include <string>

#include "tag_listing.h"

namespace pelk {

namespace {

// An array of the items (binary items, kept ID3v2 frames) as objects of
// their name and size.
void write_sized_items(JsonWriter &w, const char *array, const char *name_key, const tta_tags *tags,
                       std::size_t (*count)(const tta_tags *),
                       tta_status (*item)(const tta_tags *, std::size_t, const char **, const void **, std::size_t *)) {
    w.key(array).begin_array();
    for (std::size_t i = 0; i < count(tags); ++i) {
        const char *name = nullptr;
        const void *data = nullptr;
        std::size_t size = 0;
        // The accessor's signature asks for the data pointer too, but the output carries only the
        // name and the size.
        item(tags, i, &name, &data, &size);
        w.begin_object();
        w.key(name_key).value(name);
        w.key("bytes").value(std::uint64_t{size});
        w.end_object();
    }
    w.end_array();
}

}  // namespace

void write_tag_members(JsonWriter &w, const tta_tags *tags) {
    w.key("fields").begin_object();
    for (std::size_t i = 0; i < tta_tags_name_count(tags); ++i) {
        const char *name = tta_tags_name(tags, i);
        // Made a std::string so that the characters are compared; two plain char pointers would
        // compare addresses.
        if (std::string(name) == TTA_TAG_AUDIO_MD5) continue;
        w.key(name).begin_array();
        // Values are looked up by name, with v counting within that name. A field with one value
        // still becomes an array, so a consumer meets one shape.
        for (std::size_t v = 0; v < tta_tags_value_count(tags, name); ++v) w.value(tta_tags_value(tags, name, v));
        w.end_array();
    }
    w.end_object();
    w.key("pictures").begin_array();
    for (std::size_t i = 0; i < tta_tags_picture_count(tags); ++i) {
        tta_picture p{};
        tta_tags_picture(tags, i, &p);
        tta_picture_dimensions d{};
        tta_tags_picture_dimensions(tags, i, &d);
        w.begin_object();
        w.key("type").value(p.type);
        w.key("kind").value(picture_kind(p.type));
        w.key("mime").value(p.mime);
        w.key("description").value(p.description);
        w.key("bytes").value(std::uint64_t{p.size});
        // d starts zeroed, so a picture without known dimensions gets none of the four members
        // instead of zeros.
        if (d.width || d.height) {
            w.key("width").value(d.width);
            w.key("height").value(d.height);
            w.key("depth").value(d.depth);
            w.key("colours").value(d.colours);
        }
        w.end_object();
    }
    w.end_array();
    write_sized_items(w, "binary_items", "name", tags, tta_tags_binary_count, tta_tags_binary_at);
    write_sized_items(w, "kept_frames", "id", tags, tta_tags_frame_count, tta_tags_frame);
    std::vector<std::string> skipped;
    for (std::size_t i = 0; i < tta_tags_skipped_count(tags); ++i) skipped.push_back(tta_tags_skipped(tags, i));
    w.key("not_read").value(skipped);
}

}  // namespace pelk
