// Loudness through libebur128; samples go to it as integers in pieces.
#include "loudness.h"

#include <ebur128.h>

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

Loudness::Loudness(unsigned channels, unsigned sample_rate, unsigned bits_per_sample)
    : state_(ebur128_init(channels, sample_rate, EBUR128_MODE_I)),
      channels_(channels),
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
    unpacked_.resize(piece_frames * channels);
    if (bytes_ == 2)
        unpacked16_.resize(piece_frames * channels);
    else
        staged_.resize(piece_frames * channels);
}

Loudness::~Loudness() { ebur128_destroy(&state_); }

// libebur128 takes 16-bit samples as fractions of 2^15 and 32-bit ones as
// fractions of 2^31, dividing in double precision: a sample of the stream's
// width moved to the top bits of either gives exactly the value it has as a
// fraction of full scale, so one pass tracks the peak and hands the library
// its own integer type, with no float conversion of ours. A piece with a
// value that does not fit the width (only a damaged or forged stream has
// one) goes as doubles, the same fractions without the shift.
void Loudness::add(const std::int32_t *samples, std::size_t sample_frames) {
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

void Loudness::add_pcm(const std::uint8_t *pcm, std::size_t sample_frames) {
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
            add(staged, frames);
        }
        sample_frames -= frames;
    }
}

LoudnessWorker::LoudnessWorker(unsigned channels, unsigned sample_rate, unsigned bits_per_sample)
    : loudness_(channels, sample_rate, bits_per_sample),
      frame_bytes_(std::size_t{channels} * ((bits_per_sample + 7) / 8)),
      thread_(&LoudnessWorker::run, this) {}

LoudnessWorker::~LoudnessWorker() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        pending_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

void LoudnessWorker::add_pcm(const std::uint8_t *pcm, std::size_t sample_frames) {
    constexpr std::size_t most_pending = 4;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return pending_.size() < most_pending || failure_; });
    if (failure_) return;  // finish() rethrows it
    std::vector<std::uint8_t> piece;
    if (!spare_.empty()) {
        piece = std::move(spare_.back());
        spare_.pop_back();
    }
    piece.assign(pcm, pcm + sample_frames * frame_bytes_);
    pending_.push_back(std::move(piece));
    lock.unlock();
    changed_.notify_all();
}

const Loudness &LoudnessWorker::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return (pending_.empty() && !busy_) || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    return loudness_;
}

void LoudnessWorker::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || !pending_.empty(); });
        if (closing_) return;
        std::vector<std::uint8_t> piece = std::move(pending_.front());
        pending_.pop_front();
        busy_ = true;
        lock.unlock();
        std::exception_ptr failed;
        try {
            loudness_.add_pcm(piece.data(), piece.size() / frame_bytes_);
        } catch (...) {
            failed = std::current_exception();
        }
        lock.lock();
        busy_ = false;
        if (failed) failure_ = failed;
        spare_.push_back(std::move(piece));
        changed_.notify_all();
    }
}

double Loudness::loudness() const {
    double out = 0;
    if (ebur128_loudness_global(state_, &out) != EBUR128_SUCCESS) return -std::numeric_limits<double>::infinity();
    return out;
}

double album_loudness(const std::vector<const Loudness *> &tracks) {
    std::vector<ebur128_state *> states;
    for (const Loudness *t : tracks) states.push_back(t->state());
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
