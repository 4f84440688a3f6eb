// Locating a stream's parts for the tag code. The header checks are those
// of the decoders; the frames' extent comes from the seek table, whose CRC
// must match for it to count.
#include "stream_extent.h"

#include <cstring>

#include "../byte_buffer.h"
#include "../stream_layout.h"
#include "apev2_format.h"
#include "apev2_reader.h"
#include "id3v1_reader.h"
#include "id3v2_reader.h"

namespace tta::tags {

namespace {

std::uint32_t le16(const std::uint8_t *p) { return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8; }

void check_header(const std::uint8_t *h, TTA_info &info) {
    if (std::memcmp(h, "TTA1", 4) != 0) fail(TTA_E_NOT_TTA);
    if (crc32_of(h, 18) != get_le32(h + 18)) fail(TTA_E_HEADER_CRC);
    info.stream_format = le16(h + 4);
    info.channels = le16(h + 6);
    info.bits_per_sample = le16(h + 8);
    info.sample_rate = get_le32(h + 10);
    info.sample_count = get_le32(h + 14);
    if (info.stream_format != 1 && info.stream_format != 2) fail(TTA_E_BAD_STREAM_FORMAT);
    if (info.channels < 1 || info.channels > TTA_MAX_CHANNELS) fail(TTA_E_BAD_CHANNELS);
    if (info.bits_per_sample < 16 || info.bits_per_sample > 24) fail(TTA_E_BAD_BITS);
    if (frame_length_of(info.sample_rate) == 0) fail(TTA_E_BAD_RATE);
}

// The seek table read in pieces (it may be large): the sum of its sizes,
// and whether its CRC matches.
bool sum_seek_table(byte_source &in, std::uint64_t offset, std::uint32_t frame_count, std::uint64_t *sum) {
    constexpr std::uint32_t entries_per_piece = 16384;
    std::uint32_t crc = 0xFFFFFFFFu;
    std::uint64_t total = 0;
    bytes piece;
    for (std::uint32_t done = 0; done < frame_count;) {
        const std::uint32_t n = frame_count - done < entries_per_piece ? frame_count - done : entries_per_piece;
        piece = in.read(offset + std::uint64_t{done} * 4, std::size_t{n} * 4);
        crc = crc32_update(crc, piece.data(), piece.size());
        for (std::uint32_t i = 0; i < n; ++i) total += get_le32(piece.data() + 4 * i);
        done += n;
    }
    std::uint8_t stored[4];
    in.read_at(offset + std::uint64_t{frame_count} * 4, stored, 4);
    *sum = total;
    return (crc ^ 0xFFFFFFFFu) == get_le32(stored);
}

}  // namespace

stream_extent locate_stream(byte_source &in) {
    stream_extent e;
    e.size = in.size();
    std::uint8_t head[id3v1_size];
    if (e.size < 10) fail(TTA_E_TRUNCATED_HEADER);
    in.read_at(0, head, 10);
    e.id3v2_size = id3v2_length(head, 10);
    if (e.id3v2_size > e.size) fail(TTA_E_BAD_TAG);
    e.header_offset = e.id3v2_size;
    if (e.size - e.header_offset < header_size) fail(TTA_E_TRUNCATED_HEADER);
    in.read_at(e.header_offset, head, header_size);
    TTA_info info{};
    check_header(head, info);
    e.frame_count = layout_of(info).frame_count;
    e.seek_table_offset = e.header_offset + header_size;
    const std::uint64_t table_size = 4 * (std::uint64_t{e.frame_count} + 1);
    if (e.size - e.seek_table_offset < table_size) fail(TTA_E_SEEK_TABLE);
    e.frames_offset = e.seek_table_offset + table_size;
    std::uint64_t sum = 0;
    const bool table_ok = sum_seek_table(in, e.seek_table_offset, e.frame_count, &sum);
    e.frames_known = table_ok && sum <= e.size - e.frames_offset;
    if (e.frames_known) e.frames_size = sum;
    e.trailing_offset = e.frames_known ? e.frames_offset + sum : e.frames_offset;

    // From the end: ID3v1 last, an APEv2 footer before it.
    std::uint64_t end = e.size;
    if (end - e.trailing_offset >= id3v1_size) {
        in.read_at(end - id3v1_size, head, id3v1_size);
        if (is_id3v1(head, id3v1_size)) {
            e.id3v1_offset = end - id3v1_size;
            end = e.id3v1_offset;
        }
    }
    if (end - e.trailing_offset >= apev2_footer_size) {
        in.read_at(end - apev2_footer_size, head, apev2_footer_size);
        if (std::memcmp(head, "APETAGEX", 8) == 0 && !(get_le32(head + 20) & apev2_is_header)) {
            const std::uint64_t room = end - e.trailing_offset;
            const std::uint32_t size = get_le32(head + 12);
            const std::uint64_t length =
                std::uint64_t{size} + ((get_le32(head + 20) & apev2_has_header) ? apev2_footer_size : 0);
            if (size < apev2_footer_size || length > room) fail(TTA_E_TAG_SIZE);
            e.apev2_offset = end - length;
            e.apev2_size = length;
        }
    }
    return e;
}

std::uint64_t start_of_stacked_tags(byte_source &in, std::uint64_t from, std::uint64_t end) {
    std::uint8_t tail[id3v1_size];
    for (;;) {
        if (end - from >= id3v1_size) {
            in.read_at(end - id3v1_size, tail, id3v1_size);
            if (is_id3v1(tail, id3v1_size)) {
                end -= id3v1_size;
                continue;
            }
        }
        if (end - from < apev2_footer_size) return end;
        in.read_at(end - apev2_footer_size, tail, apev2_footer_size);
        if (std::memcmp(tail, "APETAGEX", 8) != 0 || (get_le32(tail + 20) & apev2_is_header)) return end;
        const std::uint64_t length = std::uint64_t{get_le32(tail + 12)} +
                                     ((get_le32(tail + 20) & apev2_has_header) ? apev2_footer_size : 0);
        if (get_le32(tail + 12) < apev2_footer_size || length > end - from) fail(TTA_E_TAG_SIZE);
        const bytes tag = in.read(end - length, static_cast<std::size_t>(length));
        tag_set scratch;
        read_apev2(tag.data(), tag.size(), scratch);
        end -= length;
    }
}

}  // namespace tta::tags
