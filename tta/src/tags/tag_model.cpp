// The tag model's operations, name rules, image types and genre names.
#include "tags/tag_model.h"

#include <tta/tta.h>

#include <algorithm>
#include <cstring>

#include "tags/utf_text.h"

namespace tta::tags {

void fail(int status) { throw tag_failure{status}; }

bool tag_set::has(const std::string &name) const {
    return std::any_of(fields.begin(), fields.end(), [&](const field &f) { return f.name == name; });
}

void tag_set::set(const std::string &name, std::string value) {
    auto first = std::find_if(fields.begin(), fields.end(), [&](const field &f) { return f.name == name; });
    if (first == fields.end()) {
        add(name, std::move(value));
        return;
    }
    first->value = std::move(value);
    fields.erase(std::remove_if(first + 1, fields.end(), [&](const field &f) { return f.name == name; }),
                 fields.end());
}

std::size_t tag_set::remove(const std::string &name) {
    const std::size_t before = fields.size();
    fields.erase(std::remove_if(fields.begin(), fields.end(), [&](const field &f) { return f.name == name; }),
                 fields.end());
    return before - fields.size();
}

void tag_set::merge_from(const tag_set &later) {
    const tag_set earlier = *this;
    for (const field &f : later.fields)
        if (!earlier.has(f.name)) fields.push_back(f);
    // A picture type an earlier tag had is taken from that tag only.
    for (const picture &p : later.pictures)
        if (std::none_of(earlier.pictures.begin(), earlier.pictures.end(),
                         [&](const picture &e) { return e.type == p.type; }))
            pictures.push_back(p);
    skipped.insert(skipped.end(), later.skipped.begin(), later.skipped.end());
}

std::vector<std::string> tag_set::values_of(const std::string &name) const {
    std::vector<std::string> out;
    for (const field &f : fields)
        if (f.name == name) out.push_back(f.value);
    return out;
}

std::vector<std::string> tag_set::names() const {
    std::vector<std::string> out;
    for (const field &f : fields)
        if (std::find(out.begin(), out.end(), f.name) == out.end()) out.push_back(f.name);
    return out;
}

std::string normalise_name(const char *name) {
    if (!name || !*name) fail(TTA_E_TAG_NAME);
    std::string out;
    for (const char *p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c > 0x7E || c == '=') fail(TTA_E_TAG_NAME);
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
    }
    return out;
}

void check_value(const char *value) {
    if (!value || !is_valid_utf8(reinterpret_cast<const std::uint8_t *>(value), std::strlen(value)))
        fail(TTA_E_TAG_TEXT);
}

std::string mime_of_image(const bytes &d) {
    auto starts = [&](const char *magic, std::size_t n) {
        return d.size() >= n && std::memcmp(d.data(), magic, n) == 0;
    };
    if (starts("\xFF\xD8\xFF", 3)) return "image/jpeg";
    if (starts("\x89PNG\r\n\x1A\n", 8)) return "image/png";
    if (starts("GIF8", 4)) return "image/gif";
    if (starts("BM", 2)) return "image/bmp";
    if (d.size() >= 12 && std::memcmp(d.data(), "RIFF", 4) == 0 && std::memcmp(d.data() + 8, "WEBP", 4) == 0)
        return "image/webp";
    return "";
}

namespace {

const char *const genres[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
    "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip",
    "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk",
    "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk",
    "Jungle", "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi",
    "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk",
    "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass",
    "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock",
    "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera",
    "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club",
    "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock",
    "Drum Solo", "A capella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore",
    "Terror", "Indie", "BritPop", "Afro-Punk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Thrash Metal", "Anime", "JPop", "Synthpop"};
constexpr unsigned genre_count = sizeof genres / sizeof genres[0];

bool same_ignoring_case(const std::string &a, const char *b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

const char *genre_name(unsigned number) { return number < genre_count ? genres[number] : nullptr; }

int genre_number(const std::string &name) {
    for (unsigned i = 0; i < genre_count; ++i)
        if (same_ignoring_case(name, genres[i])) return static_cast<int>(i);
    return -1;
}

}  // namespace tta::tags
