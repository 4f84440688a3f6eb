// The picture details item: a version byte (1), then for each picture of
// the tag in order its data's size and CRC-32, width, height, depth and
// colours (six 32-bit little-endian numbers), and its MIME type (a length
// byte and the bytes).
#include "tags/picture_details.h"

#include <cstring>

#include "format/byte_buffer.h"
#include "tags/apev2_format.h"

namespace tta::tags {

const char *const picture_details_name = "Picture Details";

// The literal has to stay the upper-cased form of picture_details_name, or this check and the
// lookups by that name would disagree.
bool is_picture_details(const std::string &name) { return upper_ascii(name) == "PICTURE DETAILS"; }

// One picture with something to record is enough to write a record for every picture: records are
// matched to pictures by position, and a gap would shift the later ones.
bytes picture_details(const tag_set &set, bool mime_in_item) {
    bool needed = false;
    for (const picture &p : set.pictures)
        needed = needed || p.width || p.height || p.depth || p.colours ||
                 (mime_in_item && p.mime != mime_of_image(p.data));
    if (!needed) return {};
    bytes out{1};
    for (const picture &p : set.pictures) {
        put_le32(out, static_cast<std::uint32_t>(p.data.size()));
        put_le32(out, crc32_of(p.data.data(), p.data.size()));
        for (std::uint32_t v : {p.width, p.height, p.depth, p.colours}) put_le32(out, v);
        // The length goes into a single byte, so a longer MIME type is cut to its first 255 bytes.
        const std::size_t n = p.mime.size() < 255 ? p.mime.size() : 255;
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), p.mime.begin(), p.mime.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
}

void apply_picture_details(tag_set &set) {
    const binary_item *item = set.binary(picture_details_name);
    if (!item) return;
    // A copy, because remove_binary erases the element that item points to.
    const bytes d = item->data;
    set.remove_binary(picture_details_name);
    constexpr std::size_t record = 25;  // without the MIME type's bytes
    if (d.empty() || d[0] != 1) {
        set.skipped.push_back("the pictures' details (an item of a later version, or damaged)");
        return;
    }
    std::size_t at = 1;
    for (std::size_t i = 0; at < d.size(); ++i) {
        // The first test makes sure the length byte at offset 24 exists and that the second
        // subtraction cannot wrap. With 30 bytes left and a length byte of 10, 5 < 10 marks the
        // item as damaged.
        if (d.size() - at < record || d.size() - at - record < d[at + 24]) {
            set.skipped.push_back("the pictures' details (a damaged item)");
            return;
        }
        const std::uint8_t *r = d.data() + at;
        const std::string mime(reinterpret_cast<const char *>(r + record), r[24]);
        at += record + r[24];
        // Surplus records are still walked, so that damage in them is reported too.
        if (i >= set.pictures.size()) continue;
        picture &p = set.pictures[i];
        if (get_le32(r) != p.data.size() || get_le32(r + 4) != crc32_of(p.data.data(), p.data.size())) continue;
        bool printable = true;
        for (char c : mime) printable = printable && c >= 0x20 && c <= 0x7E;
        p.width = get_le32(r + 8);
        p.height = get_le32(r + 12);
        p.depth = get_le32(r + 16);
        p.colours = get_le32(r + 20);
        if (printable) p.mime = mime;
    }
}

}  // namespace tta::tags
