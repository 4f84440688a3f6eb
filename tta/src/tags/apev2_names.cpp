// APEv2 item keys of the usual names and of pictures.
#include <cstring>

#include "tags/apev2_format.h"

namespace tta::tags {

namespace {

struct key_name {
    const char *key;
    const char *name;
};

const key_name keys[] = {
    {"Title", "TITLE"},     {"Artist", "ARTIST"}, {"Album", "ALBUM"},      {"Album Artist", "ALBUMARTIST"},
    {"Year", "DATE"},       {"Track", "TRACKNUMBER"}, {"Disc", "DISCNUMBER"}, {"Genre", "GENRE"},
    {"Comment", "COMMENT"}, {"Composer", "COMPOSER"},
};

const char *const picture_kinds[] = {
    "Other", "Icon", "Other Icon", "Front", "Back", "Leaflet", "Media", "Lead Artist", "Artist", "Conductor",
    "Band", "Composer", "Lyricist", "Recording Location", "During Recording", "During Performance",
    "Video Capture", "Fish", "Illustration", "Band Logotype", "Publisher Logotype"};
constexpr std::uint32_t picture_kind_count = sizeof picture_kinds / sizeof picture_kinds[0];

std::string upper(const std::string &s) {
    std::string out = s;
    for (char &c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

std::string name_of_ape_key(const std::string &key) {
    const std::string k = upper(key);
    for (const key_name &m : keys)
        if (k == upper(m.key)) return m.name;
    return k;
}

std::string ape_key_of_name(const std::string &name) {
    for (const key_name &m : keys)
        if (name == m.name) return m.key;
    return name;
}

std::string ape_picture_key(std::uint32_t type) {
    return std::string("Cover Art (") + picture_kinds[type < picture_kind_count ? type : 0] + ")";
}

int ape_picture_type(const std::string &key) {
    const std::string k = upper(key);
    for (std::uint32_t t = 0; t < picture_kind_count; ++t)
        if (k == upper(ape_picture_key(t))) return static_cast<int>(t);
    return -1;
}

bool valid_ape_key(const std::string &key) {
    if (key.size() < 2 || key.size() > 255) return false;
    for (char c : key)
        if (c < 0x20 || c > 0x7E) return false;
    const std::string k = upper(key);
    return k != "ID3" && k != "TAG" && k != "OGGS" && k != "MP+";
}

}  // namespace tta::tags
