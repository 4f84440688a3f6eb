// Writing an ID3v2.4 tag: every field as a UTF-8 text frame (TXXX for
// names without a frame of their own, COMM for comments), pictures as APIC.
#include <tta/tta.h>

#include <cstring>

#include "tags/id3v2_format.h"
#include "tags/tag_writers.h"

namespace tta::tags {

namespace {

constexpr std::uint8_t utf8_encoding = 3;

void append(bytes &out, const std::string &s) { out.insert(out.end(), s.begin(), s.end()); }

// Values after one another, each but the last closed by a zero byte.
void append_values(bytes &out, const std::vector<std::string> &values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out.push_back(0);
        append(out, values[i]);
    }
}

void append_frame(bytes &tag, const char *id, const bytes &data) {
    if (data.size() > id3v2_largest_size) fail(TTA_E_TAG_TOO_LARGE);
    tag.insert(tag.end(), id, id + 4);
    put_syncsafe(tag, static_cast<std::uint32_t>(data.size()));
    tag.push_back(0);
    tag.push_back(0);
    tag.insert(tag.end(), data.begin(), data.end());
}

}  // namespace

bytes write_id3v2(const tag_set &set) {
    bytes tag = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
    for (const std::string &name : set.names()) {
        const std::vector<std::string> values = set.values_of(name);
        bytes data{utf8_encoding};
        const char *id = text_frame_of_name(name);
        if (id) {
            append_values(data, values);
        } else if (is_text_frame_id(name) && !name_of_text_frame(name, 4)) {
            // A frame read under its own id goes back to it; the id of a
            // frame that has a name (TXXX "TPE1") would come back as that
            // name, so it stays in TXXX.
            id = name.c_str();
            append_values(data, values);
        } else if (name == "COMMENT" || (name.size() > 8 && name.compare(0, 8, "COMMENT:") == 0)) {
            id = "COMM";
            append(data, "XXX");
            if (name.size() > 8) append(data, name.substr(8));
            data.push_back(0);
            append_values(data, values);
        } else {
            id = "TXXX";
            append(data, name);
            data.push_back(0);
            append_values(data, values);
        }
        append_frame(tag, id, data);
    }
    for (const picture &pic : set.pictures) {
        bytes data{utf8_encoding};
        append(data, pic.mime);
        data.push_back(0);
        data.push_back(static_cast<std::uint8_t>(pic.type));
        append(data, pic.description);
        data.push_back(0);
        data.insert(data.end(), pic.data.begin(), pic.data.end());
        append_frame(tag, "APIC", data);
    }
    const std::size_t body = tag.size() - id3v2_header_size;
    if (body > id3v2_largest_size) fail(TTA_E_TAG_TOO_LARGE);
    bytes size;
    put_syncsafe(size, static_cast<std::uint32_t>(body));
    std::memcpy(tag.data() + 6, size.data(), 4);
    return tag;
}

}  // namespace tta::tags
