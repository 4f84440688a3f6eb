// Encoder then decoder, sample for sample, over a table of layouts, rates,
// signals and passwords.
#include <gtest/gtest.h>

#include "codec_test_support.h"
#include "golden_streams.h"
#include "kernels/kernels.h"

using namespace codec_test;

namespace {

// The name becomes part of the gtest name, so it must be unique and hold only letters, digits and
// underscores. sample_frames counts samples per channel, not single values.
struct trip_case {
    const char *name;
    std::uint32_t channels, bits, rate, sample_frames;
    waveform kind;
    password pw;
};

class RoundTrip : public ::testing::TestWithParam<trip_case> {};

TEST_P(RoundTrip, DecodesExactlyWhatWasEncoded) {
    const trip_case &c = GetParam();
    // Any set password, even an empty one, declares format 2; without one the stream is format 1.
    const TTA_info info = {c.pw.set ? 2u : 1u, c.channels, c.bits, c.rate, c.sample_frames};
    const std::uint32_t width = sample_bytes_of(info);
    const bytes pcm = pack_pcm(make_signal(c.kind, c.channels, c.bits, c.sample_frames), width);
    const bytes stream = encode_stream(info, pcm, c.pw, 1000);

    const std::uint32_t length = frame_length_of(info);
    // Rounds up, so a partial last frame counts: at 8000 Hz a frame holds 8359 sample frames,
    // hence 8359 give one frame, 8360 give two and 0 give none.
    const std::uint32_t frames = c.sample_frames / length + (c.sample_frames % length ? 1 : 0);
    EXPECT_EQ(frame_sizes_of(stream).size(), frames);

    TTA_info read{};
    const bytes decoded = decode_stream(stream, &read, c.pw, 777);
    EXPECT_EQ(std::memcmp(&read, &info, sizeof info), 0);
    // A wrong size ends the test here, before the contents are compared.
    ASSERT_EQ(decoded.size(), pcm.size());
    EXPECT_TRUE(decoded == pcm);
}

const password none{};

// The rows meet the frame limits at 8000 Hz from both sides (8359 and 8360), the empty stream, and
// depths of 17 and 20 bits, which are stored in three bytes. The password with bytes 0xFF and 0x80
// is built with an explicit length of 4.
INSTANTIATE_TEST_SUITE_P(
    Table, RoundTrip,
    ::testing::Values(
        trip_case{"silence_mono_16_8000", 1, 16, 8000, 3000, waveform::silence, none},
        trip_case{"square_stereo_16_44100", 2, 16, 44100, 5000, waveform::square, none},
        trip_case{"square_6ch_24_8000", 6, 24, 8000, 1500, waveform::square, none},
        trip_case{"noise_stereo_24_8000_two_frames", 2, 24, 8000, 8359 + 100, waveform::noise, none},
        trip_case{"noise_6ch_16_8000", 6, 16, 8000, 2000, waveform::noise, none},
        trip_case{"noise_mono_17_96000", 1, 17, 96000, 3000, waveform::noise, none},
        trip_case{"sine_3ch_20_44100", 3, 20, 44100, 4000, waveform::sine, none},
        trip_case{"steps_stereo_24_192000", 2, 24, 192000, 3000, waveform::extreme_steps, none},
        trip_case{"steps_mono_16_8000", 1, 16, 8000, 3000, waveform::extreme_steps, none},
        trip_case{"steps_3ch_17_8000", 3, 17, 8000, 2000, waveform::extreme_steps, none},
        trip_case{"one_frame_mono_16_8000", 1, 16, 8000, 8359, waveform::noise, none},
        trip_case{"one_frame_plus_one_stereo_20_8000", 2, 20, 8000, 8360, waveform::sine, none},
        trip_case{"empty_3ch_17_44100", 3, 17, 44100, 0, waveform::noise, none},
        trip_case{"keyed_noise_stereo_16_8000", 2, 16, 8000, 3000, waveform::noise, password{true, "secret"}},
        trip_case{"keyed_sine_6ch_24_8000", 6, 24, 8000, 1200, waveform::sine, password{true, std::string("\xff\x80 k", 4)}},
        trip_case{"keyed_steps_mono_20_8000", 1, 20, 8000, 2000, waveform::extreme_steps, password{true, "123456789"}},
        trip_case{"empty_password_mono_16_44100", 1, 16, 44100, 2000, waveform::sine, password{true, ""}}),
    [](const ::testing::TestParamInfo<trip_case> &info) { return std::string(info.param.name); });

// Longer streams, across many buffer refills, whose size and CRC-32 were
// worked out independently of the library from the format's definition.
struct digest_case {
    const char *name;
    TTA_info info;
    const char *password;  // nullptr: none
    std::vector<std::int32_t> samples;
    // Size and CRC-32 cover the whole stream, header and seek table included.
    std::size_t size;
    std::uint32_t crc;
};

// A linear congruential generator modulo 2^32; the seed itself is not emitted. The signed shift
// keeps the top bits of each state, so values span the full signed range of the depth. With seed
// 12345 the first state is 87628868, and 16 bits give the sample 1337. bits must be 1 to 32 to
// keep the shift valid.
std::vector<std::int32_t> lcg_samples(std::uint32_t channels, std::uint32_t bits, std::uint32_t frames, std::uint32_t x) {
    std::vector<std::int32_t> out;
    for (std::uint32_t i = 0; i < frames * channels; ++i) {
        x = x * 1664525u + 1013904223u;
        out.push_back(static_cast<std::int32_t>(x) >> (32 - bits));
    }
    return out;
}

// Channel c climbs by (c + 1) * 7919 per sample frame and falls back on passing 2^24, then is
// centred on zero to fill the signed 24-bit range. Channel 0 first falls at i = 2119 and channel 5
// at i = 354, so 2500 sample frames make every one of six channels jump at least once.
std::vector<std::int32_t> saw_samples(std::uint32_t channels, std::uint32_t frames) {
    std::vector<std::int32_t> out;
    for (std::uint32_t i = 0; i < frames; ++i)
        for (std::uint32_t c = 0; c < channels; ++c)
            out.push_back(static_cast<std::int32_t>((i * (c + 1) * 7919u) % (1u << 24)) - (1 << 23));
    return out;
}

class Digest : public ::testing::TestWithParam<digest_case> {};

TEST_P(Digest, EncoderWritesTheWorkedStreamAndDecoderReadsItBack) {
    const digest_case &c = GetParam();
    // The null check comes first because a std::string must not be built from a null pointer.
    const password pw = c.password ? password{true, c.password} : password{};
    const bytes pcm = pack_pcm(c.samples, sample_bytes_of(c.info));
    const bytes stream = encode_stream(c.info, pcm, pw, 333);
    EXPECT_EQ(stream.size(), c.size);
    // The digest ties the encoder to fixed bytes, which a round trip alone cannot do: matching
    // errors in encoder and decoder would cancel out there.
    EXPECT_EQ(tta::crc32_of(stream.data(), stream.size()), c.crc);
    TTA_info read{};
    EXPECT_TRUE(decode_stream(stream, &read, pw, 500) == pcm);
}

// At 1000 Hz a frame holds 1044 sample frames, so both streams have three frames, the last with
// 912 and 412. Both are larger than their PCM data, which takes 12000 and 45000 bytes.
INSTANTIATE_TEST_SUITE_P(
    Streams, Digest,
    ::testing::Values(digest_case{"noise_stereo_16", {1, 2, 16, 1000, 3000}, nullptr, lcg_samples(2, 16, 3000, 12345),
                                  12651, 0x983b52f4u},
                      digest_case{"keyed_saw_6ch_24", {2, 6, 24, 1000, 2500}, "k3y", saw_samples(6, 2500), 275942,
                                  0xcecd90b6u}),
    [](const ::testing::TestParamInfo<digest_case> &info) { return std::string(info.param.name); });

// Every instruction set's kernels write and read the same worked streams.
TEST(KernelSets, EachWritesAndReadsTheWorkedStreams) {
    // The kernel choice outlives this test, so the best set is noted here and selected again at
    // the end. The loop uses EXPECT and not ASSERT, since a fatal failure would return before
    // that.
    const tta::kernel_isa best = tta::best_kernel_isa();
    int tried = 0;
    for (tta::kernel_isa isa : {tta::kernel_isa::portable, tta::kernel_isa::sse41, tta::kernel_isa::avx2,
                                tta::kernel_isa::neon}) {
        // A set that cannot be selected is skipped and not counted.
        if (!tta::use_kernel_isa(isa)) continue;
        ++tried;
        SCOPED_TRACE(static_cast<int>(isa));
        const bytes mono_pcm = pack_pcm(golden_mono_samples(), 2);
        EXPECT_EQ(encode_stream(golden_mono_info, mono_pcm), golden_mono_stream());
        TTA_info read{};
        EXPECT_EQ(decode_stream(golden_mono_stream(), &read), mono_pcm);
        const password pw{true, golden_stereo_password};
        const bytes stereo_pcm = pack_pcm(golden_stereo_samples(), 3);
        EXPECT_EQ(encode_stream(golden_stereo_info, stereo_pcm, pw), golden_stereo_keyed_stream());
        EXPECT_EQ(decode_stream(golden_stereo_keyed_stream(), &read, pw), stereo_pcm);
        const TTA_info info = {2, 6, 24, 1000, 2500};
        const bytes saw = pack_pcm(saw_samples(6, 2500), 3);
        const bytes stream = encode_stream(info, saw, {true, "k3y"}, 333);
        EXPECT_EQ(stream.size(), 275942u);
        // The same size and CRC-32 as in the keyed_saw_6ch_24 row, now demanded of each set in
        // turn.
        EXPECT_EQ(tta::crc32_of(stream.data(), stream.size()), 0xcecd90b6u);
        EXPECT_TRUE(decode_stream(stream, &read, {true, "k3y"}, 500) == saw);
    }
    // Without this the test would pass even if no set could be selected and nothing was compared.
    EXPECT_GE(tried, 1);
    tta::use_kernel_isa(best);
}

// The key changes only the prediction, not how the bitstream reads: with a
// wrong password every frame still passes its CRC (with an unusable seek
// table a mismatch would end decoding early), but the samples differ.
TEST(RoundTripPassword, WrongPasswordDecodesOtherSamplesWithGoodCrcs) {
    const TTA_info info = {2, 2, 16, 8000, 20000};  // 3 frames
    const bytes pcm = pack_pcm(make_signal(waveform::sine, 2, 16, 20000), 2);
    bytes stream = encode_stream(info, pcm, {true, "right"});
    // Byte 22 is the first byte after the 22-byte header, so the change breaks the seek table's
    // CRC. The stream still opens, only without a usable table.
    stream[22] ^= 0x01;  // no resynchronisation to hide a bad frame

    for (const char *guess : {"wrong", "Right", ""}) {
        SCOPED_TRACE(guess);
        TTA_info read{};
        const bytes decoded = decode_stream(stream, &read, {true, guess}, 4096);
        // Full length shows that decoding got through all three frames (8359 + 8359 + 3282), so
        // the wrong key caused no CRC mismatch.
        ASSERT_EQ(decoded.size(), pcm.size());
        EXPECT_FALSE(decoded == pcm);
    }
    TTA_info read{};
    // The right password restores the samples despite the damaged table, so the differences above
    // come from the key alone.
    EXPECT_TRUE(decode_stream(stream, &read, {true, "right"}, 4096) == pcm);
}

// A password on a stream declared without one still changes the prediction.
TEST(RoundTripPassword, KeyAppliesWhateverTheDeclaredFormat) {
    const TTA_info info = {1, 1, 16, 8000, 1000};
    const bytes pcm = pack_pcm(make_signal(waveform::sine, 1, 16, 1000), 2);
    const bytes stream = encode_stream(info, pcm, {true, "k"});
    // Byte 4 is the low byte of the format field, right after the four-byte signature: the
    // password leaves the declared format at 1.
    EXPECT_EQ(stream[4], 1);
    TTA_info read{};
    EXPECT_TRUE(decode_stream(stream, &read, {true, "k"}) == pcm);
    // Format 1 opens without a password, so the missing key raises no error and shows only in the
    // samples.
    EXPECT_FALSE(decode_stream(stream, &read) == pcm);
}

}  // namespace
