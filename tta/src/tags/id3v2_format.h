// ID3v2 pieces shared by the reader and the writer: syncsafe numbers and
// the frames that hold the model's usual names.
#ifndef TTA_TAGS_ID3V2_FORMAT_H
#define TTA_TAGS_ID3V2_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "tags/tag_model.h"

namespace tta::tags {

constexpr std::size_t id3v2_header_size = 10;
constexpr std::uint32_t id3v2_largest_size = 0x0FFFFFFFu;  // 28 bits

// Four 7-bit bytes, most significant first; false when a top bit is set.
inline bool read_syncsafe(const std::uint8_t *p, std::uint32_t *value) {
    if ((p[0] | p[1] | p[2] | p[3]) & 0x80) return false;
    *value = std::uint32_t{p[0]} << 21 | std::uint32_t{p[1]} << 14 | std::uint32_t{p[2]} << 7 | p[3];
    return true;
}

inline void put_syncsafe(bytes &out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>((v >> 21) & 0x7F));
    out.push_back(static_cast<std::uint8_t>((v >> 14) & 0x7F));
    out.push_back(static_cast<std::uint8_t>((v >> 7) & 0x7F));
    out.push_back(static_cast<std::uint8_t>(v & 0x7F));
}

// The field name of a text frame (version 3 or 4), or nullptr.
const char *name_of_text_frame(const std::string &id, unsigned version);
// The version-4 text frame of a field name, or nullptr.
const char *text_frame_of_name(const std::string &name);
// "T" and three of [A-Z0-9], other than TXXX: a frame id kept as a name.
bool is_text_frame_id(const std::string &name);

}  // namespace tta::tags

#endif  // TTA_TAGS_ID3V2_FORMAT_H
