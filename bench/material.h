// Synthetic but music-like PCM for the benchmarks and bench/compare: a few
// bars of plucked chords over a bass line, with drums, a quiet noise floor
// and a little stereo spread, so the residuals look like those of a real
// recording (not silence, not white noise).
#ifndef PELK_BENCH_MATERIAL_H
#define PELK_BENCH_MATERIAL_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pelk_bench {

class noise_source {
public:
    explicit noise_source(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    // Uniform in [-1, 1).
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<double>(state_ >> 11) / 4503599627370496.0 - 1.0;
    }

private:
    std::uint64_t state_;
};

// Interleaved samples of `channels` channels at `bits` bits (16..24).
inline std::vector<std::int32_t> make_music(unsigned channels, unsigned bits, unsigned rate, double seconds,
                                            std::uint64_t seed = 1) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<double> mix(frames * channels, 0.0);
    const double pi = 3.14159265358979323846;
    noise_source rng(seed);

    // Chords of plucked notes, a new chord every half second. A note's
    // waveform depends only on its pitch and voice, so each is computed once
    // and added wherever it sounds (the same values, far fewer sines).
    static const double progression[4][3] = {
        {261.63, 329.63, 392.00}, {220.00, 261.63, 329.63}, {174.61, 220.00, 261.63}, {196.00, 246.94, 293.66}};
    const auto beat = static_cast<std::size_t>(rate / 2);
    const auto note_len = static_cast<std::size_t>(rate * 1.2);
    struct note {
        double f;
        bool bass;
        std::vector<double> wave;
    };
    std::vector<note> notes;
    auto wave_of = [&](double f, bool bass) -> const std::vector<double> & {
        for (const note &n : notes)
            if (n.f == f && n.bass == bass) return n.wave;
        const double amp = bass ? 0.25 : 0.12;
        const double decay = bass ? 1.5 : 3.0;
        std::vector<double> wave(note_len);
        for (std::size_t i = 0; i < note_len; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double env = std::exp(-decay * t) * std::min(1.0, t * 400);
            double s = 0;
            for (int h = 1; h <= 6; ++h) s += std::sin(2 * pi * f * h * t * (1 + 0.0007 * h)) / (h * h);
            wave[i] = s * (amp * env);
        }
        notes.push_back({f, bass, std::move(wave)});
        return notes.back().wave;
    };
    const auto kick_len = static_cast<std::size_t>(rate * 0.25);
    std::vector<double> kick_wave(kick_len);
    for (std::size_t i = 0; i < kick_len; ++i) {
        const double t = static_cast<double>(i) / rate;
        kick_wave[i] = 0.35 * std::sin(2 * pi * (50 + 80 * std::exp(-30 * t)) * t) * std::exp(-12 * t);
    }
    for (std::size_t start = 0, n = 0; start < frames; start += beat, ++n) {
        const double *chord = progression[(n / 2) % 4];
        for (int v = 0; v < 4; ++v) {
            const double f = v < 3 ? chord[v] : chord[0] / 4;  // the fourth voice is the bass
            const std::vector<double> &wave = wave_of(f, v == 3);
            std::vector<double> pan(channels);
            for (unsigned c = 0; c < channels; ++c) pan[c] = 0.5 + 0.35 * std::sin(v * 1.7 + c * 2.1);
            const std::size_t len = std::min(frames - start, note_len);
            for (std::size_t i = 0; i < len; ++i)
                for (unsigned c = 0; c < channels; ++c) mix[(start + i) * channels + c] += wave[i] * pan[c];
        }
        // Kick on every beat, hi-hat of filtered noise on the off-beats.
        const std::size_t kick = std::min(frames - start, kick_len);
        for (std::size_t i = 0; i < kick; ++i)
            for (unsigned c = 0; c < channels; ++c) mix[(start + i) * channels + c] += kick_wave[i];
        const std::size_t off = start + beat / 2;
        double lp = 0;
        for (std::size_t i = 0; off + i < frames && i < rate / 10; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double white = rng.next();
            lp += 0.5 * (white - lp);
            const double s = 0.06 * (white - lp) * std::exp(-40 * t);
            for (unsigned c = 0; c < channels; ++c) mix[(off + i) * channels + c] += s * (c % 2 ? 0.8 : 1.0);
        }
    }

    // Noise floor (about -66 dBFS) and quantisation.
    const double full = static_cast<double>((1u << (bits - 1)) - 1);
    std::vector<std::int32_t> out(mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i) {
        double s = mix[i] + 0.0005 * rng.next();
        s = std::max(-1.0, std::min(1.0, s));
        out[i] = static_cast<std::int32_t>(std::lround(s * full));
    }
    return out;
}

// Little-endian PCM bytes of the samples: 2 bytes for 16 bits, 3 up to 24.
inline std::vector<std::uint8_t> to_pcm(const std::vector<std::int32_t> &samples, unsigned bits) {
    const unsigned width = (bits + 7) / 8;
    std::vector<std::uint8_t> pcm(samples.size() * width);
    for (std::size_t i = 0; i < samples.size(); ++i)
        for (unsigned b = 0; b < width; ++b)
            pcm[i * width + b] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(samples[i]) >> (8 * b));
    return pcm;
}

}  // namespace pelk_bench

#endif  // PELK_BENCH_MATERIAL_H
