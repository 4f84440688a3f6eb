#include "stream/stream_writer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "format/byte_buffer.h"
#include "frames/frame_encode.h"
#include "frames/frame_verify.h"
#include "format/password_key.h"
#include "common/status_error.h"
#include "format/stream_header.h"

namespace tta {
namespace {

std::atomic<frame_tamper_hook> tamper_hook{nullptr};

// Pieces of the zero-filled seek table, of the final table and of
// write_s32's packing.
constexpr std::size_t piece_bytes = std::size_t{64} << 10;

// Pieces in which the frames of a stream of unknown length are moved.
constexpr std::size_t move_piece_bytes = std::size_t{1} << 20;

// The least a group of frames may code before a worker stops it.
constexpr std::size_t min_codes_budget = std::size_t{256} << 10;

}  // namespace

void set_frame_tamper_hook(frame_tamper_hook hook) { tamper_hook.store(hook); }

// Whole frames of PCM in, their coded bytes and sizes out. A run stops
// after the frame whose codes pass the budget, so that audio that codes to
// far more than its PCM (noise in frames of a sample) holds no more than
// the budget and a frame; the caller codes the rest, a budget at a time.
class stream_writer::batch {
public:
    const writer_setup *setup = nullptr;
    std::uint32_t first_frame = 0;
    std::uint32_t frames = 0;
    std::uint32_t last_samples = 0;  // sample frames of the batch's last frame
    std::size_t pcm_needed = 0;
    std::size_t budget = 0;
    std::uint32_t coded_frames = 0;  // frames coded so far
    std::uint32_t first_run = 0;     // frames the worker's run coded
    std::vector<std::uint8_t> pcm;
    coded_bytes coded;                 // the codes of the last run
    std::vector<std::uint32_t> sizes;  // and their sizes

    std::uint32_t samples_in(std::uint32_t k) const {
        return k + 1 == frames ? last_samples : setup->layout.frame_length;
    }
    std::uint64_t samples() const {
        return frames ? std::uint64_t{frames - 1} * setup->layout.frame_length + last_samples : 0;
    }

    void run() {
        coded_frames = 0;
        pcm_at_ = 0;
        code_more();
        first_run = coded_frames;
    }

    // Codes frames from coded_frames on, replacing coded and sizes, until
    // the codes pass the budget (at least one frame).
    void code_more() {
        const writer_setup &s = *setup;
        frame_encoder encoder(s.frame);
        std::unique_ptr<frame_checker> checker;
        if (s.verify) checker = std::make_unique<frame_checker>(s.frame);
        const frame_tamper_hook tamper = tamper_hook.load(std::memory_order_relaxed);
        coded.clear();
        sizes.clear();
        while (coded_frames < frames && (sizes.empty() || coded.size() < budget)) {
            const std::uint32_t frame = first_frame + coded_frames;
            const std::uint32_t n = samples_in(coded_frames);
            const std::uint8_t *in = pcm.data() + pcm_at_;
            const std::size_t at = coded.size();
            if (const tta_status status = encoder.encode(in, n, coded)) throw status_error(status, frame);
            const std::size_t size = coded.size() - at;
            if (tamper) tamper(frame, coded.data() + at, size);
            if (checker && !checker->matches(coded.data() + at, size, in, n)) throw status_error(TTA_E_VERIFY, frame);
            sizes.push_back(static_cast<std::uint32_t>(size));
            pcm_at_ += std::size_t{n} * s.frame.sample_frame_bytes();
            ++coded_frames;
        }
    }

private:
    std::size_t pcm_at_ = 0;
};

stream_writer::stream_writer(std::unique_ptr<byte_sink> sink, const tta_format &format)
    : sink_(std::move(sink)), format_(format) {
    setup_.layout = layout_of(format);
    const std::int8_t no_key[8] = {};
    setup_.frame = frame_format_of(format, no_key);
    unknown_length_ = format.sample_count == TTA_SAMPLE_COUNT_UNKNOWN;
    if (!unknown_length_) sizes_.reserve(setup_.layout.frame_count);
}

stream_writer::~stream_writer() {
    // Workers stop before the batches they may be coding go.
    window_.reset();
}

tta_status stream_writer::set_password(const void *password, std::size_t size) {
    if (!settable()) return TTA_E_STATE;
    if (size && !password) return TTA_E_INVALID_ARGUMENT;
    if (size > UINT32_MAX) return TTA_E_INVALID_ARGUMENT;
    keyed_ = size != 0;
    derive_password_key(password, static_cast<std::uint32_t>(size), setup_.frame.key);
    return TTA_OK;
}

tta_status stream_writer::set_threads(unsigned threads) {
    if (!settable()) return TTA_E_STATE;
    threads_ = thread_count_for(threads);
    return TTA_OK;
}

tta_status stream_writer::set_verify(bool on) {
    if (!settable()) return TTA_E_STATE;
    setup_.verify = on;
    return TTA_OK;
}

tta_status stream_writer::set_progress(tta_progress_callback callback, void *user) {
    if (state_ == state::finished || state_ == state::failed) return TTA_E_STATE;
    progress_ = callback;
    progress_user_ = user;
    return TTA_OK;
}

tta_status stream_writer::set_start(std::uint64_t offset) {
    if (!settable()) return TTA_E_STATE;
    start_ = offset;
    return TTA_OK;
}

tta_status stream_writer::set_tags(std::vector<std::uint8_t> front, std::vector<std::uint8_t> back) {
    if (!settable()) return TTA_E_STATE;
    front_tag_ = std::move(front);
    back_tags_ = std::move(back);
    return TTA_OK;
}

template <class Step>
tta_status stream_writer::guarded_call(Step step) {
    if (state_ == state::failed) return failure_;
    if (state_ == state::finished) return TTA_E_STATE;
    const tta_status status = guarded([&] {
        try {
            if (state_ == state::open) begin();
            step();
        } catch (const status_error &e) {
            failed_frame_ = e.frame();
            throw;
        }
    });
    if (status == TTA_OK) return TTA_OK;
    failure_ = status;
    state_ = state::failed;
    // Nothing more is written: units in flight are dropped.
    if (window_) window_->clear();
    return failure_;
}

tta_status stream_writer::write_pcm(const std::uint8_t *pcm, std::size_t frames) {
    if (state_ == state::open || state_ == state::writing) {
        if (frames && !pcm) return TTA_E_INVALID_ARGUMENT;
        if (frames > format_.sample_count - samples_taken_) return TTA_E_SAMPLE_COUNT;
    }
    return guarded_call([&] { fill(pcm, frames); });
}

tta_status stream_writer::write_s32(const std::int32_t *samples, std::size_t frames) {
    if (state_ == state::open || state_ == state::writing) {
        if (frames && !samples) return TTA_E_INVALID_ARGUMENT;
        if (frames > format_.sample_count - samples_taken_) return TTA_E_SAMPLE_COUNT;
        // Every value must fit the stream's sample width; nothing of the
        // call is taken otherwise.
        const std::int32_t high = (std::int32_t{1} << (8 * setup_.frame.sample_bytes - 1)) - 1;
        const std::size_t values = frames * setup_.frame.channels;
        for (std::size_t i = 0; i < values; ++i)
            if (samples[i] > high || samples[i] < -high - 1) return TTA_E_INVALID_ARGUMENT;
    }
    return guarded_call([&] { take_s32(samples, frames); });
}

tta_status stream_writer::finish() { return guarded_call([&] { complete(); }); }

void stream_writer::begin() {
    state_ = state::writing;
    const unsigned workers = threads_ > 1 ? threads_ : 0;
    window_ = std::make_unique<work_window<batch>>(workers, default_window_bytes);
    const std::uint64_t frame_values = std::uint64_t{setup_.layout.frame_length} * setup_.frame.channels;
    target_frames_per_batch_ =
        static_cast<std::uint32_t>(std::max<std::uint64_t>(1, batch_target_values / frame_values));
    // Groups start small and grow as the codes allow, so that audio whose
    // codes are far larger than its PCM is found before large groups are
    // under way.
    frames_per_batch_ = std::max<std::uint32_t>(1, target_frames_per_batch_ / 16);

    if (start_ && !sink_->seek(start_)) throw status_error(TTA_E_SEEK);
    write_out(front_tag_.data(), front_tag_.size());
    header_at_ = start_ + front_tag_.size();
    // With an unknown length the header's place is kept and the frames
    // follow it; the seek table's room is made at the end.
    if (unknown_length_) {
        const std::uint8_t zeros[header_size] = {};
        write_out(zeros, sizeof zeros);
        return;
    }
    write_header(format_.sample_count);
    // The seek table's place, its sizes and CRC written at the end.
    const std::vector<std::uint8_t> zeros(piece_bytes);
    for (std::uint64_t left = (std::uint64_t{setup_.layout.frame_count} + 1) * 4; left;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece_bytes));
        write_out(zeros.data(), n);
        left -= n;
    }
}

void stream_writer::write_header(std::uint32_t sample_count) {
    tta_format stated = format_;
    stated.sample_count = sample_count;
    std::uint8_t header[header_size];
    make_stream_header(stated, keyed_ ? 2 : 1, header);
    write_out(header, sizeof header);
}

void stream_writer::take_s32(const std::int32_t *samples, std::size_t frames) {
    const std::int32_t *in = samples;
    const std::size_t piece = std::max<std::size_t>(1, piece_bytes / setup_.frame.sample_frame_bytes());
    packed_.resize(std::min(frames, piece) * setup_.frame.sample_frame_bytes());
    while (frames) {
        const std::size_t n = std::min(frames, piece);
        std::uint8_t *out = packed_.data();
        for (std::size_t i = 0; i < n * setup_.frame.channels; ++i, out += setup_.frame.sample_bytes)
            store_header_le(out, static_cast<std::uint32_t>(in[i]), setup_.frame.sample_bytes);
        fill(packed_.data(), n);
        in += n * setup_.frame.channels;
        frames -= n;
    }
}

void stream_writer::fill(const std::uint8_t *pcm, std::size_t frames) {
    const std::size_t frame_bytes = setup_.frame.sample_frame_bytes();
    samples_taken_ += frames;
    std::size_t bytes = frames * frame_bytes;
    while (bytes) {
        if (!filling_) {
            std::unique_ptr<batch> b;
            if (!spare_.empty()) {
                b = std::move(spare_.back());
                spare_.pop_back();
            } else {
                b = std::make_unique<batch>();
            }
            b->setup = &setup_;
            b->first_frame = next_frame_;
            b->frames = std::min(frames_per_batch_, setup_.layout.frame_count - next_frame_);
            b->last_samples = next_frame_ + b->frames == setup_.layout.frame_count ? setup_.layout.last_frame_length
                                                                                    : setup_.layout.frame_length;
            b->pcm_needed = static_cast<std::size_t>(b->samples() * frame_bytes);
            b->pcm.clear();
            filling_ = std::move(b);
        }
        // The PCM area grows with what comes, not with what a frame may hold,
        // and never past what the batch needs.
        const std::size_t n = std::min(bytes, filling_->pcm_needed - filling_->pcm.size());
        std::vector<std::uint8_t> &area = filling_->pcm;
        if (area.capacity() - area.size() < n)
            area.reserve(std::min(filling_->pcm_needed, std::max(area.size() + n, 2 * area.capacity())));
        filling_->pcm.insert(filling_->pcm.end(), pcm, pcm + n);
        pcm += n;
        bytes -= n;
        if (filling_->pcm.size() == filling_->pcm_needed) submit_batch();
    }
}

void stream_writer::submit_batch() {
    // Room for the samples and as much again for their codes with each
    // frame's CRC and last bits, or at least a quarter megabyte: the codes
    // of tiny frames can be hundreds of times their PCM, and a worker stops
    // coding past the budget.
    filling_->budget = std::max(filling_->pcm.size() + 64 + std::size_t{8} * filling_->frames, min_codes_budget);
    const std::size_t bytes = filling_->pcm.size() + filling_->budget;
    // Reserved here, so that the codes seldom grow on a worker: memory a
    // worker's thread takes stays with that thread's allocator long after.
    filling_->coded.reserve(filling_->pcm.size() + 64);
    while (!window_->has_room(bytes)) deliver_oldest();
    next_frame_ += filling_->frames;
    window_->submit(std::move(filling_), bytes);
}

void stream_writer::deliver_oldest() {
    std::unique_ptr<batch> unit = window_->take();
    batch &done = *unit;
    for (;;) {
        write_out(done.coded.data(), done.coded.size());
        sizes_.insert(sizes_.end(), done.sizes.begin(), done.sizes.end());
        if (done.coded_frames == done.frames) break;
        // The codes passed the budget: the rest is coded here, a budget at a time.
        done.code_more();
    }
    samples_written_ += done.samples();
    // Groups shrink to what the budget held (without the frame that passed
    // it), and grow back as the codes allow.
    if (done.first_run < done.frames)
        frames_per_batch_ = std::max<std::uint32_t>(1, done.first_run - 1);
    else if (frames_per_batch_ < target_frames_per_batch_ && done.coded.size() < done.budget / 2)
        frames_per_batch_ = std::min(target_frames_per_batch_, 2 * frames_per_batch_);
    // Large areas are not kept for reuse past the batch that needed them.
    if (done.pcm.capacity() <= 4 * piece_bytes * 16 && done.coded.capacity() <= 4 * min_codes_budget)
        spare_.push_back(std::move(unit));
    if (progress_ && progress_(progress_user_, samples_written_, format_.sample_count) != 0)
        throw status_error(TTA_E_CANCELLED);
}

void stream_writer::write_out(const void *data, std::size_t size) {
    if (!size) return;
    if (!sink_->write(data, size)) throw status_error(TTA_E_WRITE);
    written_ += size;
}

void stream_writer::complete() {
    if (unknown_length_) {
        // The last group ends with the samples given.
        if (filling_ && !filling_->pcm.empty()) {
            const std::uint64_t samples = filling_->pcm.size() / setup_.frame.sample_frame_bytes();
            const std::uint32_t length = setup_.layout.frame_length;
            filling_->frames = static_cast<std::uint32_t>((samples + length - 1) / length);
            filling_->last_samples = static_cast<std::uint32_t>(samples - std::uint64_t{filling_->frames - 1} * length);
            filling_->pcm_needed = filling_->pcm.size();
            submit_batch();
        }
    } else if (samples_taken_ != format_.sample_count) {
        throw status_error(TTA_E_SAMPLE_COUNT);
    }
    while (!window_->empty()) deliver_oldest();
    if (unknown_length_) make_room_for_seek_table();
    write_seek_table();
    if (!back_tags_.empty()) {
        if (!sink_->seek(start_ + written_)) throw status_error(TTA_E_SEEK);
        write_out(back_tags_.data(), back_tags_.size());
    }
    if (!sink_->commit()) throw status_error(TTA_E_WRITE);
    state_ = state::finished;
}

// The frames, written after the header's place, move up by the seek
// table's size, from the last piece down; then the header is written with
// the count of the samples given.
void stream_writer::make_room_for_seek_table() {
    const std::uint64_t table = (std::uint64_t{sizes_.size()} + 1) * 4;
    const std::uint64_t from = header_at_ + header_size;
    const std::uint64_t frames_bytes = start_ + written_ - from;
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(frames_bytes, move_piece_bytes)));
    for (std::uint64_t left = frames_bytes; left;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
        left -= n;
        if (!sink_->seek(from + left)) throw status_error(TTA_E_SEEK);
        for (std::size_t got = 0; got < n;) {
            const std::int64_t r = sink_->read(piece.data() + got, n - got);
            if (r <= 0) throw status_error(TTA_E_READ);
            got += static_cast<std::size_t>(r);
        }
        if (!sink_->seek(from + table + left)) throw status_error(TTA_E_SEEK);
        if (!sink_->write(piece.data(), n)) throw status_error(TTA_E_WRITE);
    }
    const std::uint64_t end = written_ + table;
    if (!sink_->seek(header_at_)) throw status_error(TTA_E_SEEK);
    write_header(static_cast<std::uint32_t>(samples_taken_));
    written_ = end;
}

void stream_writer::write_seek_table() {
    if (!sink_->seek(header_at_ + header_size)) throw status_error(TTA_E_SEEK);
    std::vector<std::uint8_t> piece;
    piece.reserve(piece_bytes + 4);
    std::uint32_t crc = 0xFFFFFFFFu;
    const std::uint64_t before = written_;
    for (std::size_t k = 0; k <= sizes_.size(); ++k) {
        if (k == sizes_.size() || piece.size() >= piece_bytes) {
            crc = crc32_update(crc, piece.data(), piece.size());
            if (k == sizes_.size()) {
                std::uint8_t stored[4];
                store_header_le(stored, crc ^ 0xFFFFFFFFu, 4);
                piece.insert(piece.end(), stored, stored + 4);
            }
            write_out(piece.data(), piece.size());
            piece.clear();
        }
        if (k < sizes_.size()) {
            std::uint8_t entry[4];
            store_header_le(entry, sizes_[k], 4);
            piece.insert(piece.end(), entry, entry + 4);
        }
    }
    // The table rewrites bytes already counted.
    written_ = before;
}

}  // namespace tta
