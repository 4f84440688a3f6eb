// The tag model's operations, name rules, image types and genre names.
#include "tags/tag_model.h"

#include <tta/tta.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "tags/apev2_format.h"
#include "tags/picture_details.h"
#include "tags/utf_text.h"

namespace tta::tags {

void fail(int status) { throw tag_failure{status}; }

void tag_set::clear() {
    fields_.clear();
    binaries_.clear();
    pictures.clear();
    frames.clear();
    lyrics_frames.clear();
    field_index_.clear();
    binary_index_.clear();
    names_.clear();
    // Left invalid so that the adds of a following read skip the index until something is looked
    // up. The binary index and the name list are empty like the data they mirror, so they count as
    // valid.
    field_index_valid_ = false;
    binary_index_valid_ = names_valid_ = true;
}

// The caches are mutable and a const lookup may rebuild them, so two threads must not query the
// same set without a lock.
void tag_set::index_fields() const {
    if (field_index_valid_) return;
    field_index_.clear();
    field_index_.reserve(fields_.size());
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        // When the name is already there, emplace inserts nothing and returns the existing entry,
        // which then gets this position added. Going through the fields in order keeps each list
        // ascending, so front() is the name's first field.
        const auto made = field_index_.emplace(fields_[i].name, positions(i));
        if (!made.second) made.first->second.push_back(i);
    }
    field_index_valid_ = true;
}

void tag_set::index_binaries() const {
    if (binary_index_valid_) return;
    binary_index_.clear();
    for (std::size_t i = 0; i < binaries_.size(); ++i) binary_index_.emplace(upper_ascii(binaries_[i].name), i);
    binary_index_valid_ = true;
}

// The pointer leads into the index itself: do not keep it over a call that removes fields or
// clears the set.
const positions *tag_set::positions_of(const std::string &name) const {
    index_fields();
    const auto found = field_index_.find(name);
    return found == field_index_.end() ? nullptr : &found->second;
}

bool tag_set::has(const std::string &name) const { return positions_of(name) != nullptr; }

void tag_set::add(const std::string &name, std::string value) {
    fields_.push_back({name, std::move(value)});
    // A set being read is indexed once, at its first lookup.
    if (!field_index_valid_) {
        names_valid_ = false;
        return;
    }
    // With a valid index the new position is entered at once. Only a name not seen before goes
    // onto names_, and only if that list is current; otherwise names() rebuilds it later.
    const auto made = field_index_.emplace(name, positions(fields_.size() - 1));
    if (!made.second)
        made.first->second.push_back(fields_.size() - 1);
    else if (names_valid_)
        names_.push_back(name);
}

void tag_set::set(const std::string &name, std::string value) {
    const positions *at = positions_of(name);
    if (!at) {
        add(name, std::move(value));
        return;
    }
    // The first value is overwritten where it stands, so the name keeps its place among the
    // fields.
    fields_[at->front()].value = std::move(value);
    if (at->size() == 1) return;
    const auto first = fields_.begin() + static_cast<std::ptrdiff_t>(at->front());
    // Drops the name's other values: TITLE, ARTIST, TITLE becomes TITLE, ARTIST. Fields after a
    // dropped one move down, so the stored positions no longer hold.
    fields_.erase(std::remove_if(first + 1, fields_.end(), [&](const field &f) { return f.name == name; }),
                  fields_.end());
    field_index_valid_ = false;  // the names keep their order
}

std::size_t tag_set::remove(const std::string &name) {
    if (!has(name)) return 0;
    const std::size_t before = fields_.size();
    fields_.erase(std::remove_if(fields_.begin(), fields_.end(), [&](const field &f) { return f.name == name; }),
                  fields_.end());
    // Both caches go stale: later fields have moved and the name is gone from the list.
    field_index_valid_ = names_valid_ = false;
    return before - fields_.size();
}

std::vector<std::string> tag_set::values_of(const std::string &name) const {
    std::vector<std::string> out;
    if (const positions *at = positions_of(name))
        for (std::size_t i : *at) out.push_back(fields_[i].value);
    return out;
}

const std::vector<std::string> &tag_set::names() const {
    if (!names_valid_) {
        names_.clear();
        std::unordered_set<std::string> seen;
        for (const field &f : fields_)
            if (seen.insert(f.name).second) names_.push_back(f.name);
        names_valid_ = true;
    }
    return names_;
}

// The result points into binaries_, so adding or removing an item can leave it dangling.
const binary_item *tag_set::binary(const std::string &name) const {
    index_binaries();
    const auto found = binary_index_.find(upper_ascii(name));
    return found == binary_index_.end() ? nullptr : &binaries_[found->second];
}

void tag_set::set_binary(const std::string &name, bytes data) {
    index_binaries();
    const std::string key = upper_ascii(name);
    const auto found = binary_index_.find(key);
    if (found != binary_index_.end()) {
        // The new spelling of the name replaces the old one along with the data, while the
        // upper-cased key and the position stay the same.
        binaries_[found->second] = {name, std::move(data)};
        return;
    }
    binaries_.push_back({name, std::move(data)});
    binary_index_.emplace(key, binaries_.size() - 1);
}

bool tag_set::remove_binary(const std::string &name) {
    const binary_item *item = binary(name);
    if (!item) return false;
    // The item's distance from the start of the array is its position; the items after it move
    // down, which makes the index stale.
    binaries_.erase(binaries_.begin() + (item - binaries_.data()));
    binary_index_valid_ = false;
    return true;
}

// later must be a different set, as its lists are inserted into this one's while being read.
void tag_set::merge_from(const tag_set &later) {
    // A name is the earlier tag's when its first field comes before the
    // later tag's.
    const std::size_t earlier = fields_.size();
    // With 3 fields here at the start, a name first found at position 1 is skipped. A new name
    // with two values gets its first at position 3, and since 3 >= 3 the second is added as well.
    for (const field &f : later.fields_) {
        const positions *at = positions_of(f.name);
        if (!at || at->front() >= earlier) add(f.name, f.value);
    }
    // A picture type an earlier tag had is taken from that tag only.
    std::unordered_set<std::uint32_t> earlier_types;
    // Collected before any picture is added, so several pictures of one type in the later tag all
    // come over when this set had none of that type.
    for (const picture &p : pictures) earlier_types.insert(p.type);
    for (const picture &p : later.pictures)
        if (!earlier_types.count(p.type)) pictures.push_back(p);
    for (const binary_item &b : later.binaries_)
        if (!binary(b.name)) set_binary(b.name, b.data);
    frames.insert(frames.end(), later.frames.begin(), later.frames.end());
    lyrics_frames.insert(lyrics_frames.end(), later.lyrics_frames.begin(), later.lyrics_frames.end());
    skipped.insert(skipped.end(), later.skipped.begin(), later.skipped.end());
}

std::string normalise_name(const char *name) {
    if (!name || !*name) fail(TTA_E_TAG_NAME);
    std::string out;
    for (const char *p = name; *p; ++p) {
        // As unsigned, bytes from 0x80 up exceed 0x7E and are refused whether or not char is
        // signed. "Artist" gives "ARTIST"; "a=b" fails.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c > 0x7E || c == '=') fail(TTA_E_TAG_NAME);
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
    }
    return out;
}

// The details item's name is refused because the writer makes that item itself from the pictures,
// and a caller's own would clash with it.
void check_binary_name(const std::string &name) {
    for (char c : name)
        if (c == '=') fail(TTA_E_TAG_NAME);
    if (!valid_ape_key(name) || ape_picture_type(name) >= 0 || is_picture_details(name)) fail(TTA_E_TAG_NAME);
}

// Changes a to z only, independent of the locale; the bytes of multi-byte UTF-8 characters are all
// above that range and stay intact.
std::string upper_ascii(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

void check_value(const char *value) {
    // The null test has to come first, as strlen needs a string.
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
    // RIFF is a container shared with other formats such as WAV, so the form type after the 4-byte
    // size, at offset 8, decides.
    if (d.size() >= 12 && std::memcmp(d.data(), "RIFF", 4) == 0 && std::memcmp(d.data() + 8, "WEBP", 4) == 0)
        return "image/webp";
    return "";
}

namespace {

// A name's index is its genre number (0 Blues, 17 Rock), so entries must not be reordered or
// removed. The spellings are also what genre_number matches against.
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

// Numbers past the table give nullptr, among them 255, which ID3v1 tags commonly hold for no
// genre.
const char *genre_name(unsigned number) { return number < genre_count ? genres[number] : nullptr; }

// Compares whole names in table order, so "rock" gives 17 and not the 1 of "Classic Rock".
int genre_number(const std::string &name) {
    for (unsigned i = 0; i < genre_count; ++i)
        if (same_ignoring_case(name, genres[i])) return static_cast<int>(i);
    return -1;
}

}  // namespace tta::tags
