/*
 * Turns the start of a byte source into a stream_description, checking each part before the next
 * relies on it. open_stream has read_tag_and_header pass a leading ID3v2 tag and check the
 * signature and CRC, then derives the frame layout from the header and sums the seek table's sizes
 * into frame offsets. Apart from a jump over the tag, the bytes are read forward only, so a source
 * that cannot seek works too. A seek table that is all there but fails its CRC does not fail the
 * opening; the result is recorded in the index and info. probe_stream shares only the tag step.
 */
#include "stream/stream_open.h"

#include <cstring>
#include <new>

#include "format/byte_buffer.h"
#include "format/stream_header.h"
#include "format/stream_layout.h"

namespace tta {
namespace {

std::uint32_t le32(const std::uint8_t *p) { return load_header_le(p, 4); }

// Reads and drops n bytes; false when the source ends first or fails.
bool skip_bytes(byte_source &source, std::uint64_t n) {
    std::uint8_t chunk[4096];
    while (n) {
        const std::size_t want = n < sizeof chunk ? static_cast<std::size_t>(n) : sizeof chunk;
        if (source.read_full(chunk, want) != static_cast<std::int64_t>(want)) return false;
        n -= want;
    }
    return true;
}

// Whether the bytes read so far could still be the start of text.
bool starts_like(const std::uint8_t *got, std::size_t n, const char *text) {
    // Compares only the bytes there are: TT, or nothing at all, still matches TTA1, so a stream
    // cut that early is reported as truncated and not as another format.
    return std::memcmp(got, text, n < std::strlen(text) ? n : std::strlen(text)) == 0;
}

// Reads n bytes into kept as they come (memory follows what the source
// delivers), dropping them all once kept would pass TTA_TRAILING_BYTES_MAX;
// false when the source ends first or fails.
bool keep_bytes(byte_source &source, std::uint64_t n, std::vector<std::uint8_t> &kept, bool &too_large) {
    std::uint8_t chunk[4096];
    while (n) {
        const std::size_t want = n < sizeof chunk ? static_cast<std::size_t>(n) : sizeof chunk;
        if (source.read_full(chunk, want) != static_cast<std::int64_t>(want)) return false;
        n -= want;
        // The rest is still read, so that the source ends up right after the tag.
        if (too_large) continue;
        if (kept.size() + want > TTA_TRAILING_BYTES_MAX) {
            // clear() would keep the memory; the swap gives it back.
            std::vector<std::uint8_t>().swap(kept);
            too_large = true;
            continue;
        }
        kept.insert(kept.end(), chunk, chunk + want);
    }
    return true;
}

// Skips a leading ID3v2 tag and reads up to 10 bytes after it into head:
// *got gets how many, *tag_size the tag's length (0: none). Where the source
// cannot seek and out is given, the tag's bytes are kept in it.
tta_status read_past_tag(byte_source &source, std::uint8_t head[10], std::int64_t *got, std::uint64_t *tag_size,
                         stream_description *out = nullptr) {
    *tag_size = 0;
    *got = source.read_full(head, 10);
    if (*got < 0) return TTA_E_READ;
    if (*got >= 3 && std::memcmp(head, "ID3", 3) == 0) {
        if (*got < 10) return TTA_E_BAD_TAG;
        std::uint32_t body = 0;
        // Seven bits a byte, highest first: 00 00 02 01 gives 2 * 128 + 1 = 257, so the tag is 267
        // bytes with its 10-byte header, or 277 with a footer.
        for (int i = 6; i < 10; ++i) body = (body << 7) | (head[i] & 0x7Fu);
        if (head[5] & 0x10u) body += 10;  // footer
        *tag_size = 10ull + body;
        const std::int64_t size = source.size();
        if (size >= 0 && *tag_size > static_cast<std::uint64_t>(size)) return TTA_E_BAD_TAG;
        // A seek past the end can succeed, so it is used only when a known size has shown that the
        // tag fits. Otherwise the tag is read through, which notices an early end.
        if (source.can_seek() && size >= 0) {
            if (!source.seek(*tag_size)) return TTA_E_BAD_TAG;
        } else if (out && !source.can_seek()) {
            // These 10 bytes were already taken from the source, so they go in ahead of the body.
            out->leading_tag.assign(head, head + 10);
            if (!keep_bytes(source, body, out->leading_tag, out->leading_tag_too_large)) return TTA_E_BAD_TAG;
        } else if (!skip_bytes(source, body)) {
            return TTA_E_BAD_TAG;
        }
        *got = source.read_full(head, 10);
        if (*got < 0) return TTA_E_READ;
    }
    return TTA_OK;
}

tta_status read_tag_and_header(byte_source &source, stream_description &out, std::uint8_t header[header_size]) {
    tta_stream_info &info = out.info;
    std::int64_t got = 0;
    if (const tta_status status = read_past_tag(source, header, &got, &info.tag_size, &out)) return status;
    info.header_offset = info.tag_size;
    if (got == 10) {
        const std::int64_t more = source.read_full(header + 10, header_size - 10);
        if (more < 0) return TTA_E_READ;
        got += more;
    }
    const auto n = static_cast<std::size_t>(got);
    if (!starts_like(header, n, "TTA1")) return TTA_E_NOT_TTA;
    if (n < header_size) return TTA_E_TRUNCATED_HEADER;
    if (crc32_of(header, 18) != le32(header + 18)) return TTA_E_HEADER_CRC;
    return TTA_OK;
}

}  // namespace

tta_status probe_stream(byte_source &source) {
    std::uint8_t head[10];
    std::int64_t got = 0;
    std::uint64_t tag_size = 0;
    // No description is passed, so the tag's bytes are not kept. On success the source is left up
    // to 10 bytes past the tag, not back at its start.
    if (const tta_status status = read_past_tag(source, head, &got, &tag_size)) return status;
    return got >= 4 && std::memcmp(head, "TTA1", 4) == 0 ? TTA_OK : TTA_E_NOT_TTA;
}

tta_status open_stream(byte_source &source, stream_description &out) {
    out = stream_description{};
    tta_stream_info &info = out.info;
    std::uint8_t header[header_size];
    if (const tta_status status = read_tag_and_header(source, out, header)) return status;

    info.stream_format = read_header_fields(header, info.format);
    // Format 0 is read as plain, as the codec classes have always read it.
    if (info.stream_format > 2) return TTA_E_BAD_STREAM_FORMAT;
    // The layout below is computed only from a format that passed this check.
    if (const tta_status status = format_problem(info.format)) return status;

    const frame_layout layout = layout_of(info.format);
    info.keyed = info.stream_format == 2;
    info.sample_bytes = layout.sample_bytes;
    info.frame_length = layout.frame_length;
    info.last_frame_length = info.format.sample_count ? layout.last_frame_length : 0;
    info.frame_count = layout.frame_count;

    frame_index &index = out.index;
    static_cast<frame_layout &>(index) = layout;
    index.channels = info.format.channels;
    index.sample_count = info.format.sample_count;

    // The seek table: one size per frame, then its CRC. Offsets are kept as
    // the sizes arrive, so memory follows the bytes really there.
    info.seek_table_offset = info.header_offset + header_size;
    // One entry per frame and one for the CRC: 3 frames take 16 bytes. The count is widened first,
    // as adding 1 to the largest 32-bit value would wrap to 0.
    info.seek_table_size = 4ull * (std::uint64_t{layout.frame_count} + 1);
    info.frames_offset = info.seek_table_offset + info.seek_table_size;
    const std::int64_t source_size = source.size();
    if (source_size >= 0 && info.frames_offset > static_cast<std::uint64_t>(source_size)) return TTA_E_SEEK_TABLE;
    std::vector<std::uint64_t> offsets;
    try {
        // frame_count is only the header's claim, so at most 65537 entries are reserved up front;
        // push_back grows the rest.
        offsets.reserve(std::min<std::uint64_t>(layout.frame_count, 1u << 16) + 1);
        std::uint64_t at = info.frames_offset;
        std::uint32_t crc = 0xFFFFFFFFu;
        std::uint32_t implausible = 0;
        std::uint8_t chunk[4096];
        for (std::uint32_t frame = 0; frame < layout.frame_count;) {
            // Up to 1024 entries at a time: 2500 frames are read as 1024, 1024 and 452. The inner
            // loop is what advances frame.
            const std::uint32_t n = std::min<std::uint32_t>(layout.frame_count - frame, sizeof chunk / 4);
            const std::int64_t got = source.read_full(chunk, 4u * n);
            if (got < 0) return TTA_E_READ;
            if (got != 4 * static_cast<std::int64_t>(n)) return TTA_E_SEEK_TABLE;
            crc = crc32_update(crc, chunk, 4u * n);
            for (std::uint32_t i = 0; i < n; ++i, ++frame) {
                const std::uint32_t size = le32(chunk + 4 * i);
                // Each frame starts where the one before it ends: with frames_offset 100 and sizes
                // 10 and 20, the offsets are 100, 110 and, added after the loop, 130, the end of
                // the last frame.
                offsets.push_back(at);
                at += size;
                if (!index.plausible(frame, size)) ++implausible;
            }
        }
        offsets.push_back(at);
        const std::int64_t got = source.read_full(chunk, 4);
        if (got < 0) return TTA_E_READ;
        if (got != 4) return TTA_E_SEEK_TABLE;
        index.table_crc_ok = (crc ^ 0xFFFFFFFFu) == le32(chunk);
        index.all_plausible = implausible == 0;
        info.seek_table_crc_ok = index.table_crc_ok;
        info.implausible_sizes = implausible;
    } catch (const std::bad_alloc &) {
        return TTA_E_MEMORY;
    }
    index.offsets = std::move(offsets);
    info.seek_table_usable = index.usable();
    // Without a usable table the end of the frames is not known, so these fields stay 0.
    // trailing_size also stays 0 when the source's size is unknown, even if bytes follow.
    if (index.usable()) {
        info.frames_size = index.offsets.back() - info.frames_offset;
        info.trailing_offset = index.offsets.back();
        if (source_size >= 0 && static_cast<std::uint64_t>(source_size) > info.trailing_offset)
            info.trailing_size = static_cast<std::uint64_t>(source_size) - info.trailing_offset;
    }
    return TTA_OK;
}

}  // namespace tta
