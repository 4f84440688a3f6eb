// Single frames for containers: tta_frame_encode gives the very frames of a
// stream, tta_frame_decode gives their samples back and refuses a frame
// whose CRC fails before decoding any of it.
#include <gtest/gtest.h>

#include "writer_support.h"

using namespace writer_test;

namespace {

// Frees the codec at the end of the scope, also when an ASSERT leaves the test early.
struct codec_handle {
    tta_frame_codec *codec = nullptr;
    ~codec_handle() { tta_frame_codec_free(codec); }
};

std::uint32_t le32(const bytes &b, std::size_t at) {
    // The top byte is widened to unsigned first: shifted by 24 as an int, a value of 0x80 or more
    // would not fit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}

TEST(FrameCodec, FramesAreTheStreamsFramesAndDecodeBack) {
    struct frame_case {
        tta_format format;
        const char *password;
    };
    const frame_case cases[] = {
        {{1, 16, 8000, 20000}, ""},       {{2, 16, 8000, 20000}, "key"},
        {{2, 24, 8000, 20000}, ""},       {{6, 24, 8000, 9000}, "longer password"},
        {{4, 20, 11025, 13000}, ""},
    };
    for (const frame_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.format.channels) + " channels, " + std::to_string(c.format.bits_per_sample));
        const std::string password = c.password;
        const bytes pcm = make_pcm(c.format);
        const bytes stream = reference_stream(c.format, pcm, password);
        // 8000 * 256 / 245 gives 8359, rounded down. The count below is rounded up, so 20000
        // samples make 3 frames, the last with 3282.
        const std::uint32_t frame_length = c.format.sample_rate * 256 / 245;
        const std::uint32_t frames = (c.format.sample_count + frame_length - 1) / frame_length;
        const std::size_t fb = frame_bytes_of(c.format);
        codec_handle h;
        ASSERT_EQ(tta_frame_codec_create(&h.codec, &c.format, password.data(), password.size()), TTA_OK);
        // The frames follow a 22-byte header and a table of one 4-byte size per frame plus 4 more
        // bytes: for 3 frames the first starts at 22 + 16 = 38.
        std::size_t offset = 22 + 4 * (std::size_t{frames} + 1);
        for (std::uint32_t k = 0; k < frames; ++k) {
            const std::uint32_t n = std::min(frame_length, c.format.sample_count - k * frame_length);
            const std::uint8_t *in = pcm.data() + std::size_t{k} * frame_length * fb;
            bytes frame(tta_frame_bound(&c.format, n));
            std::size_t size = 0;
            ASSERT_EQ(tta_frame_encode(h.codec, in, n, frame.data(), frame.size(), &size), TTA_OK);
            // The table entry must agree before the bytes are compared, since size also moves
            // offset on to the next frame.
            ASSERT_EQ(size, le32(stream, 22 + 4 * std::size_t{k}));
            EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + size, stream.begin() + offset));
            offset += size;

            bytes out(n * fb);
            // The same handle encodes and decodes in turn, so neither call may leave state behind
            // that changes the next frame.
            ASSERT_EQ(tta_frame_decode(h.codec, frame.data(), size, n, out.data(), out.size()), TTA_OK);
            EXPECT_TRUE(std::equal(out.begin(), out.end(), in));
        }
    }
}

TEST(FrameCodec, DamageAndShortBuffersAreRefused) {
    const tta_format f{2, 16, 8000, 5000};
    const bytes pcm = make_pcm(f);
    codec_handle h;
    ASSERT_EQ(tta_frame_codec_create(&h.codec, &f, nullptr, 0), TTA_OK);
    bytes frame(tta_frame_bound(&f, 5000));
    std::size_t size = 0;
    ASSERT_EQ(tta_frame_encode(h.codec, pcm.data(), 5000, frame.data(), frame.size(), &size), TTA_OK);
    // Trims the buffer from the bound to the real frame, so that frame.size() is the exact length
    // from here on.
    frame.resize(size);

    // Too small for the frame: the size it needs, and nothing written.
    bytes small(size - 1, 0x5A);
    std::size_t needed = 0;
    EXPECT_EQ(tta_frame_encode(h.codec, pcm.data(), 5000, small.data(), small.size(), &needed), TTA_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(needed, size);
    EXPECT_EQ(small, bytes(size - 1, 0x5A));

    // The fill value shows whether a refused call touched the output. The size is exact, so one
    // byte less has to be refused.
    bytes out(pcm.size(), 0x5A);
    EXPECT_EQ(tta_frame_decode(h.codec, frame.data(), size, 5000, out.data(), out.size() - 1), TTA_E_BUFFER_TOO_SMALL);
    // A flipped bit anywhere, CRC included, and a cut frame: nothing decoded.
    for (std::size_t at : {std::size_t{0}, size / 2, size - 1}) {
        bytes bad = frame;
        bad[at] ^= 0x04;
        EXPECT_EQ(tta_frame_decode(h.codec, bad.data(), bad.size(), 5000, out.data(), out.size()), TTA_E_DAMAGED_FRAME);
        EXPECT_EQ(out, bytes(pcm.size(), 0x5A));
    }
    EXPECT_EQ(tta_frame_decode(h.codec, frame.data(), size - 9, 5000, out.data(), out.size()), TTA_E_DAMAGED_FRAME);
    // Three bytes cannot even hold a CRC, so the length has to be checked before one is read.
    EXPECT_EQ(tta_frame_decode(h.codec, frame.data(), 3, 5000, out.data(), out.size()), TTA_E_DAMAGED_FRAME);
    EXPECT_EQ(out, bytes(pcm.size(), 0x5A));

    // An intact frame asked for more samples than it holds: zeros, not guesses.
    bytes more(pcm.size() * 4, 0x5A);
    EXPECT_EQ(tta_frame_decode(h.codec, frame.data(), size, 20000, more.data(), more.size()), TTA_E_DAMAGED_FRAME);
    // Unlike the refusals above, which leave the output alone, this one clears the whole buffer,
    // so the 5000 real samples are not handed out either.
    EXPECT_EQ(more, bytes(more.size(), 0));

    EXPECT_EQ(tta_frame_encode(h.codec, pcm.data(), 0, frame.data(), frame.size(), &size), TTA_E_INVALID_ARGUMENT);
    EXPECT_EQ(tta_frame_decode(h.codec, frame.data(), size, 0, out.data(), out.size()), TTA_E_INVALID_ARGUMENT);
    const tta_format bad_format{7, 16, 8000, 0};
    tta_frame_codec *none = nullptr;
    EXPECT_EQ(tta_frame_codec_create(&none, &bad_format, nullptr, 0), TTA_E_FORMAT);
    EXPECT_EQ(none, nullptr);
    // The bound has no status to return, so 0 stands for a format that is not accepted.
    EXPECT_EQ(tta_frame_bound(&bad_format, 10), 0u);
}

// The length is rate * 256 / 245, rounded down: 244 gives 62464 / 245 = 254. The last rate, 2^24 -
// 1, is the largest whose product with 256 still fits in 32 bits.
TEST(FrameCodec, FrameLengthOfARate) {
    const struct {
        std::uint32_t rate, length;
    } cases[] = {{44100, 46080}, {48000, 50155}, {192000, 200620}, {1, 1}, {244, 254}, {0, 0}, {16777215, 17530477}};
    for (const auto &c : cases) EXPECT_EQ(tta_frame_length(c.rate), c.length) << c.rate;
}

// Widths from 16 to 24 bits round up to whole bytes, so 17 needs 3. The values just outside, 15
// and 25, give 0, as do 0 and 32.
TEST(FrameCodec, SampleBytesOfBits) {
    const struct {
        std::uint32_t bits, bytes;
    } cases[] = {{16, 2}, {17, 3}, {24, 3}, {15, 0}, {25, 0}, {0, 0}, {32, 0}};
    for (const auto &c : cases) EXPECT_EQ(tta_sample_bytes(c.bits), c.bytes) << c.bits;
}

TEST(FrameCodec, BoundHoldsFullScaleNoise) {
    for (std::uint32_t bits : {16u, 24u}) {
        // 46080 samples are one full frame at 44100 Hz: 184320 bytes of PCM at 16 bits and 276480
        // at 24.
        const tta_format f{2, bits, 44100, 46080};
        const std::uint32_t sb = sample_bytes_of(f);
        bytes pcm(std::size_t{f.sample_count} * frame_bytes_of(f));
        std::uint32_t state = 99;
        // Each byte is taken from bits 16 to 23 of a new state, as the low bits of such a
        // generator repeat after short periods.
        for (std::size_t i = 0; i < pcm.size(); i += sb)
            for (std::uint32_t b = 0; b < sb; ++b) pcm[i + b] = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 16);
        codec_handle h;
        ASSERT_EQ(tta_frame_codec_create(&h.codec, &f, nullptr, 0), TTA_OK);
        bytes frame(tta_frame_bound(&f, f.sample_count));
        std::size_t size = 0;
        EXPECT_EQ(tta_frame_encode(h.codec, pcm.data(), f.sample_count, frame.data(), frame.size(), &size), TTA_OK);
        // Proves that the input really is the hard case: a buffer as large as the PCM would have
        // been too small, so the bound has to exceed it.
        EXPECT_GT(size, pcm.size());  // noise does not compress
    }
}

}  // namespace
