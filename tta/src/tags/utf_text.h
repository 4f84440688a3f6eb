// Text conversions for tags: every encoding ID3v2 and ID3v1 use, to UTF-8
// and back to Latin-1. Invalid text raises TTA_E_TAG_TEXT.
#ifndef TTA_TAGS_UTF_TEXT_H
#define TTA_TAGS_UTF_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tta::tags {

bool is_valid_utf8(const std::uint8_t *p, std::size_t n);
std::string latin1_to_utf8(const std::uint8_t *p, std::size_t n);
// UTF-16 with an optional byte order mark; without one, big_endian decides.
// Unpaired surrogates and an odd length are invalid.
std::string utf16_to_utf8(const std::uint8_t *p, std::size_t n, bool big_endian);
// UTF-8 checked, copied.
std::string checked_utf8(const std::uint8_t *p, std::size_t n);
// Latin-1 of valid UTF-8; characters Latin-1 lacks become '?'.
std::string utf8_to_latin1(const std::string &text);

}  // namespace tta::tags

#endif  // TTA_TAGS_UTF_TEXT_H
