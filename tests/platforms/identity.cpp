// Writes the encoded streams and WAV images of a fixed set of generated
// inputs into a folder, one file each, so that a script can compare them
// between the targets (Linux x86-64, Windows x64, 32-bit ARM). The inputs
// are made with integer arithmetic only, so every target starts from the
// same samples. Every stream is also decoded back and compared with its
// input, so a run on one target alone is already a round-trip test.
//
// Usage: pelk_identity OUTPUT_FOLDER
#include <tta/codec.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "identity_wav.h"
#include "support/memory_io.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using test_support::memory_io;

// Small deterministic generator (32-bit LCG), the same on every target.
struct Lcg {
    // The seed is the whole state: two generators given the same seed yield the same sequence.
    std::uint32_t state;
    std::uint32_t next() {
        // The product and sum wrap modulo 2^32, which unsigned arithmetic defines, so no target
        // can differ here.
        state = state * 1664525u + 1013904223u;
        return state;
    }
};

enum class Signal { Music, Extremes, Silence };

// One input. samples counts sample frames, so 100000 in 16-bit stereo means 100000 * 2 * 2 =
// 400000 bytes of PCM. name becomes the stem of the output files and has to be unique, or a later
// case overwrites an earlier one.
struct Case {
    const char *name;
    std::uint32_t bits;
    std::uint32_t channels;
    std::uint32_t rate;
    std::uint32_t samples;
    Signal signal;
    const char *password;  // null: no key; the component cannot decode keyed streams
};

// Lengths are chosen against the codec's frame length of rate * 256 / 245: at 44100 Hz a frame has
// 46080 samples, so 100000 samples make two full frames and a last one of 7840, and 47000 leave a
// last frame of just 920. The last two rows cover a single sample and no samples at all. A keyed
// row yields a stream but no WAV image.
const Case kCases[] = {
    {"s16_stereo_44100", 16, 2, 44100, 100000, Signal::Music, nullptr},
    {"s24_mono_48000", 24, 1, 48000, 120000, Signal::Music, nullptr},
    {"s20_6ch_8000", 20, 6, 8000, 20000, Signal::Music, nullptr},
    {"s17_3ch_22050", 17, 3, 22050, 50000, Signal::Music, nullptr},
    {"s18_5ch_96000", 18, 5, 96000, 110000, Signal::Music, nullptr},
    {"s16_stereo_extremes", 16, 2, 44100, 30000, Signal::Extremes, nullptr},
    {"s24_stereo_extremes", 24, 2, 44100, 30000, Signal::Extremes, nullptr},
    {"s16_mono_silence", 16, 1, 44100, 47000, Signal::Silence, nullptr},
    {"s16_mono_keyed", 16, 1, 44100, 60000, Signal::Music, "pelk-identity"},
    {"s24_stereo_keyed", 24, 2, 48000, 52000, Signal::Extremes, "\x01\xff key"},
    {"s16_stereo_one_sample", 16, 2, 44100, 1, Signal::Music, nullptr},
    {"s16_stereo_empty", 16, 2, 44100, 0, Signal::Music, nullptr},
};

// Limits v to the signed range of the given width: for 16 bits, -32768 to 32767. The work is done
// in 64 bits so that a sum beyond the range is still exact when it is compared.
std::int32_t clamp_to(std::int64_t v, std::uint32_t bits) {
    const std::int64_t hi = (std::int64_t{1} << (bits - 1)) - 1;
    const std::int64_t lo = -(std::int64_t{1} << (bits - 1));
    return static_cast<std::int32_t>(std::max(lo, std::min(hi, v)));
}

// Integer-only synthesis: a few triangle waves of different periods per
// channel, a slow envelope and some noise; or full-scale values and jumps
// that push the predictor and filter to their wrap-around limits.
std::int32_t sample_at(const Case &c, std::uint32_t frame, std::uint32_t channel, Lcg &noise) {
    // One more than the largest positive sample: 32768 for 16 bits. Hence full - 1 and -full as
    // the two extremes below.
    const std::int64_t full = std::int64_t{1} << (c.bits - 1);
    switch (c.signal) {
    case Signal::Silence:
        return 0;
    case Signal::Extremes: {
        // Drawn before the choice of pattern, so the generator moves on once per sample even where
        // the value goes unused.
        const std::uint32_t r = noise.next();
        // The pattern changes after 97 frames, and neighbouring channels are one pattern apart: at
        // frame 97 channel 0 has noise (case 1) while channel 1 holds the negative limit (case 2).
        switch ((frame / 97 + channel) % 4) {
        case 0: return (frame & 1) ? static_cast<std::int32_t>(full - 1) : static_cast<std::int32_t>(-full);
        // The cast to signed comes before the shift, so the top c.bits bits of r become a sample
        // with its sign, spread over the full range.
        case 1: return clamp_to(static_cast<std::int32_t>(r) >> (32 - c.bits), c.bits);
        case 2: return static_cast<std::int32_t>(-full);
        default: return (frame % 3 == 0) ? static_cast<std::int32_t>(full - 1) : 0;
        }
    }
    case Signal::Music:
    default: {
        std::int64_t v = 0;
        // Channel 0 has periods 101, 37 and 1009, channel 1 has 114, 42 and 1009, so the channels
        // are related but not equal.
        const std::uint32_t periods[3] = {101 + 13 * channel, 37 + 5 * channel, 1009};
        for (std::uint32_t p : periods) {
            // Seven frames of offset per channel keep even the shared period of 1009 from lining
            // up.
            const std::int64_t phase = (frame + 7 * channel) % p;
            const std::int64_t tri = (phase < p / 2) ? phase : p - phase;  // 0 .. p/2
            // Centres the triangle around zero and scales it. For p = 101 the bracket runs from
            // -50 to 52 and the divisor is 404, so one wave reaches about an eighth of full scale.
            // Multiplying before dividing keeps the low bits, and 64 bits leave room for it.
            v += (tri * 2 - p / 2) * full / (4 * static_cast<std::int64_t>(p));
        }
        // Steps from 1 to 8, one step per 4096 frames, then starts again at frame 32768. After the
        // division by 4 the gain runs from a quarter to two, which keeps the three waves together
        // below full scale.
        const std::int64_t envelope = 1 + (frame / 4096) % 8;
        v = v * envelope / 4;
        // Noise of 1/256 of full scale: for 16 bits the shift is 24, giving -128 to 127.
        v += static_cast<std::int32_t>(noise.next()) >> (40 - c.bits);
        return clamp_to(v, c.bits);
    }
    }
}

// Builds interleaved little-endian PCM, each sample in whole bytes (17 bits take 3). All channels
// draw from one generator, so the loop order, frames outside and channels inside, is part of the
// result: swapping it changes the files.
Bytes make_pcm(const Case &c) {
    const std::uint32_t sample_bytes = (c.bits + 7) / 8;
    Bytes pcm(static_cast<std::size_t>(c.samples) * c.channels * sample_bytes);
    // The seed depends on the format alone, so cases that share bits, channels and rate draw the
    // same noise.
    Lcg noise{0x9E3779B9u ^ (c.bits * 131u + c.channels * 7u + c.rate)};
    std::size_t at = 0;
    for (std::uint32_t f = 0; f < c.samples; ++f) {
        for (std::uint32_t ch = 0; ch < c.channels; ++ch) {
            // Unsigned, so the shifts below split the two's complement form: -2 in 16 bits is
            // stored as FE FF, and a 17-bit sample fills its third byte with the sign.
            const auto v = static_cast<std::uint32_t>(sample_at(c, f, ch, noise));
            for (std::uint32_t b = 0; b < sample_bytes; ++b) pcm[at++] = static_cast<std::uint8_t>(v >> (8 * b));
        }
    }
    return pcm;
}

// A null password leaves the codec without a key. The length comes from strlen, so a password in
// the table cannot contain a zero byte. encode and decode both call this before the init call.
void set_key(tta::tta_encoder &encoder, const char *password) {
    if (password) encoder.set_password(password, static_cast<std::uint32_t>(std::strlen(password)));
}

void set_key(tta::tta_decoder &decoder, const char *password) {
    if (password) decoder.set_password(password, static_cast<std::uint32_t>(std::strlen(password)));
}

Bytes encode(const Case &c, const Bytes &pcm) {
    memory_io sink;
    tta::tta_encoder encoder(sink.io());
    set_key(encoder, c.password);
    // The first field is 2 for a keyed stream and 1 for a plain one, and has to agree with the
    // null test in set_key.
    TTA_info info{c.password ? 2u : 1u, c.channels, c.bits, c.rate, c.samples};
    encoder.init_set_info(&info, 0);
    // Uneven chunks of whole sample frames, so frame ends fall inside chunks.
    const std::uint32_t frame_bytes = c.channels * ((c.bits + 7) / 8);
    // One round is 43557 sample frames, so at 44100 Hz the first codec frame, 46080 long, ends
    // inside the 4096 chunk of the second round.
    const std::uint32_t chunks[] = {1000, 4096, 5120, 7, 33333, 1};
    std::size_t done = 0;
    for (std::size_t i = 0; done < pcm.size(); ++i) {
        const std::size_t want = std::size_t{chunks[i % 6]} * frame_bytes;
        // The last chunk is cut to what is left. With empty PCM the loop does not run and finalize
        // alone completes the stream.
        const std::size_t n = std::min(want, pcm.size() - done);
        encoder.process_stream(const_cast<std::uint8_t *>(pcm.data()) + done, static_cast<std::uint32_t>(n));
        done += n;
    }
    encoder.finalize();
    return std::move(sink.data);
}

// Takes only the password from the case; the sample layout comes from the stream's own header, so
// a wrong header shows up as differing bytes in main.
Bytes decode(const Case &c, const Bytes &stream) {
    memory_io source(stream);
    tta::tta_decoder decoder(source.io());
    set_key(decoder, c.password);
    TTA_info info{};
    decoder.init_get_info(&info, 0);
    const std::uint32_t frame_bytes = info.channels * ((info.bits_per_sample + 7) / 8);
    const std::uint32_t room = 4096;
    Bytes area(static_cast<std::size_t>(room) * frame_bytes + 4);
    Bytes pcm;
    for (;;) {
        // The result counts sample frames, not bytes. Zero or a negative value ends the loop, so a
        // stream that stops early gives short PCM, which main reports as a difference.
        const std::int32_t n = decoder.process_stream(area.data(), room * frame_bytes);
        if (n <= 0) break;
        pcm.insert(pcm.end(), area.begin(), area.begin() + static_cast<std::ptrdiff_t>(n) * frame_bytes);
    }
    return pcm;
}

// A minimal ID3v2.4 tag with one text frame, for checking that a tagged
// stream gives the same WAV image as the bare one.
Bytes id3_tag() {
    const char text[] = "\x03" "identity";
    // Leaves out the string's terminator: one encoding byte and eight letters, 9 bytes.
    const std::uint32_t frame_size = sizeof text - 1;
    Bytes tag = {'I', 'D', '3', 4, 0, 0};
    const std::uint32_t body = 10 + frame_size + 17;  // frame plus padding
    // ID3v2.4 sizes hold seven bits per byte, high part first. The body is 10 + 9 + 17 = 36 bytes,
    // written as 0, 0, 0, 36; the tag's own 10-byte header is not counted.
    for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(static_cast<std::uint8_t>((body >> shift) & 0x7F));
    // The frame size has the same seven-bit form, so this single byte serves only while the text
    // stays under 128 bytes.
    const std::uint8_t frame_head[] = {'T', 'I', 'T', '2', 0, 0, 0, static_cast<std::uint8_t>(frame_size), 0, 0};
    tag.insert(tag.end(), frame_head, frame_head + 10);
    tag.insert(tag.end(), text, text + frame_size);
    tag.insert(tag.end(), 17, 0);
    return tag;
}

// 64-bit FNV-1a, wrapping modulo 2^64: a short fingerprint for comparing printed runs by eye. The
// files remain the full evidence.
std::uint64_t fnv1a(const Bytes &data) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t b : data) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

bool write_file(const std::filesystem::path &path, const Bytes &data) {
    // Binary mode matters on Windows, where text mode would turn each 0x0A byte into two. If the
    // open fails, the write does nothing and the result is false.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

}  // namespace

// Exits with 2 for bad usage or a folder that cannot be made, 1 when the component does not load
// or a case fails, and 0 otherwise.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 2;
    }

    // These sizes tell the targets apart: long has 8 bytes on Linux x86-64 but 4 on Windows x64.
    std::printf("target: pointer %u bytes, long %u bytes, wchar_t %u bytes\n",
                static_cast<unsigned>(sizeof(void *)), static_cast<unsigned>(sizeof(long)),
                static_cast<unsigned>(sizeof(wchar_t)));

    // One decoder object serves all the unkeyed cases in turn, so state left over from one stream
    // would show in the next.
    WavDecoder wav;
    if (!wav.ready()) {
        std::fprintf(stderr, "component: %s\n", wav.error().c_str());
        return 1;
    }

    int failures = 0;
    // Counts and carries on, so one bad case does not hide the results of the others. A case may
    // add more than one failure.
    auto fail = [&](const Case &c, const std::string &what) {
        std::fprintf(stderr, "%s: %s\n", c.name, what.c_str());
        ++failures;
    };
    for (const Case &c : kCases) {
        try {
            const Bytes pcm = make_pcm(c);
            const Bytes stream = encode(c, pcm);
            if (decode(c, stream) != pcm) fail(c, "decoded samples differ from the input");
            if (!write_file(folder / (std::string(c.name) + ".tta"), stream)) fail(c, "cannot write stream");
            std::printf("%-24s tta %8zu bytes %016llx\n", c.name, stream.size(),
                        static_cast<unsigned long long>(fnv1a(stream)));
            if (c.password) continue;

            Bytes image;
            std::string why;
            if (!wav.decode(stream, image, why)) {
                fail(c, "Decode failed: " + why);
                continue;
            }
            const std::size_t data_bytes = pcm.size();
            // 44 bytes of header, then the PCM unchanged: 400044 bytes for the first case and 44
            // for the empty one. The size is tested first because the comparison reads pcm.size()
            // bytes from offset 44.
            if (image.size() != 44 + data_bytes ||
                !std::equal(pcm.begin(), pcm.end(), image.begin() + 44)) {
                fail(c, "WAV image does not hold the input samples");
            }
            // Compared with the whole image, header included, so tag bytes that leak into the
            // samples or alter the sizes are caught.
            Bytes tagged = id3_tag();
            tagged.insert(tagged.end(), stream.begin(), stream.end());
            Bytes tagged_image;
            if (!wav.decode(tagged, tagged_image, why) || tagged_image != image) {
                fail(c, "a tagged stream gives another WAV image");
            }
            if (!write_file(folder / (std::string(c.name) + ".wav"), image)) fail(c, "cannot write WAV image");
            std::printf("%-24s wav %8zu bytes %016llx\n", c.name, image.size(),
                        static_cast<unsigned long long>(fnv1a(image)));
        } catch (const tta::tta_exception &e) {
            fail(c, "codec error " + std::to_string(e.code()));
        } catch (const std::exception &e) {
            fail(c, e.what());
        }
    }
    if (failures) std::fprintf(stderr, "%d failure(s)\n", failures);
    return failures ? 1 : 0;
}
