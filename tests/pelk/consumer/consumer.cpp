// Encodes a tone to a TTA stream in memory with the installed library's
// classes and decodes it back with them and with the C interface's C++
// layer (whole, and from a sample in the second frame); prints "round trip
// ok" when every sample matches and a refused input carries its text.
#include <tta/codec.h>
#include <tta/tta.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "memory_stream.h"

// Builds 50000 mono 16-bit samples, encodes them into a Memory record, and reads that same record
// back through tta_decoder and then through tta::reader. Both results are compared with the PCM
// bytes, and the first mismatch or unexpected exception ends the program with 1. Last, a buffer
// that is no stream must be refused with an exception.
int main() {
    const std::uint32_t samples = 50000;
    std::vector<std::uint8_t> pcm(samples * 2);
    for (std::uint32_t i = 0; i < samples; ++i) {
        // Samples are stored low byte first: i = 1 gives 599, or 0x0257, stored as 0x57, 0x02.
        const auto v = static_cast<std::int16_t>(12000 * std::sin(i * 0.05));
        pcm[2 * i] = static_cast<std::uint8_t>(v);
        pcm[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    Memory stream{{memory_read, memory_write, memory_seek}, {}, 0};
    try {
        tta::tta_encoder encoder(&stream.io);
        TTA_info info{1, 1, 16, 44100, samples};
        encoder.init_set_info(&info, 0);
        encoder.process_stream(pcm.data(), static_cast<std::uint32_t>(pcm.size()));
        encoder.finalize();

        // Encoder and decoder share one position, so it must go back to the start before the
        // header is read.
        stream.at = 0;
        tta::tta_decoder decoder(&stream.io);
        TTA_info got{};
        decoder.init_get_info(&got, 0);
        std::vector<std::uint8_t> out(pcm.size() + 4);
        // The decoder returns a count of samples, doubled here to advance in bytes; 0 ends the
        // loop.
        std::size_t done = 0;
        while (std::int32_t n = decoder.process_stream(out.data() + done, 4096 * 2)) done += std::size_t(n) * 2;
        if (done != pcm.size() || std::memcmp(out.data(), pcm.data(), pcm.size()) != 0) {
            std::puts("samples differ");
            return 1;
        }
    } catch (const tta::tta_exception &e) {
        std::printf("codec error %d\n", e.code());
        return 1;
    }
    try {
        tta::reader reader(stream.bytes.data(), stream.bytes.size());
        std::vector<std::uint8_t> back(pcm.size());
        std::size_t frames = 0;
        while (std::size_t n = reader.read_pcm(back.data() + frames * 2, back.size() - frames * 2)) frames += n;
        // At 44100 Hz a TTA frame holds 256 * 44100 / 245 = 46080 samples, so sample 49000 lies
        // 2920 samples into the second and last frame.
        const std::uint64_t from = samples - 1000;
        reader.seek(from);
        std::vector<std::uint8_t> tail(2000);
        const std::size_t got = reader.read_pcm(tail.data(), tail.size());
        // A short read after the seek is accepted, but not an empty one: comparing zero bytes
        // would always succeed.
        if (frames != samples || back != pcm || reader.info().frame_count != 2 || got == 0 ||
            std::memcmp(tail.data(), pcm.data() + from * 2, got * 2) != 0) {
            std::puts("the C interface's samples differ");
            return 1;
        }
    } catch (const tta::error &e) {
        std::printf("C interface: %s\n", e.what());
        return 1;
    }
    const std::uint8_t junk[32] = {'R', 'I', 'F', 'F'};
    try {
        tta::reader refused(junk, sizeof junk);
        std::puts("junk opened as a stream");
        return 1;
    } catch (const tta::error &e) {
        if (e.status() == TTA_OK || std::strcmp(e.what(), tta_strerror(e.status())) != 0) {
            std::puts("a refusal without its text");
            return 1;
        }
    }
    std::puts("round trip ok");
    return 0;
}
