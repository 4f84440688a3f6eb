/*
 * Connects an InputStream to the TTA library's reader and puts the library's status codes into
 * words. The library calls read, seek and size with a pointer to Io. A Failure thrown by the input
 * stops in the callback, which keeps its text in Io::failure and returns -1; open() and fail()
 * look there first, so the input's own message wins over the library's status.
 */
#include "stream_reader.h"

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

std::int64_t StreamReader::read(void *user, void *buffer, std::size_t size) {
    auto *io = static_cast<Io *>(user);
    try {
        // What a pipe has at hand: the library reads ahead of what it needs.
        return static_cast<std::int64_t>(io->in->read_some(buffer, size));
    } catch (const Failure &e) {
        io->failure = e.what();
        return -1;
    }
}

int StreamReader::seek(void *user, std::uint64_t offset) {
    auto *io = static_cast<Io *>(user);
    try {
        return io->in->seek(offset) ? 0 : -1;
    } catch (const Failure &e) {
        io->failure = e.what();
        return -1;
    }
}

std::int64_t StreamReader::size(void *user) {
    const auto *io = static_cast<const Io *>(user);
    // A size of 0 is answered with -1, so the library is not given 0 as a length.
    return io->in->size() ? static_cast<std::int64_t>(io->in->size()) : -1;
}

tta::reader StreamReader::open(InputStream &in, Io &io) {
    tta_io calls{};
    calls.read = &StreamReader::read;
    // A pipe goes forward only: the library then neither seeks nor asks the size.
    if (in.seekable()) {
        calls.seek = &StreamReader::seek;
        calls.size = &StreamReader::size;
    }
    try {
        return tta::reader(calls, &io);
    } catch (const tta::error &e) {
        if (!io.failure.empty()) throw Failure(io.failure);
        // Position 0 is taken to mean that not one byte was read, which tells an empty input from
        // a header cut short.
        throw Failure(open_failure_text(e.status(), in.position() == 0));
    }
}

// The reader is given the address of *io_, so io_ must stay declared before reader_: members are
// built in that order and destroyed in reverse.
StreamReader::StreamReader(InputStream &in)
    : io_(std::make_unique<Io>(Io{&in, {}})), reader_(open(in, *io_)), info_(reader_.info()) {}

void StreamReader::fail(tta_status status) const {
    if (!io_->failure.empty()) throw Failure(io_->failure);
    throw Failure(std::string("decoding failed: ") + tta_strerror(status));
}

double StreamReader::seconds() const {
    // A rate of 0 gives 0.0 instead of a division by zero; 441000 samples at 44100 give 10.0.
    return info_.format.sample_rate ? double(info_.format.sample_count) / info_.format.sample_rate : 0.0;
}

double StreamReader::frame_time(std::uint32_t frame) const {
    return info_.format.sample_rate ? double(first_sample(frame)) / info_.format.sample_rate : 0.0;
}

}  // namespace pelk
