// The reader's C entry points: argument checks, and no exception crosses
// into the caller (common/status_error.h's guarded turns them into codes).
#include <tta/tta.h>

#include <algorithm>

#include "common/status_error.h"
#include "stream/md5_tracking.h"
#include "stream/stream_reader.h"

// impl decodes, and md5 is told by the entry points below what each read, check or seek did and
// where it left the position. open_from sets impl before it hands the reader out, so those
// functions test the reader for null but not impl.
struct tta_reader {
    std::unique_ptr<tta::stream_reader> impl;
    tta::md5_tracking md5;
};

// New fields come out of reserved[]: the record keeps its size.
static_assert(sizeof(tta_stream_info) == 184, "tta_stream_info changed size");

namespace {

using tta::guarded;

// Shared end of the three open calls. It takes over the source, so a failed open destroys it, and
// *reader is written only once everything has succeeded; until then it keeps the null its caller
// stored.
tta_status open_from(tta_reader **reader, std::unique_ptr<tta::byte_source> source) {
    tta::stream_description description;
    if (const tta_status status = tta::open_stream(*source, description)) return status;
    // Held by a unique_ptr until release(), so the reader is freed if building the stream_reader
    // throws.
    auto handle = std::make_unique<tta_reader>();
    handle->impl = std::make_unique<tta::stream_reader>(std::move(source), std::move(description));
    *reader = handle.release();
    return TTA_OK;
}

}  // namespace

extern "C" {

tta_status tta_reader_open(tta_reader **reader, const tta_io *io, void *user) {
    if (!reader) return TTA_E_INVALID_ARGUMENT;
    *reader = nullptr;
    if (!io || !io->read) return TTA_E_INVALID_ARGUMENT;
    return guarded([&]() -> tta_status {
        // A source that can seek is rewound first, wherever the caller left it. Without a seek
        // callback, reading begins wherever the read callback stands.
        if (io->seek && io->seek(user, 0) != 0) return TTA_E_SEEK;
        return open_from(reader, tta::callback_source(*io, user));
    });
}

tta_status tta_reader_open_memory(tta_reader **reader, const void *data, size_t size) {
    if (!reader) return TTA_E_INVALID_ARGUMENT;
    *reader = nullptr;
    if (!data && size) return TTA_E_INVALID_ARGUMENT;
    // Gives an empty input with null data a real address, so memory_source gets a non-null pointer
    // beside size 0. It is static because the source may keep the pointer after this call.
    static const unsigned char nothing = 0;
    return guarded([&]() -> tta_status { return open_from(reader, tta::memory_source(data ? data : &nothing, size)); });
}

tta_status tta_reader_open_path(tta_reader **reader, const char *path) {
    if (!reader) return TTA_E_INVALID_ARGUMENT;
    *reader = nullptr;
    if (!path) return TTA_E_INVALID_ARGUMENT;
    return guarded([&]() -> tta_status {
        std::unique_ptr<tta::byte_source> source = tta::file_source(path);
        // file_source reports a file it cannot open as a null source, which has to be caught
        // before open_from dereferences it.
        if (!source) return TTA_E_OPEN;
        return open_from(reader, std::move(source));
    });
}

// Opens no reader: the source is a temporary that lives until probe_stream returns. A seekable io
// is rewound before the probe but not after it, so its position afterwards is not restored.
tta_status tta_probe(const tta_io *io, void *user) {
    if (!io || !io->read) return TTA_E_INVALID_ARGUMENT;
    return guarded([&]() -> tta_status {
        if (io->seek && io->seek(user, 0) != 0) return TTA_E_SEEK;
        return tta::probe_stream(*tta::exact_callback_source(*io, user));
    });
}

tta_status tta_probe_path(const char *path) {
    if (!path) return TTA_E_INVALID_ARGUMENT;
    return guarded([&]() -> tta_status {
        std::unique_ptr<tta::byte_source> source = tta::file_source(path);
        if (!source) return TTA_E_OPEN;
        return tta::probe_stream(*source);
    });
}

void tta_reader_close(tta_reader *reader) { delete reader; }

tta_status tta_reader_info(const tta_reader *reader, tta_stream_info *info) {
    if (!reader || !info) return TTA_E_INVALID_ARGUMENT;
    *info = reader->impl->info();
    return TTA_OK;
}

tta_status tta_reader_set_password(tta_reader *reader, const void *password, size_t size) {
    if (!reader || (!password && size)) return TTA_E_INVALID_ARGUMENT;
    return guarded([&]() -> tta_status {
        // A null password is accepted only with size 0, and is passed on as a non-null pointer to
        // no bytes.
        reader->impl->set_password(password ? password : "", size);
        return TTA_OK;
    });
}

tta_status tta_reader_set_threads(tta_reader *reader, unsigned threads) {
    if (!reader) return TTA_E_INVALID_ARGUMENT;
    return guarded([&]() -> tta_status { return reader->impl->set_threads(threads); });
}

tta_status tta_reader_set_damage_callback(tta_reader *reader, tta_damage_callback callback, void *user) {
    if (!reader) return TTA_E_INVALID_ARGUMENT;
    reader->impl->set_damage_callback(callback, user);
    return TTA_OK;
}

tta_status tta_reader_set_damage_is_error(tta_reader *reader, int on) {
    if (!reader) return TTA_E_INVALID_ARGUMENT;
    // Any non-zero value counts as on.
    reader->impl->set_damage_is_error(on != 0);
    return TTA_OK;
}

tta_status tta_reader_set_pad_missing(tta_reader *reader, int on) {
    if (!reader) return TTA_E_INVALID_ARGUMENT;
    reader->impl->set_pad_missing(on != 0);
    return TTA_OK;
}

namespace {

// A read with the MD5 on, a frame at a time: each frame but the last is
// lent to the digest's thread as soon as it is decoded, to be hashed while
// the next one decodes; the last is copied for it. The read returns once
// nothing lent is left to hash, so the caller's buffer is theirs again and
// only one frame of a large read is copied.
tta_status read_pcm_hashed(tta_reader *reader, std::uint8_t *out, std::size_t max_frames, std::size_t *frames) {
    const tta_stream_info &info = reader->impl->info();
    const std::size_t frame_bytes = std::size_t{info.format.channels} * info.sample_bytes;
    // The feed is dereferenced untested, so call this only while md5.on() holds, as
    // tta_reader_read_pcm does.
    tta::md5_feed &feed = *reader->md5.feed();
    // The destructor waits on every way out, which is what lets the loop lend parts of the
    // caller's buffer without tracking them.
    struct settle_at_exit {
        tta::md5_feed &feed;
        ~settle_at_exit() { feed.settle(); }
    } settle{feed};  // also when a read throws
    // A frame length of 0 would divide by zero in the modulo below; 1 makes the loop go one sample
    // frame at a time instead.
    const std::uint64_t length = info.frame_length ? info.frame_length : 1;
    tta_status status = TTA_OK;
    while (*frames < max_frames) {
        // Stops each step at a frame boundary, even after a seek into the middle of a frame. With
        // length 1000 and position 2300, 2300 % 1000 = 300 leaves 700 to the boundary; if the
        // caller has room for only 500 more, want is 500.
        const std::uint64_t to_frame_end = length - reader->impl->position() % length;
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(max_frames - *frames, to_frame_end));
        std::uint8_t *to = out + *frames * frame_bytes;
        std::size_t got = 0;
        status = reader->impl->read(to, want, false, &got);
        // A read can fail and still deliver samples, and those have to be noted too. A failure
        // that delivered nothing is not noted.
        if (status == TTA_OK || got) reader->md5.noted(want, got, reader->impl->position());
        *frames += got;
        // True only if another step will follow. A short read, an error or a full buffer ends the
        // loop, so that piece goes through add and not borrow; it may be zero bytes long.
        const bool more = status == TTA_OK && got == want && *frames < max_frames;
        if (more)
            feed.borrow(to, got * frame_bytes);
        else
            feed.add(to, got * frame_bytes);
        if (!more) break;
    }
    return status;
}

}  // namespace

// The byte count is rounded down to whole sample frames: stereo with 2-byte samples has 4-byte
// frames, so 10 bytes ask for 2 frames and the last 2 bytes go unused.
tta_status tta_reader_read_pcm(tta_reader *reader, void *out, size_t out_bytes, size_t *frames) {
    if (frames) *frames = 0;
    if (!reader || !frames || (!out && out_bytes)) return TTA_E_INVALID_ARGUMENT;
    const tta_stream_info &info = reader->impl->info();
    const size_t frame_bytes = size_t{info.format.channels} * info.sample_bytes;
    // Too small a buffer would round down to a request for 0 frames, and the 0 delivered would
    // look like the end of the stream. An out_bytes of 0 is let through as an explicit request for
    // nothing.
    if (out_bytes && out_bytes < frame_bytes) return TTA_E_BUFFER_TOO_SMALL;
    return guarded([&]() -> tta_status {
        // With workers the frames are decoded ahead and a read is a copy, so
        // the digest is the slower: hashing in place would hold the caller
        // back, while the copy lets it go on beside the digest.
        if (reader->md5.on() && reader->impl->threads() == 1)
            return read_pcm_hashed(reader, static_cast<std::uint8_t *>(out), out_bytes / frame_bytes, frames);
        const tta_status status = reader->impl->read(out, out_bytes / frame_bytes, false, frames);
        // Samples delivered along with an error status are in the caller's hands, so the digest
        // has to take them in as well.
        if (status == TTA_OK || *frames) reader->md5.delivered(out, out_bytes / frame_bytes, *frames, false, info, reader->impl->position());
        return status;
    });
}

// The room is given in sample frames, not bytes, so there is no rounding and no
// TTA_E_BUFFER_TOO_SMALL here: the caller must size out for every channel. The true passed to read
// and delivered marks the 32-bit layout, and the two must agree.
tta_status tta_reader_read_s32(tta_reader *reader, int32_t *out, size_t max_frames, size_t *frames) {
    if (frames) *frames = 0;
    if (!reader || !frames || (!out && max_frames)) return TTA_E_INVALID_ARGUMENT;
    return guarded([&]() -> tta_status {
        const tta_status status = reader->impl->read(out, max_frames, true, frames);
        if (status == TTA_OK || *frames) reader->md5.delivered(out, max_frames, *frames, true, reader->impl->info(), reader->impl->position());
        return status;
    });
}

tta_status tta_reader_check(tta_reader *reader, uint64_t max_samples, uint64_t *samples) {
    if (samples) *samples = 0;
    if (!reader || !samples) return TTA_E_INVALID_ARGUMENT;
    return guarded([&]() -> tta_status {
        const tta_status status = reader->impl->check(max_samples, samples);
        // Told whatever the status, since a check moves the position without handing over samples
        // to hash.
        reader->md5.checked(*samples, reader->impl->position());
        return status;
    });
}

tta_status tta_reader_seek(tta_reader *reader, uint64_t sample) {
    if (!reader) return TTA_E_INVALID_ARGUMENT;
    return guarded([&]() -> tta_status {
        const tta_status status = reader->impl->seek(sample);
        // Only a successful seek is passed on to the digest's tracking.
        if (status == TTA_OK) reader->md5.sought(sample);
        return status;
    });
}

tta_status tta_reader_set_md5(tta_reader *reader, int on) {
    if (!reader) return TTA_E_INVALID_ARGUMENT;
    return guarded([&]() -> tta_status {
        // The position goes along so that the tracking knows where in the stream it was switched
        // on.
        reader->md5.set(on != 0, reader->impl->position());
        return TTA_OK;
    });
}

tta_status tta_reader_md5(tta_reader *reader, uint8_t digest[16]) {
    if (!reader || !digest) return TTA_E_INVALID_ARGUMENT;
    return guarded([&]() -> tta_status {
        // The digest is asked for with the current position and the stream's sample count, so the
        // answer depends on how far the reader has got and not just on what was hashed.
        return reader->md5.digest(digest, reader->impl->position(), reader->impl->info().format.sample_count);
    });
}

// A null reader gives 0, the same as a reader at the start; the two counts below do likewise.
uint64_t tta_reader_position(const tta_reader *reader) { return reader ? reader->impl->position() : 0; }

uint64_t tta_reader_damaged_frames(const tta_reader *reader) { return reader ? reader->impl->damaged_frames() : 0; }

uint64_t tta_reader_missing_samples(const tta_reader *reader) { return reader ? reader->impl->missing_samples() : 0; }

// The bytes stay the reader's: *data points into its own buffer, so the caller must not free it or
// use it after closing the reader.
tta_status tta_reader_trailing_bytes(tta_reader *reader, const void **data, size_t *size) {
    if (!reader || !data || !size) return TTA_E_INVALID_ARGUMENT;
    *data = nullptr;
    *size = 0;
    return guarded([&]() -> tta_status {
        if (const tta_status status = reader->impl->trailing_bytes(TTA_TRAILING_BYTES_MAX)) return status;
        // An empty vector's data() may be null, so empty results point here and *data is non-null
        // on every success.
        static const unsigned char nothing = 0;
        const std::vector<std::uint8_t> &bytes = reader->impl->trailing();
        *data = bytes.empty() ? static_cast<const void *>(&nothing) : bytes.data();
        *size = bytes.size();
        return TTA_OK;
    });
}

// On success the set belongs to the caller, who frees it with tta_tags_free.
tta_status tta_reader_tags(tta_reader *reader, tta_tags **tags) {
    if (!tags) return TTA_E_INVALID_ARGUMENT;
    *tags = nullptr;
    if (!reader) return TTA_E_INVALID_ARGUMENT;
    return guarded([&]() -> tta_status {
        tta::stream_reader &r = *reader->impl;
        if (const tta_status status = r.trailing_for_tags(TTA_TRAILING_BYTES_MAX)) return status;
        if (const tta_status status = r.leading_tag(TTA_TRAILING_BYTES_MAX)) return status;
        // The tag in front on its own, merged with those after the frames:
        // what a read of the whole stream gives.
        const std::vector<std::uint8_t> &front = r.leading(), &back = r.trailing();
        tta_tags *set = nullptr;
        tta_status status = front.empty() ? tta_tags_create(&set) : tta_tags_parse(&set, front.data(), front.size());
        // Runs only if the front step gave a set to merge into. A stream without a leading tag
        // starts from an empty set, so trailing tags alone work too.
        if (status == TTA_OK && !back.empty()) status = tta_tags_read_trailing(set, back.data(), back.size());
        // One unreadable part fails the whole call: the half-built set is freed and *tags stays
        // null.
        if (status != TTA_OK) {
            tta_tags_free(set);
            return status;
        }
        *tags = set;
        return TTA_OK;
    });
}

// One frame's entry: its samples always, its place when the table was read.
static void fill_entry(const tta::frame_index &ix, uint32_t frame, tta_frame_entry *entry) {
    *entry = tta_frame_entry{};
    entry->first_sample = ix.first_sample(frame);
    entry->sample_count = ix.samples_in(frame);
    // Without a size table, offset, size and plausible keep the zeros set above, so a plausible of
    // 0 means a doubtful frame only when sizes are known.
    if (ix.has_sizes()) {
        entry->offset = ix.offset(frame);
        entry->size = ix.size(frame);
        // Reads entry->size, so it has to come after the line that sets it.
        entry->plausible = ix.plausible(frame, entry->size) ? 1 : 0;
    }
}

tta_status tta_reader_frame(const tta_reader *reader, uint32_t frame, tta_frame_entry *entry) {
    if (!reader || !entry) return TTA_E_INVALID_ARGUMENT;
    const tta::frame_index &ix = reader->impl->index();
    // Frames count from 0, so frame_count itself is already out of range.
    if (frame >= ix.frame_count) return TTA_E_OUT_OF_RANGE;
    fill_entry(ix, frame, entry);
    return TTA_OK;
}

tta_status tta_reader_frame_at(const tta_reader *reader, uint64_t sample, uint32_t *frame, tta_frame_entry *entry) {
    if (!reader || !frame) return TTA_E_INVALID_ARGUMENT;
    const tta::frame_index &ix = reader->impl->index();
    // Checked before the lookup, so frame_holding only sees samples inside the stream; with a
    // sample_count of 0 every sample is refused.
    if (sample >= ix.sample_count) return TTA_E_OUT_OF_RANGE;
    *frame = ix.frame_holding(sample);
    // The entry is optional: a caller who wants just the frame number passes null.
    if (entry) fill_entry(ix, *frame, entry);
    return TTA_OK;
}

}  // extern "C"
