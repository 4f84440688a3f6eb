#include "tta_container.h"

#include <algorithm>

#include "report.h"

namespace pelk {
namespace {

// pelk's words for the library's verdicts on a header.
std::string open_failure_text(tta_status status, bool empty) {
    switch (status) {
    case TTA_E_TRUNCATED_HEADER: return empty ? "is empty" : "ends inside its header (truncated)";
    case TTA_E_NOT_TTA: return "is not a TTA file";
    case TTA_E_BAD_TAG: return "ends inside its ID3v2 tag (truncated)";
    case TTA_E_HEADER_CRC: return "has a damaged header (CRC mismatch)";
    case TTA_E_BAD_STREAM_FORMAT: return "has an unknown stream format";
    case TTA_E_BAD_CHANNELS: return "declares a channel count TTA streams cannot have (they have 1 to 6)";
    case TTA_E_BAD_BITS: return "declares a sample width TTA streams cannot have (they have 16 to 24 bits)";
    case TTA_E_BAD_RATE: return "declares an unusable sample rate";
    case TTA_E_SEEK_TABLE: return "ends inside its seek table (truncated)";
    default: return tta_strerror(status);
    }
}

}  // namespace

std::int64_t TtaStream::read(void *user, void *buffer, std::size_t size) {
    auto *io = static_cast<Io *>(user);
    try {
        // What a pipe has at hand: the library reads ahead of what it needs.
        const std::size_t got = io->in->read_some(buffer, size);
        if (io->capture) {
            const auto *p = static_cast<const std::uint8_t *>(buffer);
            io->capture->insert(io->capture->end(), p, p + got);
        }
        return static_cast<std::int64_t>(got);
    } catch (const Failure &e) {
        io->failure = e.what();
        return -1;
    }
}

int TtaStream::seek(void *user, std::uint64_t offset) {
    auto *io = static_cast<Io *>(user);
    try {
        return io->in->seek(offset) ? 0 : -1;
    } catch (const Failure &e) {
        io->failure = e.what();
        return -1;
    }
}

std::int64_t TtaStream::size(void *user) {
    const auto *io = static_cast<const Io *>(user);
    return io->in->size() ? static_cast<std::int64_t>(io->in->size()) : -1;
}

TtaStream::TtaStream(InputStream &in) : io_{&in, {}} {
    tta_io io{};
    io.read = &TtaStream::read;
    // A pipe goes forward only: the library then neither seeks nor asks the size.
    if (in.seekable()) {
        io.seek = &TtaStream::seek;
        io.size = &TtaStream::size;
    }
    if (!in.seekable()) io_.capture = &front_tag_;
    const tta_status status = tta_reader_open(&reader_, &io, &io_);
    io_.capture = nullptr;
    if (status != TTA_OK) {
        if (!io_.failure.empty()) throw Failure(io_.failure);
        throw Failure(open_failure_text(status, in.position() == 0));
    }
    tta_stream_info info{};
    tta_reader_info(reader_, &info);
    StreamLayout &s = layout_;
    s.tag_bytes = info.tag_size;
    // What was read beyond the tag is the library's, not the tag's.
    front_tag_.resize(std::min<std::size_t>(front_tag_.size(), static_cast<std::size_t>(info.tag_size)));
    if (front_tag_.size() < info.tag_size) front_tag_.clear();
    s.info = TTA_info{info.stream_format, info.format.channels, info.format.bits_per_sample, info.format.sample_rate,
                      info.format.sample_count};
    s.layout.sample_bytes = info.sample_bytes;
    s.layout.frame_length = info.frame_length;
    s.layout.last_frame_length = info.last_frame_length;
    s.layout.frame_count = info.frame_count;
    s.table_usable = info.seek_table_usable != 0;
    s.frames_start = info.frames_offset;
    s.frames_bytes = info.frames_size;
    s.sizes_plausible = info.implausible_sizes == 0;
    // Which of the two made the table unusable, for the messages: sizes no
    // frame can have are named before a CRC that does not match them.
    s.table_crc_ok = s.table_usable || !s.sizes_plausible;
}

TtaStream::~TtaStream() { tta_reader_close(reader_); }

void TtaStream::fail(tta_status status) const {
    if (!io_.failure.empty()) throw Failure(io_.failure);
    throw Failure(std::string("decoding failed: ") + tta_strerror(status));
}

}  // namespace pelk
