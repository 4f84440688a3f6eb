// Loudness through libebur128; samples go to it as integers in pieces.
#include "loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "report.h"

namespace pelk {

namespace {

// Sample frames converted at a time.
constexpr std::size_t piece_frames = 4096;

}  // namespace

// One libebur128 state, measuring every other segment. Between its
// segments the state is set back to no audio, so that its next block
// starts 400 ms into the next segment; the blocks it has made stay for the
// integrated loudness.
class Loudness::Lane {
public:
    Lane(unsigned index, unsigned channels, unsigned sample_rate, unsigned bits_per_sample);
    ~Lane() { ebur128_destroy(&state_); }
    Lane(const Lane &) = delete;
    Lane &operator=(const Lane &) = delete;

    // Measures what of [position, position + frames) is this lane's; get(offset,
    // count) hands the samples from offset on to measure().
    template <class Measure>
    void take(std::size_t frames, std::uint64_t position, Measure measure);
    void measure(const std::int32_t *samples, std::size_t sample_frames);
    void measure_pcm(const std::uint8_t *pcm, std::size_t sample_frames);

    ebur128_state *state() const { return state_; }
    std::uint32_t peak() const { return peak_; }
    unsigned channels() const { return channels_; }
    std::size_t frame_bytes() const { return std::size_t{channels_} * bytes_; }
    double fraction(std::uint32_t magnitude) const { return double(magnitude) / scale_; }

private:
    void begin_segment(std::uint64_t segment);

    ebur128_state *state_;
    unsigned index_;
    unsigned channels_;
    unsigned long sample_rate_;
    unsigned bits_;
    unsigned bytes_;
    double scale_;
    std::uint64_t segment_frames_;  // 10 s, 100 of libebur128's block steps
    std::uint64_t overlap_frames_;  // 300 ms
    std::uint64_t segment_ = ~std::uint64_t{0};  // the segment being measured
    std::uint32_t peak_ = 0;
    std::vector<std::int32_t> unpacked_;
    std::vector<std::int16_t> unpacked16_;
    std::vector<std::int32_t> staged_;  // 3-byte PCM unpacked
    std::vector<double> wide_;           // a piece with values beyond the width
};

Loudness::Lane::Lane(unsigned index, unsigned channels, unsigned sample_rate, unsigned bits_per_sample)
    : state_(ebur128_init(channels, sample_rate, EBUR128_MODE_I)),
      index_(index),
      channels_(channels),
      sample_rate_(sample_rate),
      bits_(bits_per_sample),
      bytes_((bits_per_sample + 7) / 8),
      scale_(std::ldexp(1.0, static_cast<int>(bits_per_sample) - 1)) {
    if (!state_) throw Failure("cannot measure the loudness of " + std::to_string(channels) + " channels at " +
                               std::to_string(sample_rate) + " Hz");
    if (channels == 1) ebur128_set_channel(state_, 0, EBUR128_DUAL_MONO);
    if (channels == 6) {
        // WAV order: L R C LFE Ls Rs.
        const int map[6] = {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND,
                            EBUR128_RIGHT_SURROUND};
        for (unsigned c = 0; c < 6; ++c) ebur128_set_channel(state_, c, map[c]);
    }
    // libebur128's block step: 100 ms rounded to whole sample frames.
    const std::uint64_t step = (std::uint64_t{sample_rate} + 5) / 10;
    segment_frames_ = 100 * step;
    overlap_frames_ = 3 * step;
    unpacked_.resize(piece_frames * channels);
    if (bytes_ == 2)
        unpacked16_.resize(piece_frames * channels);
    else
        staged_.resize(piece_frames * channels);
}

// Segment k runs from k * segment_frames_ to overlap_frames_ past the next
// one's start; the lanes take even and odd segments.
template <class Measure>
void Loudness::Lane::take(std::size_t frames, std::uint64_t position, Measure measure) {
    if (!frames) return;
    const std::uint64_t end = position + frames;
    std::uint64_t k = position > overlap_frames_ ? (position - overlap_frames_) / segment_frames_ : 0;
    for (; k * segment_frames_ < end; ++k) {
        if (k % lanes != index_) continue;
        const std::uint64_t from = std::max(position, k * segment_frames_);
        const std::uint64_t to = std::min(end, (k + 1) * segment_frames_ + overlap_frames_);
        if (from >= to) continue;
        if (k != segment_) begin_segment(k);
        measure(static_cast<std::size_t>(from - position), static_cast<std::size_t>(to - from));
    }
}

void Loudness::Lane::begin_segment(std::uint64_t segment) {
    if (segment_ != ~std::uint64_t{0}) {
        // Another rate and back: the filters start from rest and the audio
        // and the block in progress are dropped; the channel map and the
        // blocks made stay.
        const unsigned long other = sample_rate_ > 8000 ? sample_rate_ - 1 : sample_rate_ + 1;
        if (ebur128_change_parameters(state_, channels_, other) != EBUR128_SUCCESS ||
            ebur128_change_parameters(state_, channels_, sample_rate_) != EBUR128_SUCCESS)
            throw std::bad_alloc();
    }
    segment_ = segment;
}

// libebur128 takes 16-bit samples as fractions of 2^15 and 32-bit ones as
// fractions of 2^31, dividing in double precision: a sample of the stream's
// width moved to the top bits of either gives exactly the value it has as a
// fraction of full scale, so one pass tracks the peak and hands the library
// its own integer type, with no float conversion of ours. A piece with a
// value that does not fit the width (only a damaged or forged stream has
// one) goes as doubles, the same fractions without the shift.
void Loudness::Lane::measure(const std::int32_t *samples, std::size_t sample_frames) {
    const unsigned shift = 32 - bits_;
    const std::uint32_t full = std::uint32_t{1} << (bits_ - 1);
    while (sample_frames) {
        const std::size_t frames = sample_frames < piece_frames ? sample_frames : piece_frames;
        const std::size_t count = frames * channels_;
        std::int32_t *out = unpacked_.data();
        std::uint32_t peak = 0, outside = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t v = samples[i];
            const std::uint32_t magnitude = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
            peak = magnitude > peak ? magnitude : peak;
            outside |= v >= 0 ? static_cast<std::uint32_t>(v) & (0u - full) : 0u;  // v >= 2^(bits-1)
            out[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << shift);
        }
        int status;
        if (outside || peak > full) {
            std::vector<double> &wide = wide_;
            wide.resize(count);
            for (std::size_t i = 0; i < count; ++i) wide[i] = double(samples[i]) / scale_;
            status = ebur128_add_frames_double(state_, wide.data(), frames);
        } else {
            status = ebur128_add_frames_int(state_, out, frames);
        }
        if (status != EBUR128_SUCCESS) throw std::bad_alloc();
        peak_ = peak > peak_ ? peak : peak_;
        samples += count;
        sample_frames -= frames;
    }
}

void Loudness::Lane::measure_pcm(const std::uint8_t *pcm, std::size_t sample_frames) {
    while (sample_frames) {
        const std::size_t frames = sample_frames < piece_frames ? sample_frames : piece_frames;
        const std::size_t count = frames * channels_;
        if (bytes_ == 2) {
            // 16 bits: libebur128's own 16-bit entry; every value fits.
            std::int16_t *out = unpacked16_.data();
            std::uint32_t peak = peak_;
            for (std::size_t i = 0; i < count; ++i, pcm += 2) {
                const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[0] | pcm[1] << 8));
                const std::uint32_t magnitude = static_cast<std::uint32_t>(v < 0 ? -v : v);
                peak = magnitude > peak ? magnitude : peak;
                out[i] = v;
            }
            if (ebur128_add_frames_short(state_, out, frames) != EBUR128_SUCCESS) throw std::bad_alloc();
            peak_ = peak;
        } else {
            std::int32_t *staged = staged_.data();
            for (std::size_t i = 0; i < count; ++i, pcm += 3) {
                const std::uint32_t u = std::uint32_t{pcm[0]} | std::uint32_t{pcm[1]} << 8 | std::uint32_t{pcm[2]} << 16;
                staged[i] = static_cast<std::int32_t>(u << 8) >> 8;
            }
            measure(staged, frames);
        }
        sample_frames -= frames;
    }
}

Loudness::Loudness(unsigned channels, unsigned sample_rate, unsigned bits_per_sample) {
    for (unsigned i = 0; i < lanes; ++i)
        lanes_[i] = std::make_unique<Lane>(i, channels, sample_rate, bits_per_sample);
}

Loudness::~Loudness() = default;

void Loudness::add(const std::int32_t *samples, std::size_t sample_frames) {
    for (auto &lane : lanes_) {
        Lane &l = *lane;
        l.take(sample_frames, added_, [&](std::size_t offset, std::size_t count) {
            l.measure(samples + offset * l.channels(), count);
        });
    }
    added_ += sample_frames;
}

void Loudness::add_pcm(const std::uint8_t *pcm, std::size_t sample_frames) {
    for (unsigned i = 0; i < lanes; ++i) add_pcm_to_lane(i, pcm, sample_frames, added_);
    added_ += sample_frames;
}

void Loudness::add_pcm_to_lane(unsigned lane, const std::uint8_t *pcm, std::size_t sample_frames,
                               std::uint64_t position) {
    Lane &l = *lanes_[lane];
    l.take(sample_frames, position,
           [&](std::size_t offset, std::size_t count) { l.measure_pcm(pcm + offset * l.frame_bytes(), count); });
}

double Loudness::peak() const {
    std::uint32_t peak = 0;
    for (const auto &lane : lanes_) peak = std::max(peak, lane->peak());
    return lanes_[0]->fraction(peak);
}

std::vector<ebur128_state *> Loudness::states() const {
    std::vector<ebur128_state *> states;
    for (const auto &lane : lanes_) states.push_back(lane->state());
    return states;
}

LoudnessWorker::LoudnessWorker(unsigned channels, unsigned sample_rate, unsigned bits_per_sample)
    : loudness_(channels, sample_rate, bits_per_sample),
      frame_bytes_(std::size_t{channels} * ((bits_per_sample + 7) / 8)) {
    try {
        for (unsigned i = 0; i < Loudness::lanes; ++i) threads_.emplace_back(&LoudnessWorker::run, this, i);
    } catch (...) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        for (std::thread &t : threads_) t.join();
        throw;
    }
}

LoudnessWorker::~LoudnessWorker() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    for (std::thread &t : threads_) t.join();
}

std::uint8_t *LoudnessWorker::piece(std::size_t sample_frames) {
    constexpr std::size_t most_pending = 8;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return pending_.size() < most_pending || failure_; });
    if (filling_.empty() && !spare_.empty()) {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
    }
    lock.unlock();
    filling_.resize(std::max<std::size_t>(1, sample_frames * frame_bytes_));
    return filling_.data();
}

void LoudnessWorker::hand_over(std::size_t sample_frames) {
    if (!sample_frames) return;
    std::unique_lock<std::mutex> lock(mutex_);
    if (failure_) return;  // finish() rethrows it
    Piece piece;
    filling_.resize(sample_frames * frame_bytes_);
    piece.pcm = std::move(filling_);
    filling_.clear();
    piece.position = position_;
    piece.unread = Loudness::lanes;
    position_ += sample_frames;
    pending_.push_back(std::move(piece));
    lock.unlock();
    changed_.notify_all();
}

void LoudnessWorker::add_pcm(const std::uint8_t *pcm, std::size_t sample_frames) {
    std::copy(pcm, pcm + sample_frames * frame_bytes_, piece(sample_frames));
    hand_over(sample_frames);
}

const Loudness &LoudnessWorker::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return pending_.empty() || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    return loudness_;
}

// Each lane takes every piece in turn (measuring what is its own); the
// last lane through a piece gives its memory back for the next one.
void LoudnessWorker::run(unsigned lane) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return closing_ || next_[lane] < first_ + pending_.size(); });
        if (closing_) return;
        Piece &piece = pending_[static_cast<std::size_t>(next_[lane] - first_)];
        const bool failed_before = failure_ != nullptr;
        lock.unlock();
        std::exception_ptr failed;
        if (!failed_before) {
            try {
                loudness_.add_pcm_to_lane(lane, piece.pcm.data(), piece.pcm.size() / frame_bytes_, piece.position);
            } catch (...) {
                failed = std::current_exception();
            }
        }
        lock.lock();
        if (failed && !failure_) failure_ = failed;
        ++next_[lane];
        --piece.unread;
        while (!pending_.empty() && pending_.front().unread == 0) {
            spare_.push_back(std::move(pending_.front().pcm));
            pending_.pop_front();
            ++first_;
        }
        changed_.notify_all();
    }
}

double Loudness::loudness() const {
    std::vector<ebur128_state *> all = states();
    double out = 0;
    if (ebur128_loudness_global_multiple(all.data(), all.size(), &out) != EBUR128_SUCCESS)
        return -std::numeric_limits<double>::infinity();
    return out;
}

double album_loudness(const std::vector<const Loudness *> &tracks) {
    std::vector<ebur128_state *> states;
    for (const Loudness *t : tracks)
        for (ebur128_state *state : t->states()) states.push_back(state);
    double out = 0;
    if (states.empty() || ebur128_loudness_global_multiple(states.data(), states.size(), &out) != EBUR128_SUCCESS)
        return -std::numeric_limits<double>::infinity();
    return out;
}

std::string gain_text(double loudness) {
    if (!std::isfinite(loudness)) return "";
    char text[32];
    double gain = replay_gain_reference - loudness;
    if (std::fabs(gain) < 0.005) gain = 0;  // no "-0.00 dB"
    std::snprintf(text, sizeof text, "%+.2f dB", gain);
    return text;
}

std::string peak_text(double peak) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", peak);
    return text;
}

}  // namespace pelk
