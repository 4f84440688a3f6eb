// The tag model: named fields, pictures, named binary items and ID3v2
// frames kept whole, the same for every tag kind, and the failure every
// tag parser and writer raises.
#ifndef TTA_TAGS_TAG_MODEL_H
#define TTA_TAGS_TAG_MODEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/status_error.h"

namespace tta::tags {

using bytes = std::vector<std::uint8_t>;

// A tta_status from the 40..59 range (or another of tta.h's codes).
class tag_failure : public status_error {
public:
    using status_error::status_error;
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
    std::uint32_t width = 0, height = 0, depth = 0, colours = 0;  // 0: not known
};

struct binary_item {
    std::string name;  // as given; matched without regard to case
    bytes data;
};

// An ID3v2 frame the model has no field for, its body as read (grouping
// byte, length indicator and unsynchronisation taken off).
struct opaque_frame {
    std::string id;  // four of [A-Z0-9]
    bytes data;
    std::uint8_t status = 0;  // its status flags, as ID3v2.4 places them (0x70)
};

// A USLT frame as read, its text a value of LYRICS: written back whole
// while LYRICS holds that value.
struct lyrics_frame {
    std::string text;
    bytes data;
    std::uint8_t status = 0;  // as opaque_frame's
};

// The positions of one name's values in a set's fields, in order; a name
// with one value (the usual case) takes no allocation of its own.
class positions {
public:
    explicit positions(std::size_t first) : first_(first) {}
    std::size_t size() const { return 1 + rest_.size(); }
    std::size_t operator[](std::size_t k) const { return k ? rest_[k - 1] : first_; }
    std::size_t front() const { return first_; }
    std::size_t back() const { return rest_.empty() ? first_ : rest_.back(); }
    void push_back(std::size_t at) { rest_.push_back(at); }

    struct iterator {
        const positions *p;
        std::size_t k;
        std::size_t operator*() const { return (*p)[k]; }
        iterator &operator++() { return ++k, *this; }
        bool operator!=(const iterator &o) const { return k != o.k; }
    };
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size()}; }

private:
    std::size_t first_;
    std::vector<std::size_t> rest_;
};

class tag_set {
public:
    std::vector<picture> pictures;
    std::vector<opaque_frame> frames;
    std::vector<lyrics_frame> lyrics_frames;
    std::vector<std::string> skipped;  // what a read found and left out

    const std::vector<field> &fields() const { return fields_; }
    const std::vector<binary_item> &binaries() const { return binaries_; }
    bool empty() const { return fields_.empty() && pictures.empty() && binaries_.empty() && frames.empty(); }
    void clear();

    // Field names must already be normalised (normalise_name). Every
    // lookup goes through an index, so that reading, merging and writing
    // take time in proportion to the set's size.
    bool has(const std::string &name) const;
    void add(const std::string &name, std::string value);
    void set(const std::string &name, std::string value);
    std::size_t remove(const std::string &name);
    // The positions in fields() of one name's values, in order (nullptr: none).
    const positions *positions_of(const std::string &name) const;
    // The values of one name, in order.
    std::vector<std::string> values_of(const std::string &name) const;
    // Names in order of their first field (valid until the set changes).
    const std::vector<std::string> &names() const;

    // Binary items by name (check_binary_name first).
    const binary_item *binary(const std::string &name) const;
    void set_binary(const std::string &name, bytes data);
    bool remove_binary(const std::string &name);

    // From a later tag: fields whose names this set lacks, pictures of
    // types it lacks, binary items and frames it lacks.
    void merge_from(const tag_set &later);

private:
    std::vector<field> fields_;
    std::vector<binary_item> binaries_;
    // name -> positions; built at the first lookup and after a removal,
    // then kept up by additions.
    mutable std::unordered_map<std::string, positions> field_index_;
    mutable std::unordered_map<std::string, std::size_t> binary_index_;  // upper-cased name -> position
    mutable std::vector<std::string> names_;
    mutable bool field_index_valid_ = false, binary_index_valid_ = true, names_valid_ = false;

    void index_fields() const;
    void index_binaries() const;
};

// Upper-cased name, or TTA_E_TAG_NAME for an empty one or one with a
// character outside 0x20..0x7E or '='.
std::string normalise_name(const char *name);
// TTA_E_TAG_NAME unless a binary item may have the name: 2 to 255
// characters 0x20..0x7E without '=', an APE key, not one that APE tags
// read as a picture, and not the pictures' details item.
void check_binary_name(const std::string &name);
// TTA_E_TAG_TEXT unless valid UTF-8.
void check_value(const char *value);
// ASCII upper case.
std::string upper_ascii(std::string s);

// A MIME type from a picture's first bytes ("" when unknown).
std::string mime_of_image(const bytes &data);

// Names of the ID3v1 genres and their Winamp extensions (0..147).
const char *genre_name(unsigned number);
// The number of a genre name (case-insensitive), or -1.
int genre_number(const std::string &name);

}  // namespace tta::tags

#endif  // TTA_TAGS_TAG_MODEL_H
