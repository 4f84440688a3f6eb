// Writing ID3v1.1: what fits of the usual fields, in Latin-1.
#include <cstdlib>
#include <cstring>

#include "tags/tag_writers.h"
#include "tags/utf_text.h"

namespace tta::tags {

namespace {

// Fills a zeroed 128-byte block at fixed offsets, taking the first value of each field. put_text
// converts to Latin-1 before cutting, so room counts characters, and shorter text keeps the zeros
// behind it.
void put_text(bytes &tag, std::size_t at, std::size_t room, const tag_set &set, const char *name) {
    const std::vector<std::string> values = set.values_of(name);
    if (values.empty()) return;
    const std::string text = utf8_to_latin1(values[0]);
    std::memcpy(tag.data() + at, text.data(), text.size() < room ? text.size() : room);
}

}  // namespace

bytes write_id3v1(const tag_set &set) {
    bytes tag(128, 0);
    std::memcpy(tag.data(), "TAG", 3);
    put_text(tag, 3, 30, set, "TITLE");
    put_text(tag, 33, 30, set, "ARTIST");
    put_text(tag, 63, 30, set, "ALBUM");
    put_text(tag, 93, 4, set, "DATE");
    // Stops at byte 125, which stays zero to mark byte 126 as a track number.
    put_text(tag, 97, 28, set, "COMMENT");
    const std::vector<std::string> track = set.values_of("TRACKNUMBER");
    if (!track.empty()) {
        // Parsing stops at the first non-digit, so "3/12" gives 3. Numbers outside 1 to 255 leave
        // the byte zero, meaning no track.
        const long n = std::strtol(track[0].c_str(), nullptr, 10);
        if (n > 0 && n < 256) tag[126] = static_cast<std::uint8_t>(n);
    }
    const std::vector<std::string> genre = set.values_of("GENRE");
    const int number = genre.empty() ? -1 : genre_number(genre[0]);
    // 255 stands for no genre.
    tag[127] = number < 0 ? 255 : static_cast<std::uint8_t>(number);
    return tag;
}

}  // namespace tta::tags
