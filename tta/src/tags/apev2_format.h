// APEv2 pieces shared by the reader and the writer: the 32-byte header and
// footer, item keys of the usual names, and the picture items.
#ifndef TTA_TAGS_APEV2_FORMAT_H
#define TTA_TAGS_APEV2_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "tags/tag_model.h"

namespace tta::tags {

constexpr std::size_t apev2_footer_size = 32;
constexpr std::uint32_t apev2_has_header = 1u << 31;
constexpr std::uint32_t apev2_is_header = 1u << 29;

inline std::uint32_t get_le32(const std::uint8_t *p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

inline void put_le32(bytes &out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The field name of an item key (usual keys mapped, others upper-cased).
std::string name_of_ape_key(const std::string &key);
// The item key of a field name.
std::string ape_key_of_name(const std::string &name);
// The key of the nth picture (from 1) of a type: "Cover Art (Front)" for
// the first, "Cover Art (Front) 2" for the second; the types 21..255 have
// "Cover Art (Type N)". And back: the type of such a key (-1: not one).
std::string ape_picture_key(std::uint32_t type, std::size_t nth);
int ape_picture_type(const std::string &key);
// What APE keys may be: 2 to 255 printable ASCII, none of four reserved words.
bool valid_ape_key(const std::string &key);

}  // namespace tta::tags

#endif  // TTA_TAGS_APEV2_FORMAT_H
