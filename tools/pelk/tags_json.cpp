#include "tags_json.h"

#include <string>

#include "tag_listing.h"

namespace pelk {

void write_tag_members(JsonWriter &w, const tta_tags *tags) {
    w.key("fields").begin_object();
    for (std::size_t i = 0; i < tta_tags_name_count(tags); ++i) {
        const char *name = tta_tags_name(tags, i);
        if (std::string(name) == TTA_TAG_AUDIO_MD5) continue;
        w.key(name).begin_array();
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
        if (d.width || d.height) {
            w.key("width").value(d.width);
            w.key("height").value(d.height);
            w.key("depth").value(d.depth);
            w.key("colours").value(d.colours);
        }
        w.end_object();
    }
    w.end_array();
    w.key("binary_items").begin_array();
    for (std::size_t i = 0; i < tta_tags_binary_count(tags); ++i) {
        const char *name = nullptr;
        const void *data = nullptr;
        std::size_t size = 0;
        tta_tags_binary_at(tags, i, &name, &data, &size);
        w.begin_object();
        w.key("name").value(name);
        w.key("bytes").value(std::uint64_t{size});
        w.end_object();
    }
    w.end_array();
    w.key("kept_frames").begin_array();
    for (std::size_t i = 0; i < tta_tags_frame_count(tags); ++i) {
        const char *id = nullptr;
        const void *data = nullptr;
        std::size_t size = 0;
        tta_tags_frame(tags, i, &id, &data, &size);
        w.begin_object();
        w.key("id").value(id);
        w.key("bytes").value(std::uint64_t{size});
        w.end_object();
    }
    w.end_array();
    std::vector<std::string> skipped;
    for (std::size_t i = 0; i < tta_tags_skipped_count(tags); ++i) skipped.push_back(tta_tags_skipped(tags, i));
    w.key("not_read").value(skipped);
}

}  // namespace pelk
