#include "stream/stream_reader.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "format/password_key.h"

namespace tta {
namespace {

// Appends up to size bytes from the source, growing a step at a time so
// that a size claimed by a table costs memory only as the bytes arrive.
// The count appended, or -1 when the source fails.
std::int64_t read_append(byte_source &source, std::vector<std::uint8_t> &bytes, std::size_t size) {
    constexpr std::size_t step_bytes = std::size_t{1} << 20;
    const std::size_t old = bytes.size();
    std::size_t done = 0;
    while (done < size) {
        const std::size_t step = std::min(size - done, step_bytes);
        bytes.resize(old + done + step);
        const std::int64_t got = source.read_full(bytes.data() + old + done, step);
        if (got < 0) {
            bytes.resize(old);
            return -1;
        }
        done += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < step) break;
    }
    bytes.resize(old + done);
    return static_cast<std::int64_t>(done);
}

void pcm_to_s32(const std::uint8_t *pcm, std::int32_t *out, std::size_t values, std::uint32_t sample_bytes) {
    if (sample_bytes == 2) {
        for (std::size_t i = 0; i < values; ++i, pcm += 2)
            out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[0] | pcm[1] << 8));
    } else {
        for (std::size_t i = 0; i < values; ++i, pcm += 3) {
            const std::uint32_t u = std::uint32_t{pcm[0]} | std::uint32_t{pcm[1]} << 8 | std::uint32_t{pcm[2]} << 16;
            out[i] = static_cast<std::int32_t>(u << 8) >> 8;
        }
    }
}

constexpr std::uint32_t scratch_frames = 4096;

}  // namespace

stream_reader::stream_reader(std::unique_ptr<byte_source> source, stream_description description)
    : source_(std::move(source)), description_(std::move(description)) {
    const std::int8_t no_key[8] = {};
    format_ = frame_format_of(description_.info.format, no_key);
    source_size_ = source_->size();
}

stream_reader::~stream_reader() {
    // Workers stop before the batches they may be running go.
    window_.reset();
}

void stream_reader::set_password(const void *password, std::size_t size) {
    if (!description_.info.keyed) return;  // a plain stream has no key
    derive_password_key(password, static_cast<std::uint32_t>(std::min<std::size_t>(size, 0xFFFFFFFFu)), format_.key);
    have_password_ = true;
    rekey();
}

// Every frame not yet delivered is decoded again with the new key from the
// bytes the reader holds, so that nothing decoded ahead with the old key is
// delivered, whatever the source or the thread count. Verdicts stay: CRCs
// and where codes end do not depend on the key.
void stream_reader::rekey() {
    streamed_.reset();
    const auto renew = [&](frame_batch &batch) {
        std::memcpy(batch.format.key, format_.key, sizeof format_.key);
        batch.decoder.reset();
    };
    // The frame being delivered starts again at the sample it stands at.
    frame_delivery &d = current_;
    if (d.batch && d.entered && !d.verdict) {
        skip_ = d.offset;
        d.offset = 0;
        d.entered = false;
        d.pcm = nullptr;
    }
    if (d.batch) {
        renew(*d.batch);
        if (d.batch->decode_ahead && !d.batch->decode_on_delivery) d.batch->run();
    }
    // Batches decoded ahead go through the window again, in order.
    if (window_) {
        while (!window_->empty()) ready_.push_back(window_->take());
        while (!ready_.empty()) {
            std::unique_ptr<frame_batch> batch = std::move(ready_.front());
            ready_.pop_front();
            renew(*batch);
            const std::size_t bytes = window_bytes_of(*batch);
            window_->submit(std::move(batch), bytes);
        }
    }
    if (staged_) renew(*staged_);
}

tta_status stream_reader::set_threads(unsigned threads) {
    const unsigned resolved = thread_count_for(threads);
    if (resolved == threads_) return TTA_OK;
    // Batches already under way are kept, in order, for delivery.
    if (window_) {
        while (!window_->empty()) ready_.push_back(window_->take());
        window_.reset();
    }
    threads_ = resolved;
    return ensure_window();
}

tta_status stream_reader::ensure_window() {
    if (window_) return TTA_OK;
    try {
        window_ = std::make_unique<work_window<frame_batch>>(threads_ > 1 ? threads_ : 0, default_window_bytes);
    } catch (const std::system_error &) {
        threads_ = 1;
        window_ = std::make_unique<work_window<frame_batch>>(0, default_window_bytes);
        return TTA_E_THREAD;
    }
    return TTA_OK;
}

std::unique_ptr<frame_batch> stream_reader::spare_batch(std::uint32_t first) {
    std::unique_ptr<frame_batch> batch;
    if (!spares_.empty()) {
        batch = std::move(spares_.back());
        spares_.pop_back();
        if (std::memcmp(batch->format.key, format_.key, sizeof format_.key) != 0) batch->decoder.reset();
    } else {
        batch = std::make_unique<frame_batch>();
    }
    batch->index = &description_.index;
    batch->format = format_;
    batch->reset(first);
    return batch;
}

void stream_reader::recycle(std::unique_ptr<frame_batch> batch) {
    // A few are kept for their buffers; one that grew for a huge frame goes.
    if (batch && spares_.size() < 4 && batch->footprint() <= 2 * max_batch_bytes) spares_.push_back(std::move(batch));
}

std::unique_ptr<frame_batch> stream_reader::produce() {
    const frame_index &ix = index();
    if (next_frame_ >= ix.frame_count) return nullptr;
    std::unique_ptr<frame_batch> batch = spare_batch(next_frame_);
    if (stop_ == stop_kind::none) {
        if (ix.usable())
            produce_known_sizes(*batch);
        else
            produce_located(*batch);
    }
    if (!batch->count && stop_ != stop_kind::none && stop_ != stop_kind::failed && pad_missing_) produce_lost(*batch);
    if (!batch->count) {
        recycle(std::move(batch));
        return nullptr;
    }
    batch->decode_on_delivery = window_->workers() == 0;
    return batch;
}

// The batch's frames are chosen from the table first and their bytes read in
// one go, so that tiny frames cost no read each.
void stream_reader::produce_known_sizes(frame_batch &batch) {
    const frame_index &ix = index();
    std::uint64_t values = 0, bytes = 0;
    std::uint32_t end = next_frame_;
    bool huge = false;
    while (end < ix.frame_count) {
        const std::uint32_t size = ix.size(end);
        huge = ix.frame_pcm_bytes(end) > max_decoded_frame_bytes;
        if (end > next_frame_ && (huge || values >= batch_target_values || bytes + size > max_batch_bytes)) {
            huge = false;
            break;
        }
        bytes += size;
        values += std::uint64_t{ix.samples_in(end)} * ix.channels;
        ++end;
        if (huge) break;
    }
    // A source of known size is not asked for bytes past its end.
    std::uint64_t want = bytes;
    if (source_size_ >= 0) {
        const auto size = static_cast<std::uint64_t>(source_size_);
        const std::uint64_t from = ix.offset(next_frame_);
        want = from >= size ? 0 : std::min(bytes, size - from);
    }
    const std::int64_t got = want ? read_append(*source_, batch.bytes, static_cast<std::size_t>(want)) : 0;
    if (got < 0) {
        stop_ = stop_kind::failed;
        stop_frame_ = next_frame_;
        return;
    }
    // The frames the bytes hold whole; the one they end in is truncated.
    const std::uint64_t start = ix.offset(next_frame_);
    while (next_frame_ < end && ix.offset(next_frame_ + 1) - start <= static_cast<std::uint64_t>(got)) {
        batch.starts.push_back(static_cast<std::size_t>(ix.offset(next_frame_ + 1) - start));
        batch.verdicts.push_back(0);
        ++batch.count;
        ++next_frame_;
    }
    if (next_frame_ < end) {
        batch.bytes.resize(batch.starts.back());
        stop_ = stop_kind::truncated;
        stop_frame_ = next_frame_;
        return;
    }
    if (huge) batch.decode_ahead = false;
}

// Without a usable table a frame's end is found by decoding it; after a
// frame that fails its CRC nothing tells where the next one starts.
void stream_reader::produce_located(frame_batch &batch) {
    const frame_index &ix = index();
    std::uint64_t values = 0;
    while (next_frame_ < ix.frame_count) {
        const std::uint32_t f = next_frame_;
        const bool huge = ix.frame_pcm_bytes(f) > max_decoded_frame_bytes;
        if (batch.count && (huge || values >= batch_target_values || batch.bytes.size() >= max_batch_bytes)) break;
        const locate_result found = locate_frame(*source_, carry_, format_, ix.samples_in(f), located_);
        if (found == locate_result::failed || found == locate_result::truncated) {
            stop_ = found == locate_result::failed ? stop_kind::failed : stop_kind::truncated;
            stop_frame_ = f;
            return;
        }
        batch.bytes.insert(batch.bytes.end(), located_.begin(), located_.end());
        batch.starts.push_back(batch.bytes.size());
        batch.verdicts.push_back(found == locate_result::crc_mismatch ? TTA_DAMAGE_CRC : 0);
        ++batch.count;
        ++next_frame_;
        values += std::uint64_t{ix.samples_in(f)} * ix.channels;
        if (found == locate_result::crc_mismatch) {
            if (next_frame_ < ix.frame_count) {
                stop_ = stop_kind::lost;
                stop_frame_ = next_frame_;
            }
            return;
        }
        if (huge) {
            batch.decode_ahead = false;
            return;
        }
    }
}

// Frames the input does not hold, as silence (only on request).
void stream_reader::produce_lost(frame_batch &batch) {
    const frame_index &ix = index();
    const std::uint8_t kind = stop_ == stop_kind::truncated ? TTA_DAMAGE_TRUNCATED : TTA_DAMAGE_UNREADABLE;
    batch.decode_ahead = false;
    std::uint64_t values = 0;
    while (next_frame_ < ix.frame_count && values < batch_target_values) {
        values += std::uint64_t{ix.samples_in(next_frame_)} * ix.channels;
        batch.starts.push_back(0);
        batch.verdicts.push_back(kind);
        ++batch.count;
        ++next_frame_;
    }
}

std::size_t stream_reader::window_bytes_of(const frame_batch &batch) const {
    std::size_t bytes = batch.bytes.size();
    if (batch.decode_ahead && !batch.decode_on_delivery)
        for (std::uint32_t i = 0; i < batch.count; ++i)
            bytes += static_cast<std::size_t>(index().frame_pcm_bytes(batch.first_frame + i));
    return bytes;
}

void stream_reader::fill_window() {
    for (;;) {
        if (!staged_) staged_ = produce();
        if (!staged_) return;
        const std::size_t bytes = window_bytes_of(*staged_);
        if (!window_->has_room(bytes)) return;
        window_->submit(std::move(staged_), bytes);
    }
}

bool stream_reader::next_batch() {
    recycle(std::move(current_.batch));
    if (!ready_.empty()) {
        current_.batch = std::move(ready_.front());
        ready_.pop_front();
    } else {
        fill_window();
        if (window_->empty()) return false;
        current_.batch = window_->take();
        // The workers go on with the next frames while these are delivered.
        fill_window();
    }
    current_.index = 0;
    current_.offset = 0;
    current_.entered = false;
    return true;
}

void stream_reader::report(std::uint32_t frame, std::uint32_t samples, std::uint8_t kind) {
    ++damaged_frames_;
    if (!damage_callback_) return;
    tta_damage damage{};
    damage.frame = frame;
    damage.first_sample = index().first_sample(frame);
    damage.sample_count = samples;
    damage.kind = static_cast<tta_damage_kind>(kind);
    damage_callback_(damage_user_, &damage);
}

void stream_reader::write_silence(std::uint8_t *out, std::uint32_t n, bool s32) const {
    std::memset(out, 0, std::size_t{n} * format_.channels * (s32 ? 4 : format_.sample_bytes));
}

void stream_reader::deliver(std::uint8_t *out, std::uint32_t n, bool s32, read_mode mode) {
    const std::uint32_t sfb = format_.sample_frame_bytes();
    frame_delivery &d = current_;
    if (d.verdict) return mode == read_mode::check ? void() : write_silence(out, n, s32);
    if (d.pcm) {
        if (mode == read_mode::check) return;  // decoded ahead: the codes fit
        const std::uint8_t *pcm = d.pcm + std::size_t{d.offset} * sfb;
        if (s32)
            pcm_to_s32(pcm, reinterpret_cast<std::int32_t *>(out), std::size_t{n} * format_.channels, format_.sample_bytes);
        else
            std::memcpy(out, pcm, std::size_t{n} * sfb);
        return;
    }
    // Decoded here, in pieces, straight into the caller's area where it can.
    bool intact = true;
    if (!s32) {
        intact = streamed_->decode(out, n);
    } else {
        auto *to = reinterpret_cast<std::int32_t *>(out);
        for (std::uint32_t done = 0; done < n && intact;) {
            const std::uint32_t piece = std::min(n - done, scratch_frames);
            intact = streamed_->decode(scratch_.data(), piece);
            pcm_to_s32(scratch_.data(), to + std::size_t{done} * format_.channels, std::size_t{piece} * format_.channels,
                       format_.sample_bytes);
            done += piece;
        }
    }
    if (!intact) {
        // The codes ran past the frame: nothing more of it is the stream's.
        d.verdict = TTA_DAMAGE_UNREADABLE;
        report(d.frame(), index().samples_in(d.frame()), d.verdict);
        write_silence(out, n, s32);
    }
}

bool stream_reader::decode_whole(std::uint8_t *out) {
    if (!streamed_) streamed_ = std::make_unique<frame_decoder>(format_);
    frame_delivery &d = current_;
    const std::uint32_t f = d.frame();
    streamed_->start(d.batch->bytes.data() + d.batch->starts[d.index], d.batch->frame_size(d.index) - 4);
    if (streamed_->decode(out, index().samples_in(f))) return true;
    d.verdict = TTA_DAMAGE_UNREADABLE;
    report(f, index().samples_in(f), d.verdict);
    return false;
}

tta_status stream_reader::read(void *out, std::size_t max_frames, bool s32, std::size_t *frames) {
    return read_frames(out, max_frames, s32, read_mode::deliver, frames);
}

// Where the frames ran out: a source failure ends the reading, and frames
// the input lacks are reported once (unless they come as silence).
tta_status stream_reader::end_of_frames() {
    const frame_index &ix = index();
    if (stop_ == stop_kind::failed) return sticky_ = TTA_E_READ;
    if (stop_ != stop_kind::none && !pad_missing_ && !end_reported_ && stop_frame_ < ix.frame_count) {
        end_reported_ = true;
        missing_samples_ = ix.sample_count - ix.first_sample(stop_frame_);
        report(stop_frame_, ix.samples_in(stop_frame_),
               stop_ == stop_kind::truncated ? TTA_DAMAGE_TRUNCATED : TTA_DAMAGE_UNREADABLE);
    }
    return TTA_OK;
}

stream_reader::entry stream_reader::enter_frame(std::uint8_t *to, std::size_t room, bool s32) {
    const frame_index &ix = index();
    frame_delivery &d = current_;
    const std::uint32_t f = d.frame();
    const std::uint32_t n = ix.samples_in(f);
    d.entered = true;
    d.pcm = nullptr;
    d.verdict = d.batch->verdicts[d.index];
    d.offset = std::min(skip_, n);
    skip_ = 0;
    if (d.verdict) {
        report(f, n, d.verdict);
        return damage_is_error_ ? entry::stop_damaged : entry::started;
    }
    if (d.batch->decode_ahead && !d.batch->decode_on_delivery) {
        d.pcm = d.batch->pcm.data() + d.batch->pcm_offset(d.index);
    } else if (d.batch->decode_ahead) {
        // Decoded now: into the caller's area when the read takes the whole
        // frame as PCM, else whole into an area of its own.
        if (!s32 && d.offset == 0 && room >= n) {
            if (!decode_whole(to)) write_silence(to, n, false);
            return entry::delivered_whole;
        }
        frame_area_.resize(static_cast<std::size_t>(ix.frame_pcm_bytes(f)));
        if (decode_whole(frame_area_.data())) d.pcm = frame_area_.data();
    } else {
        if (!streamed_) streamed_ = std::make_unique<frame_decoder>(format_);
        scratch_.resize(std::size_t{scratch_frames} * format_.sample_frame_bytes());
        streamed_->start(d.batch->bytes.data() + d.batch->starts[d.index], d.batch->frame_size(d.index) - 4);
        // Samples before a seek's target are decoded and dropped.
        for (std::uint32_t dropped = 0; dropped < d.offset && !d.verdict;) {
            const std::uint32_t piece = std::min(d.offset - dropped, scratch_frames);
            if (!streamed_->decode(scratch_.data(), piece)) {
                d.verdict = TTA_DAMAGE_UNREADABLE;
                report(f, n, d.verdict);
            }
            dropped += piece;
        }
    }
    return entry::started;
}

tta_status stream_reader::read_frames(void *out, std::size_t max_frames, bool s32, read_mode mode,
                                      std::size_t *frames) {
    *frames = 0;
    if (sticky_) return sticky_;
    if (description_.info.keyed && !have_password_ && mode == read_mode::deliver) return TTA_E_PASSWORD;
    if (const tta_status status = ensure_window()) return status;
    const frame_index &ix = index();
    const std::size_t out_frame_bytes = s32 ? std::size_t{format_.channels} * 4 : format_.sample_frame_bytes();
    auto *to = static_cast<std::uint8_t *>(out);
    std::size_t delivered = 0;
    frame_delivery &d = current_;
    while (delivered < max_frames) {
        if (d.at_end()) {
            if (next_batch()) continue;
            *frames = delivered;
            return end_of_frames();
        }
        const std::uint32_t f = d.frame();
        const std::uint32_t n = ix.samples_in(f);
        if (!d.entered) {
            switch (enter_frame(to + delivered * out_frame_bytes, max_frames - delivered, s32)) {
            case entry::started:
                break;
            case entry::delivered_whole:
                delivered += n;
                position_ += n;
                d.next();
                continue;
            case entry::stop_damaged:
                position_ = ix.first_sample(f) + n;
                d.next();
                *frames = delivered;
                return TTA_E_DAMAGED_FRAME;
            }
        }
        const auto take = static_cast<std::uint32_t>(std::min<std::size_t>(n - d.offset, max_frames - delivered));
        deliver(to + delivered * out_frame_bytes, take, s32, mode);
        delivered += take;
        d.offset += take;
        position_ += take;
        if (d.offset == n) d.next();
    }
    *frames = delivered;
    return TTA_OK;
}

tta_status stream_reader::check(std::uint64_t max_samples, std::uint64_t *samples) {
    *samples = 0;
    // The frames go through the reads' own path into a scratch area: whole
    // frames at a time where a frame's PCM is small, else pieces of 4 MB.
    // Without a password a keyed stream's frames are decoded with no key:
    // the codes, and so where they end, are the same.
    const frame_index &ix = index();
    const std::uint32_t sfb = format_.sample_frame_bytes();
    const std::uint64_t piece_limit = std::max<std::uint64_t>(1, max_decoded_frame_bytes / sfb);
    const std::uint64_t piece = ix.frame_length > piece_limit
                                    ? piece_limit
                                    : std::uint64_t{ix.frame_length} * std::max<std::uint64_t>(1, 65536 / ix.frame_length);
    check_area_.resize(static_cast<std::size_t>(piece) * sfb);
    tta_status status = TTA_OK;
    while (*samples < max_samples) {
        std::size_t got = 0;
        status = read_frames(check_area_.data(), static_cast<std::size_t>(std::min(piece, max_samples - *samples)), false,
                             read_mode::check, &got);
        *samples += got;
        if (status != TTA_OK || got == 0) break;
    }
    return status;
}

void stream_reader::restart_at(std::uint32_t frame) {
    if (window_) window_->clear();
    while (!ready_.empty()) {
        recycle(std::move(ready_.front()));
        ready_.pop_front();
    }
    recycle(std::move(staged_));
    recycle(std::move(current_.batch));
    current_ = frame_delivery{};
    next_frame_ = frame;
    stop_ = stop_kind::none;
    stop_frame_ = 0;
    carry_.clear();
    end_reported_ = false;
    missing_samples_ = 0;
}

tta_status stream_reader::seek(std::uint64_t sample) {
    const frame_index &ix = index();
    if (!ix.usable() || !source_->can_seek()) return TTA_E_NO_SEEK_TABLE;
    if (sample > ix.sample_count) return TTA_E_OUT_OF_RANGE;
    const std::uint32_t frame = ix.frame_holding(sample);
    restart_at(frame);
    sticky_ = TTA_OK;
    position_ = sample;
    skip_ = frame < ix.frame_count ? static_cast<std::uint32_t>(sample - ix.first_sample(frame)) : 0;
    if (frame < ix.frame_count && !source_->seek(ix.offset(frame))) {
        sticky_ = TTA_E_SEEK;
        return TTA_E_SEEK;
    }
    return TTA_OK;
}

tta_status stream_reader::trailing_bytes(std::size_t max) {
    const frame_index &ix = index();
    if (position_ < ix.sample_count) return TTA_E_STATE;
    if (!ix.usable()) return TTA_E_TAG_FRAMES;
    if (source_->can_seek()) {
        if (!source_->seek(ix.offset(ix.frame_count))) return TTA_E_SEEK;
    } else {
        if (trailing_taken_) {
            // Once for the caller after trailing_for_tags took them.
            if (!trailing_for_tags_only_) return TTA_E_STATE;
            trailing_for_tags_only_ = false;
            return trailing_status_;
        }
        // The source stands at the end of the frames only when every one
        // was read from it whole, in order.
        if (stop_ != stop_kind::none || next_frame_ != ix.frame_count) return TTA_E_TAG_FRAMES;
        trailing_taken_ = true;
    }
    trailing_.clear();
    trailing_status_ = TTA_OK;
    if (read_append(*source_, trailing_, max + 1) < 0) {
        trailing_.clear();
        trailing_status_ = TTA_E_READ;
    } else if (trailing_.size() > max) {
        std::vector<std::uint8_t>().swap(trailing_);
        trailing_status_ = TTA_E_TAG_TOO_LARGE;
    }
    return trailing_status_;
}

tta_status stream_reader::trailing_for_tags(std::size_t max) {
    if (!source_->can_seek() && trailing_taken_) return trailing_status_;
    const tta_status status = trailing_bytes(max);
    trailing_for_tags_only_ = !source_->can_seek() && trailing_taken_;
    return status;
}

tta_status stream_reader::leading_tag(std::size_t max) {
    const tta_stream_info &in = info();
    leading_.clear();
    if (in.tag_size == 0) return TTA_OK;
    if (!source_->can_seek()) {
        return description_.leading_tag_too_large ? TTA_E_TAG_TOO_LARGE : TTA_OK;
    }
    if (in.tag_size > max) return TTA_E_TAG_TOO_LARGE;
    leading_.resize(static_cast<std::size_t>(in.tag_size));
    const tta_status status = source_->read_at(in.tag_offset, leading_.data(), leading_.size());
    if (status != TTA_OK) std::vector<std::uint8_t>().swap(leading_);
    return status;
}

}  // namespace tta
