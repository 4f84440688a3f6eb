// APEv2 item keys of the usual names and of pictures.
#include <cstring>

#include "tags/apev2_format.h"

namespace tta::tags {

namespace {

struct key_name {
    const char *key;
    const char *name;
};

// Searched in both directions, first match winning, so a key or name entered twice would no longer
// convert back to itself.
const key_name keys[] = {
    {"Title", "TITLE"},     {"Artist", "ARTIST"}, {"Album", "ALBUM"},      {"Album Artist", "ALBUMARTIST"},
    {"Year", "DATE"},       {"Track", "TRACKNUMBER"}, {"Disc", "DISCNUMBER"}, {"Genre", "GENRE"},
    {"Comment", "COMMENT"}, {"Composer", "COMPOSER"},
};

// The index is the picture type, so the order must stay; the length also decides where the "Type
// N" keys begin.
const char *const picture_kinds[] = {
    "Other", "Icon", "Other Icon", "Front", "Back", "Leaflet", "Media", "Lead Artist", "Artist", "Conductor",
    "Band", "Composer", "Lyricist", "Recording Location", "During Recording", "During Performance",
    "Video Capture", "Fish", "Illustration", "Band Logotype", "Publisher Logotype"};
constexpr std::uint32_t picture_kind_count = sizeof picture_kinds / sizeof picture_kinds[0];

std::string upper(const std::string &s) { return upper_ascii(s); }

// The same letters without regard to case (ASCII).
bool same_key(const std::string &a, const char *b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Keys match in any case: "year" gives "DATE", while an unlisted "Mood" gives "MOOD".
std::string name_of_ape_key(const std::string &key) {
    for (const key_name &m : keys)
        if (same_key(key, m.key)) return m.name;
    return upper(key);
}

// Unlike the key lookup this compares exactly, so "title" is not mapped and comes back unchanged.
std::string ape_key_of_name(const std::string &name) {
    for (const key_name &m : keys)
        if (name == m.name) return m.key;
    return name;
}

std::string ape_picture_key(std::uint32_t type, std::size_t nth) {
    std::string key = "Cover Art (";
    key += type < picture_kind_count ? picture_kinds[type] : "Type " + std::to_string(type);
    key += ')';
    if (nth > 1) key += " " + std::to_string(nth);
    return key;
}

int ape_picture_type(const std::string &key) {
    const std::string prefix = "COVER ART (";
    const std::string k = upper(key);
    // The prefix holds no ')', so once it matches, the bracket found lies at or after its end and
    // the length taken for kind cannot wrap.
    const std::size_t close = k.find(')');
    if (k.compare(0, prefix.size(), prefix) != 0 || close == std::string::npos) return -1;
    // After the bracket: nothing, or " N" with N from 2 (a later picture of the type).
    const std::string tail = k.substr(close + 1);
    if (!tail.empty()) {
        // A space and one to five digits without a leading zero, so numbers past 99999 are not
        // recognised.
        if (tail.size() < 2 || tail.size() > 6 || tail[0] != ' ' || tail[1] < '1' || tail[1] > '9') return -1;
        for (std::size_t i = 1; i < tail.size(); ++i)
            if (tail[i] < '0' || tail[i] > '9') return -1;
        // ape_picture_key gives the first picture no number, so " 1" is not a form it writes.
        if (tail == " 1") return -1;
    }
    const std::string kind = k.substr(prefix.size(), close - prefix.size());
    for (std::uint32_t t = 0; t < picture_kind_count; ++t)
        if (kind == upper(picture_kinds[t])) return static_cast<int>(t);
    // "TYPE N" for the types without a name (21..255).
    if (kind.size() < 6 || kind.size() > 8 || kind.compare(0, 5, "TYPE ") != 0 || kind[5] == '0') return -1;
    std::uint32_t t = 0;
    // At most three digits are left here, so t stays below 1000 and cannot overflow; "TYPE 30"
    // gives 3, then 30.
    for (std::size_t i = 5; i < kind.size(); ++i) {
        if (kind[i] < '0' || kind[i] > '9') return -1;
        t = t * 10 + static_cast<std::uint32_t>(kind[i] - '0');
    }
    // A type that has a name is refused in numbered form: "Cover Art (Type 3)" gives -1, as type 3
    // is written "Front".
    return t >= picture_kind_count && t <= 255 ? static_cast<int>(t) : -1;
}

bool valid_ape_key(const std::string &key) {
    if (key.size() < 2 || key.size() > 255) return false;
    // Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or unsigned (above
    // 0x7E).
    for (char c : key)
        if (c < 0x20 || c > 0x7E) return false;
    // Only the whole key is compared, in any case: "tag" is refused, "Tagger" passes.
    return !same_key(key, "ID3") && !same_key(key, "TAG") && !same_key(key, "OGGS") && !same_key(key, "MP+");
}

}  // namespace tta::tags
