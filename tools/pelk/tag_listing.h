// The tag listing, and tags named in messages.
#ifndef PELK_TAG_LISTING_H
#define PELK_TAG_LISTING_H

#include <tta/tta.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pelk {

// Writes the tag listing: one NAME=VALUE line per value, in the text form
// --import reads back (tag_text.h); pictures as comment lines ("# picture N:
// type, MIME, description, size, dimensions"), with the indent given.
// stream: given (pelk info), the CUESHEET field is shown as its tracks in
// that stream instead.
struct StreamSpan {
    std::uint32_t rate = 0;
    std::uint64_t samples = 0;
};
void print_tags(const tta_tags *tags, const std::string &indent, const StreamSpan *stream = nullptr);
// "ID3v2.4 (1.2 KB) and APEv2 (200 bytes)", or "none".
std::string tag_kinds_text(const tta_tags_layout &layout);

// The fields in order, as name and value.
std::vector<std::pair<std::string, std::string>> tag_fields(const tta_tags *tags);
// "front cover" for an ID3v2 picture type ("picture" past the known ones).
const char *picture_kind(std::uint32_t type);

// The names of the fields, then "the picture" or "N pictures".
std::vector<std::string> tag_names(const tta_tags *tags);

// "TITLE, ARTIST and 2 pictures", for messages.
std::string joined_list(const std::vector<std::string> &items);

}  // namespace pelk

#endif  // PELK_TAG_LISTING_H
