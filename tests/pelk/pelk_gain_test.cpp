// pelk gain: ReplayGain 2.0 values checked against BS.1770 arithmetic on
// sines (at 48 kHz, the rate whose K-weighting coefficients BS.1770 gives)
// and against libebur128 itself on music-like audio; albums of the files
// given and by folder; frames unchanged; an album with a bad file left alone.
#include <gtest/gtest.h>

#include <ebur128.h>
#include <tta/tta.h>

#include <cmath>
#include <complex>
#include <cstring>

#include "pelk_test_util.h"

using namespace pelk_test;

namespace {

constexpr int rate = 48000;

// |H(f)|^2 of BS.1770's K-weighting at 48 kHz (shelf, then high-pass).
double k_weighting_power(double f) {
    const std::complex<double> z = std::polar(1.0, -2 * M_PI * f / rate);
    const auto biquad = [&z](const double b[3], const double a[3]) {
        return (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z);
    };
    const double b1[3] = {1.53512485958697, -2.69169618940638, 1.19839281085285};
    const double a1[3] = {1, -1.69065929318241, 0.73248077421585};
    const double b2[3] = {1, -2, 1};
    const double a2[3] = {1, -1.99004745483398, 0.99007225036621};
    return std::norm(biquad(b1, a1) * biquad(b2, a2));
}

// The loudness of blocks whose mean square (summed over the weighted
// channels) is power: -0.691 + 10 log10(power), in LUFS.
double lufs(double power) { return -0.691 + 10 * std::log10(power); }

// A steady sine's summed channel power: each channel A^2/2 through the filter.
double sine_power(double dbfs, int weighted_channels) {
    const double a = std::pow(10.0, dbfs / 20);
    return weighted_channels * a * a / 2 * k_weighting_power(997);
}

std::string gain_of(double loudness) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f dB", -18 - loudness);
    return text;
}

// A 997 Hz sine of 24 bits at dbfs peak in every channel.
Audio sine(int channels, double dbfs, double seconds) {
    Audio audio;
    audio.channels = channels;
    audio.rate = rate;
    const auto frames = static_cast<std::int64_t>(seconds * rate);
    const double a = std::pow(10.0, dbfs / 20) * 8388607;
    for (std::int64_t n = 0; n < frames; ++n) {
        const auto v = static_cast<std::int32_t>(std::lround(a * std::sin(2 * M_PI * 997 * double(n) / rate)));
        for (int c = 0; c < channels; ++c) audio.samples.push_back(v * 256);
    }
    return audio;
}

// A stream of audio, encoded by pelk.
void write_stream(const std::string &path, const Audio &audio, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_24) {
    const std::string wav = path.substr(0, path.size() - 4) + ".wav";
    ASSERT_TRUE(write_audio(wav, audio, format));
    const Result r = run_pelk({"encode", "-f", "-o", path, wav});
    ASSERT_EQ(r.status, 0) << r.err;
}

std::string field(const std::string &path, const char *name) {
    tta_tags *tags = nullptr;
    if (tta_tags_read_path(&tags, path.c_str()) != TTA_OK) return "(unreadable)";
    const char *value = tta_tags_get(tags, name);
    const std::string out = value ? value : "(none)";
    tta_tags_free(tags);
    return out;
}

// The bytes from the header to the end of the frames.
std::vector<std::uint8_t> frames_of(const std::string &path) {
    tta_tags *tags = nullptr;
    EXPECT_EQ(tta_tags_read_path(&tags, path.c_str()), TTA_OK);
    tta_tags_layout layout{};
    tta_tags_layout_of(tags, &layout);
    tta_tags_free(tags);
    const std::vector<std::uint8_t> file = read_file(path);
    return {file.begin() + static_cast<std::ptrdiff_t>(layout.header_offset),
            file.begin() + static_cast<std::ptrdiff_t>(layout.frames_offset + layout.frames_size)};
}

TEST(Gain, SinesMatchTheArithmetic) {
    ScratchDir dir;
    write_stream(dir / "loud.tta", sine(2, -20, 6));
    write_stream(dir / "quiet.tta", sine(2, -30, 6));
    write_stream(dir / "mono.tta", sine(1, -20, 6));
    const auto before = frames_of(dir / "loud.tta");

    const Result r = run_pelk({"gain", dir / "loud.tta", dir / "quiet.tta"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(field(dir / "loud.tta", "REPLAYGAIN_TRACK_GAIN"), "+2.00 dB");
    EXPECT_EQ(gain_of(lufs(sine_power(-20, 2))), "+2.00 dB");
    EXPECT_EQ(field(dir / "quiet.tta", "REPLAYGAIN_TRACK_GAIN"), gain_of(lufs(sine_power(-30, 2))));
    EXPECT_EQ(field(dir / "loud.tta", "REPLAYGAIN_TRACK_PEAK"), "0.100000");
    EXPECT_EQ(field(dir / "quiet.tta", "REPLAYGAIN_TRACK_PEAK"), "0.031623");
    // Both above the relative gate: the album is the mean of the powers.
    const std::string album = gain_of(lufs((sine_power(-20, 2) + sine_power(-30, 2)) / 2));
    EXPECT_EQ(album, "+4.60 dB");
    for (const char *name : {"loud.tta", "quiet.tta"}) {
        EXPECT_EQ(field(dir / name, "REPLAYGAIN_ALBUM_GAIN"), album) << name;
        EXPECT_EQ(field(dir / name, "REPLAYGAIN_ALBUM_PEAK"), "0.100000") << name;
    }
    EXPECT_EQ(frames_of(dir / "loud.tta"), before);

    // Mono plays on both loudspeakers: as loud as the stereo sine. A file
    // given alone is its own album.
    ASSERT_EQ(run_pelk({"gain", dir / "mono.tta"}).status, 0);
    EXPECT_EQ(field(dir / "mono.tta", "REPLAYGAIN_TRACK_GAIN"), "+2.00 dB");
    EXPECT_EQ(field(dir / "mono.tta", "REPLAYGAIN_ALBUM_GAIN"), "+2.00 dB");
    const Result shown = run_pelk({"info", dir / "mono.tta"});
    EXPECT_TRUE(contains(shown.out, "+2.00 dB")) << shown.out;
}

TEST(Gain, MusicMatchesLibebur128) {
    ScratchDir dir;
    const Audio music = make_audio(2, 44100, 44100 * 5, 16, 7);
    write_stream(dir / "music.tta", music, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(run_pelk({"gain", dir / "music.tta"}).status, 0);

    ebur128_state *st = ebur128_init(2, 44100, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
    ASSERT_NE(st, nullptr);
    std::vector<double> x;
    for (std::int32_t v : music.samples) x.push_back(double(v) / 2147483648.0);
    ebur128_add_frames_double(st, x.data(), x.size() / 2);
    double loudness = 0, peak0 = 0, peak1 = 0;
    ebur128_loudness_global(st, &loudness);
    ebur128_sample_peak(st, 0, &peak0);
    ebur128_sample_peak(st, 1, &peak1);
    ebur128_destroy(&st);
    char peak[32];
    std::snprintf(peak, sizeof peak, "%.6f", std::max(peak0, peak1));
    EXPECT_EQ(field(dir / "music.tta", "REPLAYGAIN_TRACK_GAIN"), gain_of(loudness));
    EXPECT_EQ(field(dir / "music.tta", "REPLAYGAIN_TRACK_PEAK"), peak);
    // Measured while encoding, from the 16-bit PCM read: the same values.
    const Result r = run_pelk({"encode", "--replay-gain", dir / "music.wav", "-o", dir / "encoded.tta"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(field(dir / "encoded.tta", "REPLAYGAIN_TRACK_GAIN"), gain_of(loudness));
    EXPECT_EQ(field(dir / "encoded.tta", "REPLAYGAIN_TRACK_PEAK"), peak);
}

TEST(Gain, AlbumsByFolderSilenceAndFailures) {
    ScratchDir dir;
    mkdir((dir / "a").c_str(), 0755);
    mkdir((dir / "b").c_str(), 0755);
    write_stream(dir / "a/1.tta", sine(2, -20, 3));
    write_stream(dir / "b/1.tta", sine(2, -30, 3));
    Audio silence = sine(2, -20, 3);
    std::fill(silence.samples.begin(), silence.samples.end(), 0);
    write_stream(dir / "b/silent.tta", silence);

    // --dry-run writes nothing.
    Result r = run_pelk({"gain", "--dry-run", dir / "a/1.tta"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "track +2.00 dB")) << r.err;
    EXPECT_EQ(field(dir / "a/1.tta", "REPLAYGAIN_TRACK_GAIN"), "(none)");

    r = run_pelk({"gain", "--album-by-folder", dir / "a/1.tta", dir / "b/1.tta", dir / "b/silent.tta"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(field(dir / "a/1.tta", "REPLAYGAIN_ALBUM_GAIN"), "+2.00 dB");
    EXPECT_EQ(field(dir / "b/1.tta", "REPLAYGAIN_ALBUM_GAIN"), "+12.00 dB");  // silence is gated out
    EXPECT_EQ(field(dir / "b/silent.tta", "REPLAYGAIN_TRACK_GAIN"), "(none)");
    EXPECT_EQ(field(dir / "b/silent.tta", "REPLAYGAIN_TRACK_PEAK"), "0.000000");

    // A damaged file: its album is left as it was, the other album is written.
    std::vector<std::uint8_t> bad = read_file(dir / "b/1.tta");
    bad[bad.size() / 2] ^= 0x40;
    write_file(dir / "b/1.tta", bad);
    tta_tags *none = nullptr;
    ASSERT_EQ(tta_tags_create(&none), TTA_OK);
    ASSERT_EQ(tta_tags_write_file(none, 0, (dir / "b/silent.tta").c_str(), (dir / "b/plain.tta").c_str()), TTA_OK);
    tta_tags_free(none);
    const auto a_before = read_file(dir / "a/1.tta");
    r = run_pelk({"gain", "--album-by-folder", dir / "b/1.tta", dir / "b/plain.tta", dir / "a/1.tta"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "damaged")) << r.err;
    EXPECT_EQ(field(dir / "b/plain.tta", "REPLAYGAIN_TRACK_PEAK"), "(none)");
    EXPECT_TRUE(contains(r.err, "could not be measured")) << r.err;
    EXPECT_EQ(read_file(dir / "a/1.tta"), a_before);  // same values: same bytes
}

// encode --replay-gain stores the same track values as pelk gain, in the
// tag in front (written again in its own room) or after the frames, beside
// other fields and the audio's MD5; a silent input gets its peak only.
TEST(Gain, EncodeStoresTheTrackValues) {
    ScratchDir dir;
    ASSERT_TRUE(write_audio(dir / "quiet.wav", sine(2, -30, 4), SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    Audio silence = sine(1, -20, 2);
    std::fill(silence.samples.begin(), silence.samples.end(), 0);
    ASSERT_TRUE(write_audio(dir / "silent.wav", silence, SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    struct Case {
        const char *name;
        std::vector<std::string> options;
    } cases[] = {{"front", {"-T", "TITLE=A title"}}, {"bare", {}}, {"ape", {"--tag-format", "ape"}},
                 {"keyed", {"--password-file", dir / "key"}}};
    write_file(dir / "key", {'k', 'e', 'y', '\n'});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir / (std::string(c.name) + ".tta");
        std::vector<std::string> args = {"encode", "--replay-gain", dir / "quiet.wav", "-o", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = run_pelk(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.err, "track gain +12.00 dB")) << r.err;
        EXPECT_EQ(field(out, "REPLAYGAIN_TRACK_GAIN"), gain_of(lufs(sine_power(-30, 2))));
        EXPECT_EQ(field(out, "REPLAYGAIN_TRACK_PEAK"), "0.031623");
        std::vector<std::string> test = {"test", out};
        if (std::string(c.name) == "keyed") test = {"test", out, "--password-file", dir / "key"};
        const Result checked = run_pelk(test);
        EXPECT_EQ(checked.status, 0) << checked.err;
        EXPECT_TRUE(contains(checked.err, "matches its MD5")) << checked.err;
    }
    EXPECT_EQ(field(dir / "front.tta", "TITLE"), "A title");
    const Result r = run_pelk({"encode", "--replay-gain", dir / "silent.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(field(dir / "silent.tta", "REPLAYGAIN_TRACK_GAIN"), "(none)");
    EXPECT_EQ(field(dir / "silent.tta", "REPLAYGAIN_TRACK_PEAK"), "0.000000");
}

}  // namespace
