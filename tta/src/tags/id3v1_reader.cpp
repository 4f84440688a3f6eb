// Reading ID3v1: fixed Latin-1 fields padded with zeros or spaces, a track
// number in the comment's last byte (v1.1), a genre number.
#include "tags/id3v1_reader.h"

#include <cstring>

#include "tags/utf_text.h"

namespace tta::tags {

namespace {

void add_text(tag_set &out, const char *name, const std::uint8_t *p, std::size_t n) {
    const auto *zero = static_cast<const std::uint8_t *>(std::memchr(p, 0, n));
    std::size_t length = zero ? static_cast<std::size_t>(zero - p) : n;
    while (length && p[length - 1] == ' ') --length;
    if (length) out.add(name, latin1_to_utf8(p, length));
}

}  // namespace

bool is_id3v1(const std::uint8_t *p, std::size_t n) { return n >= id3v1_size && std::memcmp(p, "TAG", 3) == 0; }

void read_id3v1(const std::uint8_t *p, tag_set &out) {
    add_text(out, "TITLE", p + 3, 30);
    add_text(out, "ARTIST", p + 33, 30);
    add_text(out, "ALBUM", p + 63, 30);
    add_text(out, "DATE", p + 93, 4);
    const bool has_track = p[125] == 0 && p[126] != 0;
    add_text(out, "COMMENT", p + 97, has_track ? 28 : 30);
    if (has_track) out.add("TRACKNUMBER", std::to_string(p[126]));
    if (const char *genre = genre_name(p[127])) out.add("GENRE", genre);
}

}  // namespace tta::tags
