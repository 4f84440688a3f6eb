#include "tta_container.h"

#include <cstring>

#include "crc32.h"
#include "report.h"

namespace pelk {

FrameLayout FrameLayout::of(const TTA_info &info) {
    FrameLayout l;
    l.sample_bytes = (info.bits_per_sample + 7) / 8;
    l.frame_length = info.sample_rate * 256u / 245u;
    if (!l.frame_length) return l;
    l.last_frame_length = info.sample_count % l.frame_length;
    l.frame_count = info.sample_count / l.frame_length + (l.last_frame_length ? 1 : 0);
    if (!l.last_frame_length) l.last_frame_length = l.frame_length;
    return l;
}

std::uint64_t FrameLayout::max_frame_bytes(std::uint32_t channels) const {
    return std::uint64_t{frame_length} * channels * sample_bytes * 4 + (1u << 20);
}

std::uint64_t StreamLayout::frame_offset(std::uint32_t frame) const {
    std::uint64_t offset = frames_start;
    for (std::uint32_t k = 0; k < frame && k < frame_sizes.size(); ++k) offset += frame_sizes[k];
    return offset;
}

std::uint64_t id3_tag_bytes(const std::uint8_t head[10]) {
    if (std::memcmp(head, "ID3", 3) != 0) return 0;
    std::uint32_t size = 0;
    for (int i = 6; i < 10; ++i) size = (size << 7) | (head[i] & 0x7Fu);
    if (head[5] & 0x10u) size += 10;  // footer
    return 10ull + size;
}

StreamLayout read_stream_layout(InputStream &in) {
    StreamLayout s;
    std::uint8_t head[10];
    std::size_t got = in.read(head, 3);
    if (got == 0) throw Failure("is empty");
    if (got == 3 && std::memcmp(head, "ID3", 3) == 0) {
        if (in.read(head + 3, 7) != 7) throw Failure("ends inside its ID3v2 tag (truncated)");
        s.tag_bytes = id3_tag_bytes(head);
        if (!in.seek(s.tag_bytes)) throw Failure("ends inside its ID3v2 tag (truncated)");
        got = in.read(s.header, tta_header_bytes);
    } else {
        std::memcpy(s.header, head, got);
        got += in.read(s.header + got, tta_header_bytes - got);
    }
    if (got < 4 || std::memcmp(s.header, "TTA1", 4) != 0) throw Failure("is not a TTA file");
    if (got < tta_header_bytes) throw Failure("ends inside its header (truncated)");
    if (crc32(s.header, 18) != load_le32(s.header + 18)) throw Failure("has a damaged header (CRC mismatch)");

    s.info.stream_format = load_le16(s.header + 4);
    s.info.channels = load_le16(s.header + 6);
    s.info.bits_per_sample = load_le16(s.header + 8);
    s.info.sample_rate = load_le32(s.header + 10);
    s.info.sample_count = load_le32(s.header + 14);
    const TTA_info &i = s.info;
    if (i.stream_format > 2) throw Failure("has an unknown stream format " + std::to_string(i.stream_format));
    if (i.channels < 1 || i.channels > 6)
        throw Failure("declares " + std::to_string(i.channels) + " channels; TTA streams have 1 to 6");
    if (i.bits_per_sample < 16 || i.bits_per_sample > 24)
        throw Failure("declares " + std::to_string(i.bits_per_sample) + "-bit samples; TTA streams have 16 to 24");
    s.layout = FrameLayout::of(i);
    if (!s.layout.frame_length) throw Failure("declares an unusable sample rate of " + std::to_string(i.sample_rate) + " Hz");

    const std::uint64_t table_bytes = 4ull * (std::uint64_t{s.layout.frame_count} + 1);
    const std::uint64_t table_start = s.tag_bytes + tta_header_bytes;
    if (in.size() && table_start + table_bytes > in.size()) throw Failure("ends inside its seek table (truncated)");
    if (table_bytes > (64u << 20))
        throw Failure("declares " + std::to_string(s.layout.frame_count) + " frames, more than pelk can index");
    s.table.resize(static_cast<std::size_t>(table_bytes));
    if (in.read(s.table.data(), s.table.size()) != s.table.size())
        throw Failure("ends inside its seek table (truncated)");
    s.frames_start = table_start + table_bytes;

    const std::size_t n = s.layout.frame_count;
    s.table_crc_ok = crc32(s.table.data(), n * 4) == load_le32(s.table.data() + n * 4);
    s.frame_sizes.resize(n);
    bool plausible = true;
    const std::uint64_t max_frame = s.layout.max_frame_bytes(i.channels);
    for (std::size_t k = 0; k < n; ++k) {
        s.frame_sizes[k] = load_le32(s.table.data() + 4 * k);
        s.frames_bytes += s.frame_sizes[k];
        // Every value takes at least one bit, and the frame ends in its CRC.
        const std::uint64_t least = (std::uint64_t{s.layout.samples_in(static_cast<std::uint32_t>(k))} * i.channels + 7) / 8 + 4;
        if (s.frame_sizes[k] < least || s.frame_sizes[k] > max_frame) plausible = false;
    }
    s.table_usable = s.table_crc_ok && plausible;

    // A header (or table) that promises far more than the file can hold is
    // damaged, not a truncated stream: its gaps are not filled with hours of
    // silence.
    if (in.size()) {
        const std::uint64_t least = s.frames_start + std::uint64_t{i.sample_count} * i.channels / 8 + 4ull * n;
        const bool header_impossible = !s.table_usable && least > in.size();
        const bool table_impossible = s.table_usable && s.frames_bytes / 64 > in.size();
        if (header_impossible || table_impossible)
            throw Failure("declares " + std::to_string(i.sample_count) + " samples per channel, far more than the " +
                          std::to_string(in.size()) + " bytes of the file can hold: its " +
                          (header_impossible ? "header" : "seek table") + " is damaged");
    }
    return s;
}

std::vector<std::uint8_t> header_image(const StreamLayout &stream) {
    std::vector<std::uint8_t> image(stream.header, stream.header + tta_header_bytes);
    image.insert(image.end(), stream.table.begin(), stream.table.end());
    return image;
}

}  // namespace pelk
