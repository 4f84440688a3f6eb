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

// The measure is taken in segments of 10 s, alternating between two lanes,
// each a libebur128 state that starts afresh at each of its segments, so
// that the lanes can run on threads of their own. A segment takes in the
// first 300 ms of the next one: its last gating block (400 ms, every
// 100 ms) ends there and the next segment's first one starts 300 ms before
// it, so the blocks are those of one pass over the whole. What differs is
// only the filters starting from rest at each segment: on music well below
// 0.000001 LU. The layout depends on the sample rate alone: every path (encoding, pelk
// gain, --split, pipes) measures the same audio alike.
class Loudness {
public:
    // A mono stream counts as the same signal on two loudspeakers (dual
    // mono), as it is played; of six channels the fourth (LFE) is left out.
    Loudness(unsigned channels, unsigned sample_rate, unsigned bits_per_sample);
    ~Loudness();
    Loudness(const Loudness &) = delete;
    Loudness &operator=(const Loudness &) = delete;

    // Interleaved samples as 32-bit integers of the stream's width, in order.
    void add(const std::int32_t *samples, std::size_t sample_frames);
    // Packed little-endian PCM of the stream's width (2 or 3 bytes a sample).
    void add_pcm(const std::uint8_t *pcm, std::size_t sample_frames);

    static constexpr unsigned lanes = 2;
    // What lane measures of the sample frames [position, position + count),
    // given as packed PCM; each lane takes every piece in order, lanes may
    // run at once. (add_pcm is this for every lane.)
    void add_pcm_to_lane(unsigned lane, const std::uint8_t *pcm, std::size_t sample_frames, std::uint64_t position);

    // Integrated loudness in LUFS; -infinity when every block is below the
    // absolute gate (silence).
    double loudness() const;
    // The largest sample magnitude, 1.0 being full scale (2^(bits-1)).
    double peak() const;
    // The states whose gating blocks together make the measure (albums).
    std::vector<ebur128_state *> states() const;

private:
    class Lane;
    std::unique_ptr<Lane> lanes_[lanes];
    std::uint64_t added_ = 0;  // sample frames given to add and add_pcm
};

// A Loudness fed on threads of its own, one a lane, so that measuring runs
// beside the work that hands it the samples (libebur128's filters cost
// about what encoding a sample costs on one core). Holds a few pieces.
class LoudnessWorker {
public:
    LoudnessWorker(unsigned channels, unsigned sample_rate, unsigned bits_per_sample);
    ~LoudnessWorker();
    LoudnessWorker(const LoudnessWorker &) = delete;
    LoudnessWorker &operator=(const LoudnessWorker &) = delete;

    // Room for the next piece of packed PCM (as for Loudness::add_pcm), of
    // up to sample_frames: the caller reads into it, then hands it over.
    // Waits while the slower lane is a few pieces behind.
    std::uint8_t *piece(std::size_t sample_frames);
    // The piece of piece() holds sample_frames; the lanes measure it from
    // now on, so the caller only reads it after this (the lanes only read).
    void hand_over(std::size_t sample_frames);
    // Copies pcm into a piece and hands it over.
    void add_pcm(const std::uint8_t *pcm, std::size_t sample_frames);
    // Waits for the samples handed over; rethrows what the measuring threw.
    const Loudness &finish();

private:
    struct Piece {
        std::vector<std::uint8_t> pcm;
        std::uint64_t position = 0;
        unsigned unread = 0;  // lanes that have not measured it yet
    };
    void run(unsigned lane);

    Loudness loudness_;
    std::size_t frame_bytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> pending_;
    std::uint64_t first_ = 0;            // the number of pending_.front()
    std::uint64_t next_[Loudness::lanes] = {};  // the piece each lane takes next
    std::uint64_t position_ = 0;
    std::vector<std::vector<std::uint8_t>> spare_;
    std::vector<std::uint8_t> filling_;  // the piece the caller reads into
    bool closing_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

// The loudness of several tracks taken as one programme (an album).
double album_loudness(const std::vector<const Loudness *> &tracks);

// "+2.00 dB": the gain that brings loudness to the reference; "" for silence.
std::string gain_text(double loudness);
// "0.912345".
std::string peak_text(double peak);

}  // namespace pelk

#endif  // PELK_LOUDNESS_H
