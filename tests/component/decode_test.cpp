// IDecoder::Decode as a host meets it: WAV images read back with a WAV
// reader we did not write (libsndfile) and compared with the samples the
// decoder delivers, the failure rows with their log lines and HRESULTs, and
// the progress lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#if defined(PELK_HAVE_SNDFILE)
#include <sndfile.h>
#endif

#include "component_support.h"

namespace {

using namespace component_test;

SAFEARRAY *const untouched = reinterpret_cast<SAFEARRAY *>(0x5A5A);

#if defined(PELK_HAVE_SNDFILE)
// A WAV image as libsndfile reads it from memory.
struct wav_read {
    bool opened = false;
    SF_INFO info{};
    std::vector<int> samples;  // left-justified 32-bit, as sf_read_int gives them
};

wav_read read_wav(const bytes &image) {
    struct memory_file {
        const bytes *data;
        sf_count_t offset;
    } file{&image, 0};
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void *user) -> sf_count_t {
        return static_cast<sf_count_t>(static_cast<memory_file *>(user)->data->size());
    };
    io.seek = [](sf_count_t offset, int whence, void *user) -> sf_count_t {
        auto *f = static_cast<memory_file *>(user);
        const sf_count_t size = static_cast<sf_count_t>(f->data->size());
        sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f->offset + offset : size + offset;
        f->offset = std::clamp<sf_count_t>(to, 0, size);
        return f->offset;
    };
    io.read = [](void *ptr, sf_count_t count, void *user) -> sf_count_t {
        auto *f = static_cast<memory_file *>(user);
        const sf_count_t left = static_cast<sf_count_t>(f->data->size()) - f->offset;
        const sf_count_t n = std::min(count, left);
        std::memcpy(ptr, f->data->data() + f->offset, static_cast<std::size_t>(n));
        f->offset += n;
        return n;
    };
    io.write = [](const void *, sf_count_t, void *) -> sf_count_t { return 0; };
    io.tell = [](void *user) -> sf_count_t { return static_cast<memory_file *>(user)->offset; };

    wav_read out;
    SNDFILE *sf = sf_open_virtual(&io, SFM_READ, &out.info, &file);
    if (sf == nullptr) return out;
    out.opened = true;
    out.samples.resize(static_cast<std::size_t>(out.info.frames * out.info.channels));
    const sf_count_t got = sf_readf_int(sf, out.samples.data(), out.info.frames);
    out.samples.resize(static_cast<std::size_t>(got * out.info.channels));
    sf_close(sf);
    return out;
}
#endif

class Decode : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(session.open(), S_OK);
        sink = test_sink::create();
        ASSERT_EQ(session.decoder->SetLogger(sink), S_OK);
    }
    void TearDown() override {
        session.close();
        sink->Release();
        EXPECT_EQ(DllCanUnloadNow(), S_OK);
    }

    // Decode with *result preset; returns the HRESULT, keeps what came back.
    HRESULT decode(const bytes &stream, bytes *image = nullptr) {
        sink->clear();
        result = untouched;
        const HRESULT hr =
            session.decoder->Decode(stream.empty() ? nullptr : stream.data(),
                                    static_cast<std::uint32_t>(stream.size()), &result);
        if (hr == S_OK && image != nullptr) *image = array_bytes(result);
        if (hr == S_OK) {
            EXPECT_EQ(result->cLocks, 0u) << "handed over unlocked";
            EXPECT_EQ(result->rgsabound[0].lLbound, 0);
            EXPECT_EQ(SafeArrayDestroy(result), S_OK);
        }
        return hr;
    }

    std::vector<std::string> progress_lines() const {
        std::vector<std::string> out;
        for (const std::string &line : sink->lines())
            if (line.rfind("Progress: ", 0) == 0) out.push_back(line);
        return out;
    }

    host_session session;
    test_sink *sink = nullptr;
    SAFEARRAY *result = nullptr;
};

struct image_case {
    const char *name;
    stream_params params;
};

class DecodeImage : public Decode, public ::testing::WithParamInterface<image_case> {};

// The image holds the header computed from the stream and exactly the
// samples encoded; libsndfile reads the same samples, and they are the
// bytes the decoder itself delivers.
TEST_P(DecodeImage, IsAWavFileWithTheDecodedSamples) {
    const stream_params p = GetParam().params;
    const std::vector<std::int32_t> samples = make_samples(p);
    const bytes pcm = pack_pcm(samples, p.bits);
    const bytes stream = encode_stream(p, pcm);

    bytes image;
    ASSERT_EQ(decode(stream, &image), S_OK);
    const std::uint32_t block = p.channels * sample_bytes_of(p.bits);
    const std::uint32_t data_bytes = p.samples * block;
    ASSERT_EQ(image.size(), 44u + data_bytes);

    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "RIFF");
    EXPECT_EQ(get_le(&image[4], 4), data_bytes + 36);
    EXPECT_EQ(std::string(image.begin() + 8, image.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(get_le(&image[16], 4), 16u);
    EXPECT_EQ(get_le(&image[20], 2), 1u);
    EXPECT_EQ(get_le(&image[22], 2), p.channels);
    EXPECT_EQ(get_le(&image[24], 4), p.rate);
    EXPECT_EQ(get_le(&image[28], 4), p.rate * block);
    EXPECT_EQ(get_le(&image[32], 2), block);
    EXPECT_EQ(get_le(&image[34], 2), p.bits);  // the stream's own width
    EXPECT_EQ(std::string(image.begin() + 36, image.begin() + 40), "data");
    EXPECT_EQ(get_le(&image[40], 4), data_bytes);

    // Right-aligned, sign-extended, little-endian: exactly the PCM encoded,
    // and exactly what the decoder delivers.
    const bytes data(image.begin() + 44, image.end());
    EXPECT_TRUE(data == pcm);
    EXPECT_TRUE(data == decode_directly(stream));

#if defined(PELK_HAVE_SNDFILE)
    const wav_read wav = read_wav(image);
    ASSERT_TRUE(wav.opened) << sf_strerror(nullptr);
    EXPECT_EQ(wav.info.channels, static_cast<int>(p.channels));
    EXPECT_EQ(wav.info.samplerate, static_cast<int>(p.rate));
    EXPECT_EQ(wav.info.frames, static_cast<sf_count_t>(p.samples));
    EXPECT_EQ(wav.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    EXPECT_EQ(wav.info.format & SF_FORMAT_SUBMASK, p.bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    ASSERT_EQ(wav.samples.size(), samples.size());
    const int shift = 32 - 8 * static_cast<int>(sample_bytes_of(p.bits));
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        mismatches += (wav.samples[i] >> shift) != samples[i];
    EXPECT_EQ(mismatches, 0u);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DecodeImage,
    ::testing::Values(image_case{"Stereo16_441000", {2, 16, 44100, 441000}},
                      image_case{"Mono24", {1, 24, 48000, 70001}},
                      image_case{"Stereo20", {2, 20, 44100, 50000}},
                      image_case{"Mono16_OneFrameExactly", {1, 16, 44100, 46080}},
                      image_case{"Six16", {6, 16, 22050, 30000}},
                      image_case{"Three17", {3, 17, 8000, 9001}},
                      image_case{"Stereo24_Above2MiB", {2, 24, 48000, 400000}}),
    [](const ::testing::TestParamInfo<image_case> &info) { return std::string(info.param.name); });

TEST_F(Decode, HeaderFieldsOfTheStereoExample) {
    const stream_params p{2, 16, 44100, 441000};
    bytes image;
    ASSERT_EQ(decode(encode_samples(p), &image), S_OK);
    ASSERT_EQ(image.size(), 44u + 1764000u);
    EXPECT_EQ(get_le(&image[4], 4), 1764036u);
    EXPECT_EQ(get_le(&image[28], 4), 176400u);
    EXPECT_EQ(get_le(&image[32], 2), 4u);
    EXPECT_EQ(get_le(&image[34], 2), 16u);
    EXPECT_EQ(get_le(&image[40], 4), 1764000u);
}

TEST_F(Decode, NoSamplesGiveTheHeaderAlone) {
    bytes image;
    ASSERT_EQ(decode(empty_stream(2, 16, 44100), &image), S_OK);
    ASSERT_EQ(image.size(), 44u);
    EXPECT_EQ(get_le(&image[4], 4), 36u);
    EXPECT_EQ(get_le(&image[40], 4), 0u);
#if defined(PELK_HAVE_SNDFILE)
    const wav_read wav = read_wav(image);
    ASSERT_TRUE(wav.opened);
    EXPECT_EQ(wav.info.frames, 0);
#endif
    EXPECT_EQ(sink->lines(), std::vector<std::string>{"DecoderImpl.Decode"});
}

// Bytes before or after the stream proper change nothing.
TEST_F(Decode, TagAndTrailingBytesChangeNothing) {
    const stream_params p{2, 16, 44100, 100000};
    const bytes stream = encode_samples(p);
    bytes plain;
    ASSERT_EQ(decode(stream, &plain), S_OK);

    bytes trailer(3000, 0xA5);
    std::memcpy(trailer.data(), "TAG", 3);
    bytes tag = {'I', 'D', '3', 4, 0, 0, 0, 0, 0x07, 0x68};  // body of 1000 bytes
    tag.resize(10 + 1000, 0x33);
    for (const bytes &variant : {cat(stream, trailer), cat(tag, stream), cat(cat(tag, stream), trailer)}) {
        bytes image;
        ASSERT_EQ(decode(variant, &image), S_OK);
        EXPECT_TRUE(image == plain);
    }
}

// A damaged frame is zero-filled; with a usable seek table decoding goes
// on, without one the image ends there, shorter than its header says.
TEST_F(Decode, DamagedFrames) {
    const stream_params p{1, 16, 245, 3 * 256};  // three frames of 256 samples
    bytes stream = encode_samples(p);
    const std::size_t table = 22, frames_at = table + 4 * 4;
    const std::uint32_t frame0 = get_le(&stream[table], 4);
    stream[frames_at + frame0 + 10] ^= 0x40;  // inside frame 1

    bytes image;
    ASSERT_EQ(decode(stream, &image), S_OK);
    ASSERT_EQ(image.size(), 44u + 3 * 256 * 2);
    EXPECT_TRUE(bytes(image.begin() + 44, image.end()) == decode_directly(stream));
    EXPECT_TRUE(std::all_of(image.begin() + 44 + 512, image.begin() + 44 + 1024,
                            [](std::uint8_t b) { return b == 0; }));

    stream[table] ^= 0x01;  // seek table CRC no longer matches
    ASSERT_EQ(decode(stream, &image), S_OK);
    EXPECT_EQ(get_le(&image[40], 4), 3u * 256 * 2);  // the header is not corrected
    EXPECT_LT(image.size(), 44u + 3 * 256 * 2);
    EXPECT_TRUE(bytes(image.begin() + 44, image.end()) == decode_directly(stream));
}

// A stream cut right after its header and seek table. The decoder reads in
// blocks of 5120 bytes and takes a short block as a whole one: the codes of
// the first frame come from the block's older contents, fail the CRC and
// come back as silence. With one frame that is the whole stream, S_OK with a
// full-length silent image; with more, the next frame needs a read past the
// data, E_FAIL (a row of the failure table).
bytes cut_to_header(const stream_params &p) {
    bytes s = encode_samples(p);
    s.resize(22 + 4 * (frame_count_of(p.rate, p.samples) + 1));
    return s;
}

TEST_F(Decode, StreamOfOneFrameCutToItsHeaderIsSilence) {
    for (const stream_params &p : {stream_params{1, 16, 8000, 8000}, stream_params{2, 16, 44100, 8000}}) {
        bytes image;
        ASSERT_EQ(decode(cut_to_header(p), &image), S_OK) << p.rate;
        ASSERT_EQ(image.size(), 44u + std::size_t{p.samples} * p.channels * 2);
        EXPECT_TRUE(std::all_of(image.begin() + 44, image.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

struct failure_case {
    const char *name;
    std::function<bytes()> stream;
    HRESULT expected;
    std::vector<std::string> lines;  // "*" stands for the description line
};

class DecodeFailure : public Decode, public ::testing::WithParamInterface<failure_case> {};

TEST_P(DecodeFailure, LinesAndResult) {
    const failure_case &c = GetParam();
    const bytes stream = c.stream();
    EXPECT_EQ(decode(stream), c.expected);
    EXPECT_EQ(result, untouched) << "*result is left as the caller set it";
    std::vector<std::string> expected = c.lines;
    for (std::string &line : expected)
        if (line == "*") line = std::string("DecoderImpl.Decode: ") + std::exception().what();
    EXPECT_EQ(sink->lines(), expected);
}

const std::string entry = "DecoderImpl.Decode";

bytes keyed_stream() {
    return cat(header_bytes(2, 2, 16, 44100, 1000), bytes{0, 0, 0, 0, 0, 0, 0, 0});
}

bytes bad_header_crc() {
    bytes s = encode_samples({2, 16, 44100, 1000});
    s[18] ^= 0xFF;
    return s;
}

// Declares more samples than a 32-bit image can hold: 44 + 2 x count.
bytes oversized(std::uint32_t count) {
    bytes s = header_bytes(1, 1, 16, 192000, count);
    s.resize(s.size() + 4 * (frame_count_of(192000, count) + 1), 0);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DecodeFailure,
    ::testing::Values(
        failure_case{"SizeZero", [] { return bytes{}; }, E_FAIL, {entry, "init_get_info: 4", "*"}},
        failure_case{"NotTta1",
                     [] { return bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}; },
                     E_FAIL,
                     {entry, "init_get_info: 2", "*"}},
        failure_case{"IdWithout3",
                     [] { return cat(bytes{'I', 'D', '4'}, empty_stream(1, 16, 44100)); },
                     E_FAIL,
                     {entry, "init_get_info: 2", "*"}},
        failure_case{"HeaderCrc", bad_header_crc, E_FAIL, {entry, "init_get_info: 3", "*"}},
        failure_case{"Password", keyed_stream, E_FAIL, {entry, "init_get_info: 8", "*"}},
        failure_case{"SevenChannels",
                     [] { return cat(header_bytes(1, 7, 16, 44100, 0), bytes{0, 0, 0, 0}); },
                     E_FAIL,
                     {entry, "init_get_info: 2", "*"}},
        failure_case{"ZeroChannels",
                     [] { return cat(header_bytes(1, 0, 16, 44100, 1000), bytes(8, 0)); },
                     E_FAIL,
                     {entry, "init_get_info: 2", "*"}},
        failure_case{"RateZero",
                     [] { return cat(header_bytes(1, 2, 16, 0, 1000), bytes(8, 0)); },
                     E_FAIL,
                     {entry, "init_get_info: 2", "*"}},
        failure_case{"FifteenBits",
                     [] { return cat(header_bytes(1, 2, 15, 44100, 0), bytes{0, 0, 0, 0}); },
                     E_FAIL,
                     {entry, "init_get_info: 2", "*"}},
        // A seek table longer than the reader's buffer, cut short.
        failure_case{"SeekTableCut",
                     [] { return cat(header_bytes(1, 2, 16, 245, 2000 * 256), bytes(1000, 0)); },
                     E_FAIL,
                     {entry, "init_get_info: 4", "*"}},
        failure_case{"FramesCutInFirstFrame",
                     [] {
                         bytes s = encode_samples({2, 16, 44100, 100000});
                         s.resize(40 + 3000);
                         return s;
                     },
                     E_FAIL,
                     {entry, "process_stream: 4", "*"}},
        failure_case{"CutToItsHeaderWithSeveralFrames", [] { return cut_to_header({2, 16, 44100, 100000}); },
                     E_FAIL, {entry, "process_stream: 4", "*"}},
        failure_case{"ImageTooLargeForAnArray", [] { return oversized(0x7FFFFFEAu); },
                     E_OUTOFMEMORY, {entry}},
        failure_case{"LargestImageIsDecoded", [] { return oversized(0x7FFFFFE9u); }, E_FAIL,
                     {entry, "process_stream: 4", "*"}}),
    [](const ::testing::TestParamInfo<failure_case> &info) { return std::string(info.param.name); });

TEST_F(Decode, PointerArguments) {
    sink->clear();
    EXPECT_EQ(session.decoder->Decode(nullptr, 0, nullptr), E_POINTER);
    EXPECT_EQ(sink->lines(), std::vector<std::string>{entry});
    // Null data with a non-zero size is refused rather than read.
    result = untouched;
    sink->clear();
    EXPECT_EQ(session.decoder->Decode(nullptr, 100, &result), E_POINTER);
    EXPECT_EQ(result, untouched);
    EXPECT_EQ(sink->lines(), std::vector<std::string>{entry});
}

// A stream that ends inside its later frames: the decoder may take older
// buffer contents for damaged frames (with progress lines) before the
// read fails.
TEST_F(Decode, FramesCutLater) {
    const stream_params p{1, 16, 245, 40 * 256};
    bytes stream = encode_samples(p);
    stream.resize(stream.size() * 3 / 4);
    EXPECT_EQ(decode(stream), E_FAIL);
    const std::vector<std::string> lines = sink->lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), entry);
    EXPECT_EQ(lines[lines.size() - 2], "process_stream: 4");
    EXPECT_EQ(lines.back(), std::string("DecoderImpl.Decode: ") + std::exception().what());
    for (std::size_t i = 1; i + 2 < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("Progress: ", 0), 0u);
}

std::vector<std::string> progress(std::initializer_list<int> percents) {
    std::vector<std::string> out;
    for (int p : percents) {
        char line[32];
        std::snprintf(line, sizeof line, "Progress: %02d%%", p);
        out.push_back(line);
    }
    return out;
}

TEST_F(Decode, ProgressLinesAtEveryTenth) {
    // 245 Hz gives frames of 256 samples; the last frame may be short.
    struct progress_case {
        std::uint32_t samples;
        std::vector<std::string> lines;
    };
    const progress_case cases[] = {
        {100, progress({100})},
        {3 * 256, progress({100})},
        {25 * 256 - 100, progress({20, 40, 60, 80, 100})},
    };
    for (const progress_case &c : cases) {
        ASSERT_EQ(decode(encode_samples({1, 16, 245, c.samples})), S_OK);
        EXPECT_EQ(progress_lines(), c.lines) << c.samples << " samples";
        EXPECT_EQ(sink->lines().front(), entry);
    }

    // 1000 frames: "00" after frames 1 to 9, "10" after frames 100 to 109,
    // and so on; "100" after frame 1000 only.
    std::vector<std::string> expected;
    for (int tenth = 0; tenth < 10; ++tenth)
        for (int i = tenth == 0 ? 1 : 0; i < 10; ++i) expected.push_back(progress({tenth * 10})[0]);
    expected.push_back("Progress: 100%");
    ASSERT_EQ(decode(encode_samples({1, 16, 245, 1000 * 256})), S_OK);
    EXPECT_EQ(progress_lines(), expected);
}

TEST_F(Decode, SinkFailingEveryLineChangesNothing) {
    const bytes stream = encode_samples({2, 16, 245, 25 * 256});
    bytes good;
    ASSERT_EQ(decode(stream, &good), S_OK);

    test_sink *failing = test_sink::create(E_FAIL);
    ASSERT_EQ(session.decoder->SetLogger(failing), S_OK);
    SAFEARRAY *array = nullptr;
    ASSERT_EQ(session.decoder->Decode(stream.data(), static_cast<std::uint32_t>(stream.size()), &array),
              S_OK);
    EXPECT_TRUE(array_bytes(array) == good);
    SafeArrayDestroy(array);
    EXPECT_EQ(failing->lines().size(), 6u);  // entry and five progress lines
    ASSERT_EQ(session.decoder->SetLogger(sink), S_OK);
    failing->Release();
}

}  // namespace
