// Writes the seed corpora of the fuzz targets into DIR/<target>/: small
// valid streams made by our own encoder (mono, stereo, six channels, 16,
// 20 and 24 bits, ID3v2-tagged, password-keyed, empty), each in the input
// layout of its target.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include <tta/tta.h>

#include "fuzz_support.h"
#include "pcm_fixtures.h"

namespace {

using fuzz::bytes;

struct stream_case {
    const char *name;
    TTA_info info;
    const char *password;  // nullptr: none
    int id3;               // 0 none, 1 tag, 2 tag with footer
};

// A sine of a quarter of full scale with a little noise: compresses to a
// few bits per sample, so every seed stays small.
bytes make_pcm(const TTA_info &info, std::uint32_t seed = 1) {
    const std::uint32_t sb = fuzz::sample_bytes_of(info.bits_per_sample);
    const double amplitude = std::ldexp(1.0, static_cast<int>(info.bits_per_sample) - 3);
    bytes out;
    std::uint32_t state = seed;
    for (std::uint32_t i = 0; i < info.sample_count; ++i)
        for (std::uint32_t c = 0; c < info.channels; ++c) {
            state = state * 1664525u + 1013904223u;
            const auto noise = static_cast<std::int32_t>(state >> 28) - 8;
            const auto v = static_cast<std::int32_t>(amplitude * std::sin(0.05 * i + c)) + noise;
            for (std::uint32_t b = 0; b < sb; ++b) out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
        }
    return out;
}

bytes id3_tag(bool footer) {
    bytes tag = {'I', 'D', '3', 3, 0, static_cast<std::uint8_t>(footer ? 0x10 : 0), 0, 0, 0, 24};
    for (int i = 0; i < 24; ++i) tag.push_back(static_cast<std::uint8_t>('a' + i));
    if (footer) tag.insert(tag.end(), {'3', 'D', 'I', 3, 0, 0x10, 0, 0, 0, 24});
    return tag;
}

std::uint32_t le32(const bytes &b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

void put32(bytes &b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void write_file(const std::string &dir, const std::string &name, const bytes &content) {
    const std::string path = dir + "/" + name;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(content.data(), 1, content.size(), f) != content.size() || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// tags: each kind of tag alone (mode 0) and around a stream (mode 1,
// with the front length), written by our own writers.
unsigned write_tag_seeds(const std::string &dir) {
    tta_tags *tags = nullptr;
    if (tta_tags_create(&tags) != TTA_OK) std::exit(1);
    tta_tags_set(tags, "TITLE", "T\xC3\xADtulo \xF0\x9F\x8E\xB5");
    tta_tags_add(tags, "ARTIST", "One");
    tta_tags_add(tags, "ARTIST", "Two");
    tta_tags_set(tags, "COMMENT", "c");
    tta_tags_set(tags, "REPLAYGAIN_TRACK_GAIN", "-1 dB");
    const std::uint8_t image[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0};
    const tta_picture pic{3, "image/jpeg", "front", image, sizeof image};
    tta_tags_add_picture(tags, &pic);
    tta_tags_add_picture(tags, &pic);  // a second of the type: "Cover Art (Front) 2"
    const tta_picture_dimensions size{600, 400, 24, 0};
    tta_tags_set_picture_dimensions(tags, 0, &size);  // the picture details item
    // An empty value, LYRICS (USLT), a binary item (PRIV) and a frame kept whole.
    tta_tags_add(tags, "EMPTY", "");
    tta_tags_add(tags, "LYRICS", "la\nla");
    const std::uint8_t chunk[] = {'b', 'e', 'x', 't', 2, 0, 0, 0, 0, 0xFF};
    tta_tags_set_binary(tags, "Chunks", chunk, sizeof chunk);
    const std::uint8_t geob[] = {0, 'x', '/', 'y', 0, 'f', 0, 'd', 0, 1, 2, 3};
    tta_tags_add_frame(tags, "GEOB", geob, sizeof geob);
    unsigned n = 0;
    for (unsigned kind : {TTA_TAG_ID3V2, TTA_TAG_APEV2, TTA_TAG_ID3V1}) {
        std::size_t size = 0;
        tta_tags_render(tags, kind, nullptr, 0, &size);
        bytes tag(size);
        tta_tags_render(tags, kind, tag.data(), tag.size(), &size);
        bytes alone = {0};
        alone.insert(alone.end(), tag.begin(), tag.end());
        write_file(dir, "alone_" + std::to_string(kind), alone);
        bytes around = {1};
        const std::size_t front = kind == TTA_TAG_ID3V2 ? tag.size() : 0;
        around.push_back(static_cast<std::uint8_t>(front));
        around.push_back(static_cast<std::uint8_t>(front >> 8));
        around.insert(around.end(), tag.begin(), tag.end());
        write_file(dir, "around_" + std::to_string(kind), around);
        n += 2;
    }
    tta_tags_free(tags);
    return n;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const char *targets[] = {"decode_stream", "decode_frame", "component_decode", "encode_roundtrip", "pcm_header",
                             "reader", "writer", "tags"};
    ::mkdir(root.c_str(), 0755);
    for (const char *t : targets) ::mkdir((root + "/" + t).c_str(), 0755);

    // Rates 245 and 490 give frames of 256 and 512 sample frames.
    const stream_case cases[] = {
        {"mono16", {1, 1, 16, 490, 1300}, nullptr, 0},
        {"stereo16", {1, 2, 16, 490, 1100}, nullptr, 0},
        {"six16", {1, 6, 16, 245, 600}, nullptr, 0},
        {"mono24", {1, 1, 24, 490, 1100}, nullptr, 0},
        {"stereo20", {1, 2, 20, 490, 900}, nullptr, 0},
        {"stereo24_password", {2, 2, 24, 490, 700}, "fuzz", 0},
        {"mono16_password", {2, 1, 16, 245, 600}, "fuzz", 0},
        {"stereo16_id3", {1, 2, 16, 490, 700}, nullptr, 1},
        {"mono16_id3_footer", {1, 1, 16, 490, 700}, nullptr, 2},
        {"mono16_8000hz", {1, 1, 16, 8000, 1500}, nullptr, 0},
        {"empty", {1, 2, 16, 44100, 0}, nullptr, 0},
    };
    unsigned seeds = 0;
    // pcm_header: the honest and lying WAV, RF64 and AIFF files of the fixture table.
    for (const fixtures::Case &c : fixtures::cases()) {
        write_file(root + "/pcm_header", c.name, c.file);
        ++seeds;
    }
    for (const stream_case &c : cases) {
        const bytes pcm = make_pcm(c.info);
        bytes password;
        if (c.password) password.assign(c.password, c.password + std::strlen(c.password));
        const bytes body = fuzz::encode(c.info, pcm, c.password ? &password : nullptr);
        if (fuzz::decode(body, c.password ? &password : nullptr) != pcm) {
            std::fprintf(stderr, "%s does not decode back\n", c.name);
            return 1;
        }
        bytes stream = c.id3 ? id3_tag(c.id3 == 2) : bytes{};
        stream.insert(stream.end(), body.begin(), body.end());

        // decode_stream: flags, seconds, [password], stream.
        bytes plain = {0, 0};
        if (c.password) {
            plain = {1, 0, static_cast<std::uint8_t>(password.size())};
            plain.insert(plain.end(), password.begin(), password.end());
        }
        bytes seeking = plain;
        seeking[0] |= 0x06 | 0x10;  // seek before and after the first call; 1 frame areas
        seeking[1] = 1;
        plain.insert(plain.end(), stream.begin(), stream.end());
        seeking.insert(seeking.end(), stream.begin(), stream.end());
        write_file(root + "/decode_stream", c.name, plain);
        write_file(root + "/decode_stream", std::string(c.name) + "_seek", seeking);

        // reader: flags, call size, seeks, password, stream; whole-stream
        // reads, then small calls with seeks through callbacks.
        for (int variant = 0; variant < 2; ++variant) {
            bytes job = {static_cast<std::uint8_t>((c.password ? 1 : 0) | (variant ? 16 : 0)),
                         static_cast<std::uint8_t>(variant ? 77 : 0xFF), static_cast<std::uint8_t>(variant ? 0 : 0x0F),
                         static_cast<std::uint8_t>(variant ? 2 : 0)};
            if (variant) {
                put32(job, c.info.sample_count / 2);
                put32(job, 3);
            }
            job.push_back(static_cast<std::uint8_t>(password.size()));
            job.insert(job.end(), password.begin(), password.end());
            job.insert(job.end(), stream.begin(), stream.end());
            write_file(root + "/reader", std::string(c.name) + (variant ? "_calls" : ""), job);
        }

        // component_decode: the stream as it is.
        write_file(root + "/component_decode", c.name, stream);

        // decode_frame: the parameters, the first frames' sizes, the frames.
        if (!c.id3) {
            const std::uint32_t length = c.info.sample_rate * 256u / 245u;
            const std::uint32_t frames = (c.info.sample_count + length - 1) / length;
            bytes job = {static_cast<std::uint8_t>(c.info.channels), static_cast<std::uint8_t>(c.info.bits_per_sample)};
            put32(job, c.info.sample_rate);
            put32(job, c.info.sample_count);
            job.push_back(static_cast<std::uint8_t>((c.password ? 1 : 0) | (c.info.stream_format << 1)));
            job.push_back(0);
            for (std::uint32_t f = 0; f < 4; ++f) {
                put32(job, f < frames ? le32(body, 22 + 4 * f) : 0);
                const std::uint32_t room = f % 2 ? 7 : 600;  // a small area, then room for a whole frame
                job.push_back(static_cast<std::uint8_t>(room));
                job.push_back(static_cast<std::uint8_t>(room >> 8));
                job.push_back(static_cast<std::uint8_t>(f == 3 ? 1 : 0));  // a byte that is no sample frame
            }
            job.insert(job.end(), body.begin() + 26 + 4 * frames, body.end());
            write_file(root + "/decode_frame", c.name, job);
        }

        // encode_roundtrip: parameters, flags, block sizes, then PCM.
        bytes enc = {static_cast<std::uint8_t>(c.info.channels), static_cast<std::uint8_t>(c.info.bits_per_sample)};
        put32(enc, c.info.sample_rate);
        enc.push_back(static_cast<std::uint8_t>(c.info.stream_format | (c.password ? 4 : 0)));
        enc.insert(enc.end(), {99, 0, 255});
        const std::size_t keep = std::min<std::size_t>(pcm.size(), 600 * fuzz::sample_bytes_of(c.info.bits_per_sample));
        enc.insert(enc.end(), pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(keep));
        if (c.password) enc.insert(enc.end(), {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'});
        write_file(root + "/encode_roundtrip", c.name, enc);

        // writer: the same parameters, flags (password, 32-bit samples,
        // threads), call sizes, then PCM; one thread and four.
        for (int variant = 0; variant < 2; ++variant) {
            bytes job(enc.begin(), enc.begin() + 6);
            job.push_back(static_cast<std::uint8_t>((c.password ? 1 : 0) | (variant ? 2 | 0x30 : 0)));
            job.insert(job.end(), {static_cast<std::uint8_t>(variant ? 0 : 255), 77, 200});
            job.insert(job.end(), enc.begin() + 10, enc.end());
            write_file(root + "/writer", std::string(c.name) + (variant ? "_s32_threads" : ""), job);
        }
        seeds += c.id3 ? 8 : 9;
    }
    seeds += write_tag_seeds(root + "/tags");
    std::printf("%u seeds in %s\n", seeds, root.c_str());
    return 0;
}
