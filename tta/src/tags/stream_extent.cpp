// Locating a stream's parts for the tag code: the header and the seek table
// as the library's reader opens them (a usable table gives the frames'
// extent), then the tags after the frames.
#include "tags/stream_extent.h"

#include <cstring>

#include "stream/stream_open.h"
#include "tags/apev2_format.h"
#include "tags/apev2_reader.h"
#include "tags/id3v1_reader.h"
#include "tags/id3v2_reader.h"
#include "tags/source_reads.h"

namespace tta::tags {

stream_extent locate_stream(byte_source &in) {
    stream_extent e;
    e.size = size_of(in);
    stream_description opened;
    if (!in.seek(0)) fail(TTA_E_SEEK);
    if (const tta_status status = open_stream(in, opened)) fail(status);
    const tta_stream_info &info = opened.info;
    e.id3v2_size = info.tag_size;
    e.header_offset = info.header_offset;
    e.frame_count = info.frame_count;
    e.seek_table_offset = info.seek_table_offset;
    e.frames_offset = info.frames_offset;
    // Compared by subtraction, since adding a frames_size taken from the file could overflow. With
    // a size of 1000 and frames at 200, 800 bytes of frames are accepted and 801 are not.
    e.frames_known = info.seek_table_usable && info.frames_size <= e.size - e.frames_offset;
    if (e.frames_known) e.frames_size = info.frames_size;
    e.trailing_offset = e.frames_known ? e.frames_offset + e.frames_size : e.frames_offset;
    locate_trailing_tags(in, e);
    return e;
}

// Needs e.size and e.trailing_offset set, the latter not above the former, as the room is found by
// unsigned subtraction. Takes at most one tag of each kind; one that is not there leaves its
// fields untouched.
void locate_trailing_tags(byte_source &in, stream_extent &e) {
    // From the end: ID3v1 last, an APEv2 footer before it.
    std::uint8_t head[id3v1_size];
    std::uint64_t end = e.size;
    if (end - e.trailing_offset >= id3v1_size) {
        read_exactly(in, end - id3v1_size, head, id3v1_size);
        if (is_id3v1(head, id3v1_size)) {
            e.id3v1_offset = end - id3v1_size;
            end = e.id3v1_offset;
        }
    }
    if (end - e.trailing_offset >= apev2_footer_size) {
        read_exactly(in, end - apev2_footer_size, head, apev2_footer_size);
        // A block flagged as a header cannot close a tag, so it is not taken for a footer.
        if (std::memcmp(head, "APETAGEX", 8) == 0 && !(get_le32(head + 20) & apev2_is_header)) {
            const std::uint64_t room = end - e.trailing_offset;
            const std::uint32_t size = get_le32(head + 12);
            // An APEv2 size field counts the items and the footer but not the header. A size of
            // 200 with a 32-byte header makes a length of 232; the sum is 64-bit so that a huge
            // size cannot wrap.
            const std::uint64_t length =
                std::uint64_t{size} + ((get_le32(head + 20) & apev2_has_header) ? apev2_footer_size : 0);
            if (size < apev2_footer_size || length > room) fail(TTA_E_TAG_SIZE);
            e.apev2_offset = end - length;
            e.apev2_size = length;
        }
    }
}

// Each turn takes one tag off the end, until neither kind is found there. From 1000 to 1360, an
// ID3v1 tag of 128 bytes moves end to 1232, an APEv2 tag of 232 moves it to 1000, and 1000 is
// returned.
std::uint64_t start_of_stacked_tags(byte_source &in, std::uint64_t from, std::uint64_t end) {
    std::uint8_t tail[id3v1_size];
    for (;;) {
        if (end - from >= id3v1_size) {
            read_exactly(in, end - id3v1_size, tail, id3v1_size);
            if (is_id3v1(tail, id3v1_size)) {
                end -= id3v1_size;
                continue;
            }
        }
        if (end - from < apev2_footer_size) return end;
        read_exactly(in, end - apev2_footer_size, tail, apev2_footer_size);
        if (std::memcmp(tail, "APETAGEX", 8) != 0 || (get_le32(tail + 20) & apev2_is_header)) return end;
        const std::uint64_t length = std::uint64_t{get_le32(tail + 12)} +
                                     ((get_le32(tail + 20) & apev2_has_header) ? apev2_footer_size : 0);
        if (get_le32(tail + 12) < apev2_footer_size || length > end - from) fail(TTA_E_TAG_SIZE);
        const bytes tag = read_bytes(in, end - length, static_cast<std::size_t>(length));
        // Parsed only for the failures read_apev2 may raise; the fields are thrown away.
        tag_set scratch;
        read_apev2(tag.data(), tag.size(), scratch);
        end -= length;
    }
}

}  // namespace tta::tags
