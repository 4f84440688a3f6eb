// Reading APE tags (version 2, and version 1 whose items are all text):
// text items as fields, picture items as pictures, other binary items as
// binary items, every size checked
// against the tag before it is used.
#include "tags/apev2_reader.h"

#include <tta/tta.h>

#include <cstring>

#include "tags/apev2_format.h"
#include "tags/picture_details.h"
#include "tags/utf_text.h"

namespace tta::tags {

namespace {

// Finds and parses a tag that is recognised from its end. apev2_length looks for a footer in the
// last bytes and works out the tag's length, and read_apev2 then needs exactly that many bytes,
// checks footer and header against each other and passes the bytes between them to read_items.
// Values land in the tag_set as fields, pictures, binary items or notes of what was skipped; a
// failure midway leaves the earlier items in the set.
bool is_marker(const std::uint8_t *p) { return std::memcmp(p, "APETAGEX", 8) == 0; }

std::uint32_t version_of(const std::uint8_t *marker) {
    const std::uint32_t v = get_le32(marker + 8);
    if (v != 1000 && v != 2000) fail(TTA_E_TAG_VERSION);
    return v;
}

void read_items(const std::uint8_t *p, std::size_t n, std::uint32_t count, std::uint32_t version, tag_set &out) {
    // Every item takes at least 11 bytes; a count beyond that lies.
    if (count > n / 11) fail(TTA_E_TAG_SIZE);
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // at never passes n, so n - at cannot wrap here or in the checks below.
        if (n - at < 8) fail(TTA_E_TAG_TRUNCATED);
        const std::uint32_t value_size = get_le32(p + at);
        const std::uint32_t flags = get_le32(p + at + 4);
        at += 8;
        const auto *key_end = static_cast<const std::uint8_t *>(std::memchr(p + at, 0, n - at));
        if (!key_end) fail(TTA_E_TAG_TRUNCATED);
        const std::string key(reinterpret_cast<const char *>(p + at), static_cast<std::size_t>(key_end - (p + at)));
        if (!valid_ape_key(key)) fail(TTA_E_TAG_FORMAT);
        at += key.size() + 1;
        // Compared with what is left, since at + value_size could overflow where std::size_t has
        // 32 bits.
        if (value_size > n - at) fail(TTA_E_TAG_SIZE);
        const std::uint8_t *value = p + at;
        at += value_size;

        // Bits 1 and 2 of the flags give the kind, so flags of 2 mean kind 1. Version 1 flags are
        // ignored and its items are read as text.
        const std::uint32_t kind = version == 1000 ? 0 : (flags >> 1) & 3u;
        if (kind == 0 && key.find('=') != std::string::npos) {
            out.skipped.push_back("APEv2 item \"" + key + "\" (a name fields cannot have)");
        } else if (kind == 0) {
            const std::string name = name_of_ape_key(key);
            std::size_t from = 0;
            // j runs one past the last byte so that the final value, which has no zero after it,
            // is added too. The three bytes "a", 0, "b" give "a" at j = 1 and "b" at j = 3; an
            // empty item gives one empty value.
            for (std::size_t j = 0; j <= value_size; ++j) {
                if (j < value_size && value[j] != 0) continue;
                // Version 1 texts were plain bytes: Latin-1 when not UTF-8.
                const std::uint8_t *v = value + from;
                const std::size_t length = j - from;
                out.add(name, version == 1000 && !is_valid_utf8(v, length) ? latin1_to_utf8(v, length)
                                                                            : checked_utf8(v, length));
                from = j + 1;
            }
        } else if (kind == 1 && ape_picture_type(key) >= 0) {
            const auto *name_end = static_cast<const std::uint8_t *>(std::memchr(value, 0, value_size));
            if (!name_end) fail(TTA_E_TAG_TRUNCATED);
            picture pic;
            pic.type = static_cast<std::uint32_t>(ape_picture_type(key));
            const std::size_t name_size = static_cast<std::size_t>(name_end - value);
            pic.description = checked_utf8(value, name_size);
            pic.data.assign(name_end + 1, value + value_size);
            pic.mime = mime_of_image(pic.data);
            out.pictures.push_back(std::move(pic));
        } else if (kind == 1) {
            // The first binary item of a name is kept; a later one is only noted.
            if (key.find('=') != std::string::npos || out.binary(key)) {
                out.skipped.push_back("APEv2 binary item \"" + key + "\" (a name binary items cannot have, or a second one)");
                continue;
            }
            out.set_binary(key, bytes(value, value + value_size));
        } else if (kind == 3) {
            fail(TTA_E_TAG_FORMAT);
        } else {
            out.skipped.push_back("APEv2 link item \"" + key + "\"");
        }
    }
}

}  // namespace

std::uint64_t apev2_length(const std::uint8_t *p, std::size_t n) {
    if (n < apev2_footer_size) return 0;
    const std::uint8_t *footer = p + n - apev2_footer_size;
    if (!is_marker(footer)) return 0;
    const std::uint32_t size = get_le32(footer + 12);
    const std::uint32_t flags = get_le32(footer + 20);
    if (size < apev2_footer_size) fail(TTA_E_TAG_SIZE);
    // The stored size covers items and footer but not the header: 100 bytes of items give 132, and
    // 164 with a header. The sum is 64-bit so that a huge size cannot wrap past the check below.
    const std::uint64_t length = std::uint64_t{size} + ((flags & apev2_has_header) ? apev2_footer_size : 0);
    if (length > n) fail(TTA_E_TAG_SIZE);
    return length;
}

void read_apev2(const std::uint8_t *p, std::size_t n, tag_set &out) {
    if (n < apev2_footer_size) fail(TTA_E_TAG_TRUNCATED);
    const std::uint8_t *footer = p + n - apev2_footer_size;
    std::uint32_t version, count;
    const std::uint8_t *items;
    std::size_t items_size;
    if (is_marker(footer) && !(get_le32(footer + 20) & apev2_is_header)) {
        // Equality makes p the tag's first byte, which the header check and the start of the items
        // rely on.
        if (apev2_length(p, n) != n) fail(TTA_E_TAG_SIZE);
        version = version_of(footer);
        count = get_le32(footer + 16);
        const bool header = get_le32(footer + 20) & apev2_has_header;
        if (header && (!is_marker(p) || get_le32(p + 12) != get_le32(footer + 12))) fail(TTA_E_TAG_FORMAT);
        items = p + (header ? apev2_footer_size : 0);
        items_size = n - apev2_footer_size - (header ? apev2_footer_size : 0);
    } else {
        fail(TTA_E_TAG_FORMAT);
    }
    read_items(items, items_size, count, version, out);
    // Runs after the loop, when the pictures and binary items are all in the set.
    apply_picture_details(out);
}

}  // namespace tta::tags
