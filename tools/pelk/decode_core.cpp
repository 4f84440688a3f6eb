#include "decode_core.h"

#include <tta/codec.h>

#include <cstring>

#include "crc32.h"
#include "frame_codec.h"
#include "parallel.h"
#include "report.h"

namespace pelk {
namespace {

// Reads the frames in a row: the header image first, then the input.
struct StreamSource {
    TTA_io_callback io;
    const std::uint8_t *prefix;
    std::size_t prefix_size;
    std::size_t offset;
    InputStream *input;
};

// The decoder takes every refill as a full buffer, so a refill is filled
// as far as the data go, across the end of the image.
std::int32_t stream_read(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size) {
    auto *s = reinterpret_cast<StreamSource *>(io);
    std::size_t n = 0;
    if (s->offset < s->prefix_size) {
        n = std::min<std::size_t>(size, s->prefix_size - s->offset);
        std::memcpy(buffer, s->prefix + s->offset, n);
        s->offset += n;
    }
    if (n < size) n += s->input->read(buffer + n, size - n);
    return static_cast<std::int32_t>(n);
}

std::int64_t stream_seek(TTA_io_callback *, std::uint64_t) { return -1; }

// Frames completed by the current process_stream call; a damaged frame of a
// stream without usable seek table completes without a call.
thread_local std::uint32_t frames_completed = 0;
void count_frame(std::uint32_t, std::uint32_t, std::uint32_t) { ++frames_completed; }

std::string frame_place(const StreamLayout &stream, std::uint32_t frame) {
    return "frame " + std::to_string(frame) + " at " + format_time(stream.frame_time(frame));
}

void deliver(FrameSink &sink, std::uint32_t k, std::uint8_t *pcm, std::uint32_t n, std::uint64_t start_sample,
             const StreamLayout &stream, FrameStatus status) {
    const std::uint64_t first = std::uint64_t{k} * stream.layout.frame_length;
    std::uint32_t skip = 0;
    if (start_sample > first) {
        if (start_sample - first >= n) return;
        skip = static_cast<std::uint32_t>(start_sample - first);
    }
    sink.frame(k, pcm + std::size_t{skip} * stream.sample_frame_bytes(), n - skip, status);
}

// In a row, for streams whose seek table cannot be used.
DecodeOutcome decode_in_row(InputStream &in, const StreamLayout &stream, const std::string &password,
                            std::uint64_t start_sample, std::uint32_t stop, FrameSink &sink, Progress *progress) {
    DecodeOutcome outcome;
    // The decoder gets the table with its CRC spoiled, so that it never seeks.
    std::vector<std::uint8_t> image = header_image(stream);
    const std::size_t table_crc = image.size() - 4;
    store_le32(image.data() + table_crc, ~crc32(image.data() + tta_header_bytes, table_crc - tta_header_bytes));
    StreamSource source{{stream_read, nullptr, stream_seek}, image.data(), image.size(), 0, &in};
    tta::tta_decoder decoder(&source.io);
    if (!password.empty()) decoder.set_password(password.data(), static_cast<std::uint32_t>(password.size()));
    TTA_info info{};
    decoder.init_get_info(&info, 0);

    const std::uint32_t fb = stream.sample_frame_bytes();
    std::vector<std::uint8_t> pcm(std::size_t{stream.layout.frame_length} * fb + 4);
    bool stopped = false;
    std::uint64_t done = 0;
    for (std::uint32_t k = 0; k < stop; ++k) {
        const std::uint32_t n = stream.layout.samples_in(k);
        FrameStatus status = FrameStatus::unreachable;
        if (!stopped) {
            frames_completed = 0;
            std::int32_t got = 0;
            bool ended = false;
            try {
                got = decoder.process_stream(pcm.data(), n * fb, count_frame);
            } catch (const tta::tta_exception &e) {
                if (e.code() != TTA_ERROR_READ) throw;
                ended = true;
            }
            if (ended) {
                status = FrameStatus::missing;
                outcome.missing_from = k;
                outcome.missing_count = stop - k;
                stopped = true;
            } else if (static_cast<std::uint32_t>(got) == n && frames_completed == 1) {
                status = FrameStatus::intact;
            } else {
                status = FrameStatus::damaged;
                outcome.damaged.push_back(k);
                if (k + 1 < stop) {
                    outcome.unreachable_from = k + 1;
                    outcome.unreachable_count = stop - k - 1;
                }
                stopped = true;
            }
        }
        if (status != FrameStatus::intact) std::memset(pcm.data(), 0, std::size_t{n} * fb);
        deliver(sink, k, pcm.data(), n, start_sample, stream, status);
        done += n;
        if (progress) progress->update(done);
    }
    return outcome;
}

}  // namespace

DecodeOutcome decode_frames(InputStream &in, const StreamLayout &stream, const std::string &password,
                            std::uint64_t start_sample, FrameSink &sink, Progress *progress, std::uint64_t end_sample) {
    const std::uint32_t stop = frames_until(stream, end_sample);
    if (!stream.table_usable) return decode_in_row(in, stream, password, start_sample, stop, sink, progress);
    if (worker_threads() > 1) return decode_frames_parallel(in, stream, password, start_sample, stop, sink, progress);

    DecodeOutcome outcome;
    FrameDecoder decoder(header_image(stream), stream.info, password);
    const std::uint32_t fb = stream.sample_frame_bytes();
    std::vector<std::uint8_t> pcm(std::size_t{stream.layout.frame_length} * fb + 4);
    std::vector<std::uint8_t> bytes;

    std::uint32_t first = stream.frame_of_sample(start_sample);
    if (first > 0) {
        // The decoder's own seek confirms the place; the frames are read here.
        decoder.set_position(static_cast<std::uint32_t>(start_sample / stream.info.sample_rate));
    }
    bool ended = first > 0 && !in.seek(stream.frame_offset(first));
    std::uint64_t done = std::uint64_t{first} * stream.layout.frame_length;
    for (std::uint32_t k = first; k < stop; ++k) {
        const std::uint32_t n = stream.layout.samples_in(k);
        const std::uint32_t size = stream.frame_sizes[k];
        FrameStatus status = FrameStatus::intact;
        if (!ended) {
            if (bytes.size() < size) bytes.resize(size);
            if (in.read(bytes.data(), size) != size) ended = true;
        }
        if (ended) {
            status = FrameStatus::missing;
            if (!outcome.missing_count) outcome.missing_from = k;
            ++outcome.missing_count;
        } else if (crc32(bytes.data(), size - 4) != load_le32(bytes.data() + size - 4)) {
            status = FrameStatus::damaged;
        } else {
            try {
                if (decoder.decode(k, bytes.data(), size, pcm.data(), n) != n) status = FrameStatus::damaged;
            } catch (const tta::tta_exception &e) {
                // The coded values ran past the frame's bytes.
                if (e.code() != TTA_ERROR_READ) throw;
                status = FrameStatus::damaged;
            }
        }
        if (status == FrameStatus::damaged) outcome.damaged.push_back(k);
        if (status != FrameStatus::intact) std::memset(pcm.data(), 0, std::size_t{n} * fb);
        deliver(sink, k, pcm.data(), n, start_sample, stream, status);
        done += n;
        if (progress) progress->update(done);
    }
    return outcome;
}

bool report_outcome(const std::string &file, const StreamLayout &stream, const DecodeOutcome &outcome,
                    bool silenced) {
    const std::string fate = silenced ? ", silenced" : "";
    // Each damaged frame is named; past a screenful the rest are counted.
    constexpr std::size_t named = 20;
    for (std::size_t i = 0; i < outcome.damaged.size() && i < named; ++i)
        report_error(file, frame_place(stream, outcome.damaged[i]) + " is damaged (CRC mismatch)" + fate);
    if (outcome.damaged.size() > named)
        report_error(file, "and " + counted(outcome.damaged.size() - named, "more damaged frame") + ", up to " +
                               frame_place(stream, outcome.damaged.back()) + " (" +
                               std::to_string(outcome.damaged.size()) + " of " +
                               std::to_string(stream.layout.frame_count) + " frames damaged)" + fate);
    if (outcome.unreachable_count) {
        report_error(file, "the seek table is unusable, so the " + counted(outcome.unreachable_count, "frame") +
                               " after the damaged one cannot be found (" +
                               format_time(stream.seconds() - stream.frame_time(outcome.unreachable_from)) +
                               " from " + format_time(stream.frame_time(outcome.unreachable_from)) + " lost" +
                               (silenced ? ", silenced)" : ")"));
    }
    if (outcome.missing_count) {
        report_error(file, "the file is truncated: it ends inside " + frame_place(stream, outcome.missing_from) + "; " +
                               std::to_string(outcome.missing_count) + " of " +
                               std::to_string(stream.layout.frame_count) + " frames (" +
                               format_time(stream.seconds() - stream.frame_time(outcome.missing_from)) +
                               ") are missing" + fate);
    }
    return outcome.intact();
}

}  // namespace pelk
