// The tag model: named fields and pictures, the same for every tag kind,
// and the failure every tag parser and writer raises.
#ifndef TTA_TAGS_TAG_MODEL_H
#define TTA_TAGS_TAG_MODEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tta::tags {

using bytes = std::vector<std::uint8_t>;

// A tta_status from the 40..59 range (or another of tta.h's codes).
struct tag_failure {
    int status;
};
[[noreturn]] void fail(int status);

struct field {
    std::string name;  // upper case
    std::string value; // UTF-8
};

struct picture {
    std::uint32_t type = 3;
    std::string mime;
    std::string description;
    bytes data;
};

struct tag_set {
    std::vector<field> fields;
    std::vector<picture> pictures;
    std::vector<std::string> skipped;  // what a read found and left out

    bool empty() const { return fields.empty() && pictures.empty(); }
    bool has(const std::string &name) const;
    // name must already be normalised (normalise_name).
    void add(const std::string &name, std::string value) { fields.push_back({name, std::move(value)}); }
    void set(const std::string &name, std::string value);
    std::size_t remove(const std::string &name);
    // Fields whose names this set lacks, and pictures of types it lacks, from a later tag.
    void merge_from(const tag_set &later);
    // The values of one name, in order.
    std::vector<std::string> values_of(const std::string &name) const;
    // Names in order of their first field.
    std::vector<std::string> names() const;
};

// Upper-cased name, or TTA_E_TAG_NAME for an empty one or one with a
// character outside 0x20..0x7E or '='.
std::string normalise_name(const char *name);
// TTA_E_TAG_TEXT unless valid UTF-8.
void check_value(const char *value);

// A MIME type from a picture's first bytes ("" when unknown).
std::string mime_of_image(const bytes &data);

// Names of the ID3v1 genres and their Winamp extensions (0..147).
const char *genre_name(unsigned number);
// The number of a genre name (case-insensitive), or -1.
int genre_number(const std::string &name);

}  // namespace tta::tags

#endif  // TTA_TAGS_TAG_MODEL_H
