// Loudness and peak for ReplayGain 2.0, measured with libebur128: the
// integrated loudness of ITU-R BS.1770 (gated, K-weighted), the largest
// sample magnitude, and the texts of the REPLAYGAIN_* fields.
#ifndef PELK_LOUDNESS_H
#define PELK_LOUDNESS_H

#include <ebur128.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>


namespace pelk {

// The loudness ReplayGain 2.0 brings every track to, in LUFS.
constexpr double replay_gain_reference = -18.0;

class Loudness {
public:
    // A mono stream counts as the same signal on two loudspeakers (dual
    // mono), as it is played; of six channels the fourth (LFE) is left out.
    Loudness(unsigned channels, unsigned sample_rate, unsigned bits_per_sample);
    ~Loudness();
    Loudness(const Loudness &) = delete;
    Loudness &operator=(const Loudness &) = delete;

    // Interleaved samples as 32-bit integers of the stream's width.
    void add(const std::int32_t *samples, std::size_t sample_frames);
    // Packed little-endian PCM of the stream's width (2 or 3 bytes a sample).
    void add_pcm(const std::uint8_t *pcm, std::size_t sample_frames);

    // Integrated loudness in LUFS; -infinity when every block is below the
    // absolute gate (silence).
    double loudness() const;
    // The largest sample magnitude, 1.0 being full scale (2^(bits-1)).
    double peak() const { return double(peak_) / scale_; }
    ebur128_state *state() const { return state_; }

private:
    ebur128_state *state_;
    unsigned channels_;
    unsigned bits_;
    unsigned bytes_;
    double scale_;
    std::uint32_t peak_ = 0;
    std::vector<std::int32_t> unpacked_;
    std::vector<std::int16_t> unpacked16_;
    std::vector<std::int32_t> staged_;  // 3-byte PCM unpacked
    std::vector<double> wide_;           // a piece with values beyond the width
};

// A Loudness fed on a thread of its own, so that measuring runs beside the
// work that hands it the samples (libebur128's filters cost about half of
// what encoding a sample costs on one core). Holds at most a few pieces.
class LoudnessWorker {
public:
    LoudnessWorker(unsigned channels, unsigned sample_rate, unsigned bits_per_sample);
    ~LoudnessWorker();
    LoudnessWorker(const LoudnessWorker &) = delete;
    LoudnessWorker &operator=(const LoudnessWorker &) = delete;

    // Packed PCM as for Loudness::add_pcm, copied; waits while the worker
    // is a few pieces behind.
    void add_pcm(const std::uint8_t *pcm, std::size_t sample_frames);
    // Waits for the samples handed over; rethrows what the measuring threw.
    const Loudness &finish();

private:
    void run();

    Loudness loudness_;
    std::size_t frame_bytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> pending_;
    std::vector<std::vector<std::uint8_t>> spare_;
    bool closing_ = false;
    bool busy_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

// The loudness of several tracks taken as one programme (an album).
double album_loudness(const std::vector<const Loudness *> &tracks);

// "+2.00 dB": the gain that brings loudness to the reference; "" for silence.
std::string gain_text(double loudness);
// "0.912345".
std::string peak_text(double peak);

}  // namespace pelk

#endif  // PELK_LOUDNESS_H
