// Writing an APEv2 tag with header and footer: every name as a UTF-8 text
// item (several values separated by zero bytes), pictures as binary
// "Cover Art (...)" items, binary items as binary items of their name.
#include <tta/tta.h>

#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "tags/apev2_format.h"
#include "tags/picture_details.h"
#include "tags/tag_writers.h"

namespace tta::tags {

namespace {

constexpr std::uint32_t binary_kind = 1u << 1;  // the item kind in the flags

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
    // Keys are unique without regard to case. The fields' keys are (each
    // reads back as its own name); a binary item's must be no field's and
    // no other item's.
    std::unordered_set<std::string> binary_keys;
    auto add = [&](const std::string &key, std::uint32_t flags, const bytes &value) {
        if (flags == binary_kind &&
            (set.has(name_of_ape_key(key)) || !binary_keys.insert(upper_ascii(key)).second))
            fail(TTA_E_TAG_NAME);
        append_item(items, key, flags, value);
        ++count;
    };
    const std::vector<field> &fields = set.fields();
    for (const std::string &name : set.names()) {
        // Several values in one item, separated by zero bytes.
        bytes value;
        bool first = true;
        for (std::size_t i : *set.positions_of(name)) {
            if (!first) value.push_back(0);
            first = false;
            value.insert(value.end(), fields[i].value.begin(), fields[i].value.end());
        }
        // Keys are matched without regard to case: "YEAR" would read back
        // as DATE (the key "Year"), so such a name cannot be stored.
        const std::string key = ape_key_of_name(name);
        if (name_of_ape_key(key) != name) fail(TTA_E_TAG_NAME);
        add(key, 0, value);
    }
    std::unordered_map<std::uint32_t, std::size_t> of_type;
    for (const picture &pic : set.pictures) {
        // The item holds a file name, then the image; the description
        // stands in for the name.
        bytes value(pic.description.begin(), pic.description.end());
        value.push_back(0);
        value.insert(value.end(), pic.data.begin(), pic.data.end());
        add(ape_picture_key(pic.type, ++of_type[pic.type]), binary_kind, value);
    }
    for (const binary_item &b : set.binaries()) add(b.name, binary_kind, b.data);
    const bytes details = picture_details(set, true);
    if (!details.empty()) add(picture_details_name, binary_kind, details);
    if (items.size() > 0x7FFFFFFFu - 64) fail(TTA_E_TAG_TOO_LARGE);
    const auto size = static_cast<std::uint32_t>(items.size() + apev2_footer_size);
    bytes tag;
    append_marker(tag, size, count, apev2_has_header | apev2_is_header);
    tag.insert(tag.end(), items.begin(), items.end());
    append_marker(tag, size, count, apev2_has_header);
    return tag;
}

}  // namespace tta::tags
