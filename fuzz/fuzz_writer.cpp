// Target: the C interface's stream writer over fuzzed parameters, password,
// thread count, call sizes and PCM, with verification on. What it accepts
// must be the bytes of tta_encoder, decode back to its input through the
// codec's decoder and frame by frame through tta_frame_decode; what it
// refuses must be refused with the right code.
//
// Input: channels (1), bits (1), sample rate (4), flags (1), three call
// sizes in sample frames (1 each), then PCM.
//   flags bit 0: a password (8 bytes of the PCM area's end); bit 1: samples
//   as 32-bit integers; bit 2: declare one sample frame more than given;
//   bits 4-5: threads - 1.
#include <tta/tta.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"

namespace {

// Write position and size are separate, so a write after a seek back overwrites bytes in place,
// and only a write past the end grows the buffer. Going beyond 32 MiB reports failure with -1.
struct sink {
    fuzz::bytes data;
    std::size_t offset = 0;
    static int write(void *user, const void *d, size_t n) {
        auto &s = *static_cast<sink *>(user);
        if (s.offset + n > (std::size_t{32} << 20)) return -1;
        if (s.data.size() < s.offset + n) s.data.resize(s.offset + n);
        std::memcpy(s.data.data() + s.offset, d, n);
        s.offset += n;
        return 0;
    }
    static int seek(void *user, uint64_t offset) {
        static_cast<sink *>(user)->offset = static_cast<std::size_t>(offset);
        return 0;
    }
};

// Reads four bytes, lowest first, without a bounds check, so the caller must ensure that at + 4
// lies within the buffer. The top byte is widened before its shift to keep bit 31 out of signed
// arithmetic.
std::uint32_t le32(const fuzz::bytes &b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::cursor in{data, size};
    tta_format format{};
    format.channels = in.u8();
    format.bits_per_sample = in.u8();
    format.sample_rate = in.u32();
    const std::uint8_t flags = in.u8();
    std::uint32_t calls[3];
    // Adding 1 gives 1 to 256 sample frames per call; a size of 0 would keep the write loop from
    // advancing.
    for (std::uint32_t &c : calls) c = in.u8() + 1u;
    const unsigned threads = ((flags >> 4) & 3u) + 1;

    fuzz::bytes pcm(in.rest(), in.rest() + in.left());
    fuzz::bytes password;
    // With fewer than 8 bytes left the flag is ignored, and the empty password then selects the
    // unkeyed path everywhere below.
    if ((flags & 1u) && pcm.size() >= 8) {
        password.assign(pcm.end() - 8, pcm.end());
        pcm.resize(pcm.size() - 8);
    }
    // The last condition demands a nonzero codec frame length, because the frame count below
    // divides by it; a rate of 0 fails here.
    const bool valid = format.channels >= 1 && format.channels <= 6 && format.bits_per_sample >= 16 &&
                       format.bits_per_sample <= 24 && format.sample_rate * 256u / 245u != 0;
    const std::uint32_t sb = fuzz::sample_bytes_of(format.bits_per_sample & 0xFFu);
    // The fallback of 1 keeps the next division defined when, for example, channels is 0.
    const std::size_t frame_bytes = valid ? format.channels * sb : 1;
    const std::uint32_t frames = static_cast<std::uint32_t>(pcm.size() / frame_bytes);
    // Drops a trailing partial sample frame, since the final comparisons need exactly what was
    // written: 11 bytes of 16-bit stereo become 2 frames, 8 bytes.
    pcm.resize(std::size_t{frames} * frame_bytes);
    const bool short_input = (flags & 4u) != 0;
    format.sample_count = frames + (short_input ? 1u : 0u);

    sink out;
    tta_io io{};
    io.write = &sink::write;
    io.seek = &sink::seek;
    tta_writer *writer = nullptr;
    tta_status status = tta_writer_open(&writer, &io, &out, &format);
    // A refusal must also leave the writer null, so there is nothing to close on this path.
    if (!valid) {
        if (status != TTA_E_FORMAT || writer) fuzz::violated("a format out of range was not refused as such");
        return 0;
    }
    if (status != TTA_OK) fuzz::violated("a valid format was refused");
    if (!password.empty() && tta_writer_set_password(writer, password.data(), password.size()) != TTA_OK)
        fuzz::violated("the password was refused");
    if (tta_writer_set_threads(writer, threads) != TTA_OK || tta_writer_set_verify(writer, 1) != TTA_OK)
        fuzz::violated("a setting was refused");

    std::vector<std::int32_t> values;
    std::size_t at = 0;
    // Cycles through the three call sizes, the last call cut to what remains. With no sample
    // frames nothing is written and the writer goes straight to finishing.
    for (unsigned i = 0; status == TTA_OK && at < frames; ++i) {
        const std::size_t n = std::min<std::size_t>(frames - at, calls[i % 3]);
        if (flags & 2u) {
            values.resize(n * format.channels);
            const std::uint8_t *p = pcm.data() + at * frame_bytes;
            for (std::size_t v = 0; v < values.size(); ++v, p += sb) {
                const std::uint32_t u = p[0] | p[1] << 8 | (sb == 3 ? p[2] << 16 : 0);
                // Moves the sample's sign bit to bit 31 so that the shift back extends it: the
                // 16-bit bytes 00 80 give 0x8000, then 0x80000000, then -32768. For 17 to 24 bits
                // the shift is 8.
                const unsigned shift = 32 - 8 * sb;
                values[v] = static_cast<std::int32_t>(u << shift) >> shift;
            }
            status = tta_writer_write_s32(writer, values.data(), n);
        } else {
            status = tta_writer_write_pcm(writer, pcm.data() + at * frame_bytes, n);
        }
        at += n;
    }
    if (status != TTA_OK) fuzz::violated("writing valid samples failed");
    status = tta_writer_finish(writer);
    // Closed before the status is judged, so the short and the complete path both release it.
    tta_writer_close(writer);
    if (short_input) {
        if (status != TTA_E_SAMPLE_COUNT) fuzz::violated("a stream short of its sample count was finished");
        return 0;
    }
    if (status != TTA_OK) fuzz::violated("a complete stream could not be finished");

    // The same bytes as the encoder class, and the input back.
    TTA_info info{};
    info.stream_format = password.empty() ? 1 : 2;
    info.channels = format.channels;
    info.bits_per_sample = format.bits_per_sample;
    info.sample_rate = format.sample_rate;
    info.sample_count = format.sample_count;
    // Blocks of 333 sample frames differ from the writer's calls of at most 256, so equal bytes
    // also show that neither call splitting nor thread count affects the output.
    if (out.data != fuzz::encode(info, pcm, password.empty() ? nullptr : &password, 333))
        fuzz::violated("the writer's bytes differ from the encoder's");
    if (fuzz::decode(out.data, password.empty() ? nullptr : &password, 777) != pcm)
        fuzz::violated("the stream does not decode back to its input");

    // Frame by frame through the single-frame decoder.
    tta_frame_codec *codec = nullptr;
    if (tta_frame_codec_create(&codec, &format, password.data(), password.size()) != TTA_OK)
        fuzz::violated("no frame codec for a valid format");
    // Sample frames per codec frame: rate 490 gives 512, so 1100 sample frames make 3 codec
    // frames, the last holding 76.
    const std::uint32_t length = format.sample_rate * 256u / 245u;
    const std::uint32_t count = frames / length + (frames % length ? 1 : 0);
    // Frames start after the 22-byte header, one 4-byte size per frame and the table's 4-byte
    // checksum: 38 for 3 frames.
    std::size_t offset = 22 + 4 * (std::size_t{count} + 1);
    fuzz::bytes frame_pcm;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t n = std::min(length, frames - k * length);
        const std::uint32_t bytes = le32(out.data, 22 + 4 * std::size_t{k});
        // Must precede the decode call, which reads that many bytes from the offset.
        if (offset + bytes > out.data.size()) fuzz::violated("a frame runs past the stream");
        frame_pcm.resize(std::size_t{n} * frame_bytes);
        if (tta_frame_decode(codec, out.data.data() + offset, bytes, n, frame_pcm.data(), frame_pcm.size()) != TTA_OK ||
            std::memcmp(frame_pcm.data(), pcm.data() + std::size_t{k} * length * frame_bytes, frame_pcm.size()) != 0)
            fuzz::violated("a frame does not decode back through tta_frame_decode");
        // The table holds sizes, not positions, so each frame's start is the sum of those before
        // it.
        offset += bytes;
    }
    tta_frame_codec_free(codec);
    return 0;
}
