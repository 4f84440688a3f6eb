// Where a stream's parts lie, for the tag code: the ID3v2 tag in front,
// the header, the seek table and the frames (from the header and the
// seek table's sizes), and the APEv2 and ID3v1 tags after the frames.
#ifndef TTA_TAGS_STREAM_EXTENT_H
#define TTA_TAGS_STREAM_EXTENT_H

#include <cstdint>

#include "io/source_io.h"

namespace tta::tags {

struct stream_extent {
    std::uint64_t size = 0;           // of the whole input
    std::uint64_t id3v2_size = 0;     // 0: no leading tag
    std::uint64_t header_offset = 0;
    std::uint32_t frame_count = 0;
    std::uint64_t seek_table_offset = 0;
    std::uint64_t frames_offset = 0;
    std::uint64_t frames_size = 0;    // valid when frames_known
    bool frames_known = false;        // a usable table, every frame within the input
    std::uint64_t trailing_offset = 0;// where bytes after the frames may start
    std::uint64_t apev2_offset = 0, apev2_size = 0;  // size 0: none
    std::uint64_t id3v1_offset = 0;   // 0: none
};

// Opens the stream as the library's reader does (its header and seek table,
// with the same codes), from the source's start, then looks for the
// trailing tags. The source must seek and know its size (TTA_E_SEEK). Trailing tags are
// looked for only after the frames; when the frames cannot be located, only
// after the seek table.
stream_extent locate_stream(byte_source &in);
// Finds the APEv2 and ID3v1 tags between e.trailing_offset and e.size
// (the end of the input), setting their places in e.
void locate_trailing_tags(byte_source &in, stream_extent &e);

// Where the tags that end at end begin, going back from it over ID3v1 and
// APEv2 tags stacked on one another (as tools that append a new tag to an
// old one leave them), down to from at the lowest. Each is read to be sure
// it is one; a damaged one raises its code.
std::uint64_t start_of_stacked_tags(byte_source &in, std::uint64_t from, std::uint64_t end);

}  // namespace tta::tags

#endif  // TTA_TAGS_STREAM_EXTENT_H
