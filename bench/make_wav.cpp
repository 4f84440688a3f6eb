// Writes the music-like benchmark material as a WAV file.
// Usage: pelk_make_wav OUT.wav [seconds=60] [channels=2] [bits=16] [rate=44100]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "material.h"

namespace {

// Builds a WAV header in a byte vector with little-endian helpers, then generates, converts and
// writes the audio chunk by chunk. The sizes in the header are computed from the frame count
// before any audio exists, so the loop must deliver exactly that many frames, and the program
// reports failure if it does not.
void put16(std::vector<std::uint8_t> &v, unsigned x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void put32(std::vector<std::uint8_t> &v, std::uint32_t x) {
    put16(v, x & 0xFFFFu);
    put16(v, x >> 16);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 6) {
        std::fprintf(stderr, "usage: %s OUT.wav [seconds] [channels] [bits] [rate]\n", argv[0]);
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 60.0;
    const unsigned channels = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 2;
    const unsigned bits = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 16;
    const unsigned rate = argc > 5 ? static_cast<unsigned>(std::atoi(argv[5])) : 44100;
    // Checked before the file is opened, so bad arguments leave an existing file alone. Text that
    // atoi cannot read becomes 0 and is refused, and a negative channel count turns into a huge
    // unsigned value above 6. The limit of 6 also keeps the index into masks in range.
    if (seconds <= 0 || channels < 1 || channels > 6 || (bits != 16 && bits != 24) || rate < 1000) {
        std::fprintf(stderr, "%s: unsupported parameters\n", argv[0]);
        return 2;
    }
    const unsigned width = bits / 8;
    // Generated a minute at a time, so long files need little memory.
    const double chunk = 60.0;
    std::FILE *f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const auto frames = static_cast<std::uint64_t>(seconds * rate);
    const std::uint64_t data_bytes = frames * channels * width;
    // The RIFF size field has 32 bits and also covers up to 60 header bytes, so the limit stays a
    // little below 4 GiB.
    if (data_bytes > 0xFFFFFF00ull) {
        std::fprintf(stderr, "%s: too long for a WAV file\n", argv[0]);
        return 2;
    }
    const bool extensible = channels > 2 || bits > 16;
    std::vector<std::uint8_t> h;
    const std::uint32_t fmt_size = extensible ? 40 : 16;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    // Counts everything after this field. A minute of 16-bit stereo at 44100 Hz has 10,584,000
    // data bytes, so the field holds 10,584,036.
    put32(h, static_cast<std::uint32_t>(4 + 8 + fmt_size + 8 + data_bytes));
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(h, fmt_size);
    put16(h, extensible ? 0xFFFEu : 1u);
    put16(h, channels);
    put32(h, rate);
    put32(h, rate * channels * width);
    put16(h, channels * width);
    put16(h, bits);
    if (extensible) {
        // Speaker masks indexed by channel count; each has as many bits set as there are channels,
        // as in 0x37 with five.
        static const unsigned masks[7] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F};
        // Size of the extension that follows: 2 bytes of valid bits, 4 of mask and 16 of GUID.
        put16(h, 22);
        put16(h, bits);
        put32(h, masks[channels]);
        // KSDATAFORMAT_SUBTYPE_PCM
        h.insert(h.end(), {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    }
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put32(h, static_cast<std::uint32_t>(data_bytes));
    bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size();

    std::uint64_t written = 0;
    // Each chunk has its own seed, so its noise differs. 150 seconds become chunks of 60, 60 and
    // 30.
    for (std::uint64_t seed = 1; ok && written < frames; ++seed) {
        const double part = std::min(chunk, static_cast<double>(frames - written) / rate);
        auto samples = pelk_bench::make_music(channels, bits, rate, part, seed);
        const std::uint64_t n = std::min<std::uint64_t>(samples.size() / channels, frames - written);
        samples.resize(static_cast<std::size_t>(n * channels));
        const auto pcm = pelk_bench::to_pcm(samples, bits);
        ok = std::fwrite(pcm.data(), 1, pcm.size(), f) == pcm.size();
        written += n;
        // Rounding can make a chunk come out with no frames; stopping here avoids an endless loop,
        // and the check below then reports the shortfall.
        if (n == 0) break;
    }
    // fclose comes first in the condition so that it runs in every case and its flush errors are
    // noticed.
    if (std::fclose(f) != 0 || !ok || written != frames) {
        std::fprintf(stderr, "%s: write failed\n", argv[1]);
        return 1;
    }
    return 0;
}
