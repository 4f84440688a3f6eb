// Writing an APEv2 tag with header and footer: every name as a UTF-8 text
// item (several values separated by zero bytes), pictures as binary
// "Cover Art (...)" items.
#include <tta/tta.h>

#include <cstring>

#include "tags/apev2_format.h"
#include "tags/tag_writers.h"

namespace tta::tags {

namespace {

constexpr std::uint32_t binary_item = 1u << 1;

void append_item(bytes &items, const std::string &key, std::uint32_t flags, const bytes &value) {
    if (!valid_ape_key(key)) fail(TTA_E_TAG_NAME);
    if (value.size() > 0x7FFFFFFFu) fail(TTA_E_TAG_TOO_LARGE);
    put_le32(items, static_cast<std::uint32_t>(value.size()));
    put_le32(items, flags);
    items.insert(items.end(), key.begin(), key.end());
    items.push_back(0);
    items.insert(items.end(), value.begin(), value.end());
}

void append_marker(bytes &out, std::uint32_t size, std::uint32_t count, std::uint32_t flags) {
    const char magic[] = "APETAGEX";
    out.insert(out.end(), magic, magic + 8);
    put_le32(out, 2000);
    put_le32(out, size);
    put_le32(out, count);
    put_le32(out, flags);
    out.insert(out.end(), 8, 0);
}

}  // namespace

bytes write_apev2(const tag_set &set) {
    bytes items;
    std::uint32_t count = 0;
    for (const std::string &name : set.names()) {
        bytes value;
        const std::vector<std::string> values = set.values_of(name);
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i) value.push_back(0);
            value.insert(value.end(), values[i].begin(), values[i].end());
        }
        // Keys are matched without regard to case: "YEAR" would read back
        // as DATE (the key "Year"), so such a name cannot be stored.
        const std::string key = ape_key_of_name(name);
        if (name_of_ape_key(key) != name) fail(TTA_E_TAG_NAME);
        append_item(items, key, 0, value);
        ++count;
    }
    for (const picture &pic : set.pictures) {
        // The item holds a file name, then the image; the description
        // stands in for the name.
        bytes value(pic.description.begin(), pic.description.end());
        value.push_back(0);
        value.insert(value.end(), pic.data.begin(), pic.data.end());
        append_item(items, ape_picture_key(pic.type), binary_item, value);
        ++count;
    }
    if (items.size() > 0x7FFFFFFFu - 64) fail(TTA_E_TAG_TOO_LARGE);
    const auto size = static_cast<std::uint32_t>(items.size() + apev2_footer_size);
    bytes tag;
    append_marker(tag, size, count, apev2_has_header | apev2_is_header);
    tag.insert(tag.end(), items.begin(), items.end());
    append_marker(tag, size, count, apev2_has_header);
    return tag;
}

}  // namespace tta::tags
