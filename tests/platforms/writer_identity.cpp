// Writes streams made by the C interface's writer (one thread and three,
// verification on) into a folder, for compare_identity.sh to compare
// between the targets, and checks on this target that they are the bytes
// of tta::tta_encoder for the same input. The inputs come from integer
// arithmetic only, so every target starts from the same samples.
//
// Usage: pelk_writer_identity OUTPUT_FOLDER
#include <tta/codec.h>
#include <tta/tta.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/memory_io.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// format lists channels, bits, sample rate and sample count in that order. A null password means a
// plain stream.
struct Case {
    const char *name;
    tta_format format;
    const char *password;
};

// At 20 Hz a frame has 20 * 256 / 245 = 20 samples, so the last row makes 1500 tiny frames, the
// case that strains the sharing of work between threads.
const Case kCases[] = {
    {"writer_s16_mono_8000", {1, 16, 8000, 40000}, nullptr},
    {"writer_s16_stereo_44100", {2, 16, 44100, 100000}, nullptr},
    {"writer_s24_stereo_48000", {2, 24, 48000, 70000}, "identity"},
    {"writer_s20_6ch_22050", {6, 20, 22050, 30000}, nullptr},
    {"writer_s16_stereo_20hz", {2, 16, 20, 30000}, nullptr},  // many frames a batch
};

// Makes interleaved little-endian PCM from one random walk per channel. The seed comes from the
// channel count and the width, so the two 16-bit stereo rows begin with the same samples.
Bytes make_pcm(const tta_format &f) {
    const std::uint32_t sb = (f.bits_per_sample + 7) / 8;
    const std::int32_t top = (std::int32_t{1} << (f.bits_per_sample - 1)) - 1;
    Bytes out;
    std::uint32_t state = f.channels * 977u + f.bits_per_sample;
    // One position per channel; a row with more than six channels needs a larger array.
    std::int32_t walk[6] = {};
    for (std::uint32_t i = 0; i < f.sample_count; ++i)
        for (std::uint32_t c = 0; c < f.channels; ++c) {
            state = state * 1664525u + 1013904223u;
            // The top 12 bits of the state, 0 to 4095, become a step of -2048 to 2047.
            walk[c] += static_cast<std::int32_t>(state >> 20) - 2048;
            // Pulls the walk back once it passes half of full scale: for 16 bits the bound is
            // 16383, so 17000 becomes 8500. A single step cannot carry it from there past the
            // sample range.
            if (walk[c] > top / 2 || walk[c] < -top / 2) walk[c] /= 2;
            for (std::uint32_t b = 0; b < sb; ++b) out.push_back(static_cast<std::uint8_t>(walk[c] >> (8 * b)));
        }
    return out;
}

// Output in memory for the C interface, with a position of its own so that the writer can go back
// and overwrite. Both callbacks return 0 for success.
struct Sink {
    Bytes data;
    std::size_t at = 0;
    static int write(void *user, const void *p, size_t n) {
        auto &s = *static_cast<Sink *>(user);
        // Grows only when the write passes the end. Four bytes written at offset 22 of 1000
        // replace what is there and leave the size at 1000.
        if (s.data.size() < s.at + n) s.data.resize(s.at + n);
        std::memcpy(s.data.data() + s.at, p, n);
        s.at += n;
        return 0;
    }
    static int seek(void *user, uint64_t offset) {
        static_cast<Sink *>(user)->at = static_cast<std::size_t>(offset);
        return 0;
    }
};

// Runs the writer from open to close. Each step depends on st, so the first failure skips the rest
// and is the status returned. The options are set between opening and the first samples, and out
// receives whatever was written, even on failure.
tta_status write_stream(const Case &c, const Bytes &pcm, unsigned threads, Bytes &out) {
    Sink sink;
    tta_io io{};
    io.write = &Sink::write;
    io.seek = &Sink::seek;
    tta_writer *w = nullptr;
    tta_status st = tta_writer_open(&w, &io, &sink, &c.format);
    if (st == TTA_OK && c.password) st = tta_writer_set_password(w, c.password, std::strlen(c.password));
    if (st == TTA_OK) st = tta_writer_set_threads(w, threads);
    if (st == TTA_OK) st = tta_writer_set_verify(w, 1);
    const std::size_t frame = c.format.channels * ((c.format.bits_per_sample + 7) / 8);
    // at counts sample frames, not bytes. Steps of 4099 do not line up with codec frames: at 8000
    // Hz a frame has 8359 samples, so the third call crosses its end.
    for (std::size_t at = 0; st == TTA_OK && at < c.format.sample_count; at += 4099) {
        const std::size_t n = std::min<std::size_t>(4099, c.format.sample_count - at);
        st = tta_writer_write_pcm(w, pcm.data() + at * frame, n);
    }
    if (st == TTA_OK) st = tta_writer_finish(w);
    // Called on the failure path too, so that an opened writer is not leaked.
    tta_writer_close(w);
    out = std::move(sink.data);
    return st;
}

// The reference: the same PCM through the C++ encoder in a single call. Password and format number
// (2 with a key, 1 without) have to match what the writer was given, or the bytes differ.
Bytes encoder_stream(const Case &c, const Bytes &pcm) {
    test_support::memory_io sink;
    tta::tta_encoder encoder(sink.io());
    if (c.password) encoder.set_password(c.password, static_cast<std::uint32_t>(std::strlen(c.password)));
    TTA_info info{c.password ? 2u : 1u, c.format.channels, c.format.bits_per_sample, c.format.sample_rate,
                  c.format.sample_count};
    encoder.init_set_info(&info, 0);
    // process_stream gets a buffer it may write to, while pcm is const here.
    Bytes copy = pcm;
    encoder.process_stream(copy.data(), static_cast<std::uint32_t>(copy.size()));
    encoder.finalize();
    return std::move(sink.data);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "cannot create %s: %s\n", argv[1], ec.message().c_str());
        return 2;
    }
    int failures = 0;
    for (const Case &c : kCases) {
        const Bytes pcm = make_pcm(c.format);
        Bytes one, three;
        const tta_status a = write_stream(c, pcm, 1, one);
        const tta_status b = write_stream(c, pcm, 3, three);
        // Once ok is false the comparisons below are skipped, since partial streams would only add
        // misleading messages.
        bool ok = a == TTA_OK && b == TTA_OK;
        // Names the one-thread status first; the three-thread one appears only if the first run
        // succeeded.
        if (!ok) std::fprintf(stderr, "%s: %s\n", c.name, tta_strerror(a != TTA_OK ? a : b));
        if (ok && one != three) ok = false, std::fprintf(stderr, "%s: 1 and 3 threads differ\n", c.name);
        try {
            if (ok && one != encoder_stream(c, pcm))
                ok = false, std::fprintf(stderr, "%s: the writer's bytes are not the encoder's\n", c.name);
        } catch (const std::exception &e) {
            ok = false;
            std::fprintf(stderr, "%s: encoder: %s\n", c.name, e.what());
        }
        // Written even for a failed case, with whatever the one-thread run produced, so the
        // presence of a file does not mean that the case passed.
        std::ofstream out(folder / (std::string(c.name) + ".tta"), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(one.data()), static_cast<std::streamsize>(one.size()));
        if (!out) ok = false, std::fprintf(stderr, "%s: cannot write\n", c.name);
        std::printf("%-26s tta %8zu bytes\n", c.name, one.size());
        // Adds one per case, however many messages it printed.
        failures += ok ? 0 : 1;
    }
    if (failures) std::fprintf(stderr, "%d failure(s)\n", failures);
    return failures ? 1 : 0;
}
