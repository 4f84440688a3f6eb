// WAV and AIFF through TTA and back as users meet it: channel masks kept
// and written back, AIFF outputs that hold every field (read back by
// libsndfile and by libid3tag), from files and from pipes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#ifdef PELK_HAVE_ID3TAG
#include <id3tag.h>
#endif

#include "pcm_fixtures.h"
#include "pelk_test_util.h"

using namespace pelk_test;

namespace {

using fixtures::bytes;
using fixtures::operator+;

#ifdef PELK_HAVE_ID3TAG
std::string utf8_of(const id3_ucs4_t *s) {
    if (!s) return "";
    id3_utf8_t *u = id3_ucs4_utf8duplicate(s);
    std::string out(reinterpret_cast<const char *>(u));
    std::free(u);
    return out;
}
#endif

bytes wav_with_mask(unsigned channels, std::uint32_t mask) {
    bytes fmt = fixtures::fmt_extensible(channels, 8000, 16, 16);
    for (int i = 0; i < 4; ++i) fmt[8 + 20 + i] = static_cast<std::uint8_t>(mask >> (8 * i));
    return fixtures::wav(fmt + fixtures::riff_chunk("data", fixtures::samples(channels, 500, 2, 16)));
}

std::uint32_t mask_of(const bytes &wav) {
    // pelk's own header: fmt first, its mask 20 bytes into its body.
    if (wav.size() < 12 + 8 + 24 || std::memcmp(&wav[12], "fmt ", 4) != 0) return 0;
    const std::uint8_t *p = &wav[12 + 8 + 20];
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}

// The mask of a WAVE_FORMAT_EXTENSIBLE input is a field of the stream and
// the mask of a WAV output, from a file and from a pipe; the usual mask of
// the channel count needs no field.
TEST(Containers, ChannelMasksComeBack) {
    struct Case {
        unsigned channels;
        std::uint32_t mask;
        const char *field;  // "": none
    };
    const Case cases[] = {
        {4, 0x603, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x0603"},
        {3, 0x103, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x0103"},
        {2, 0x4, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x0004"},
        {4, 0x33, ""},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        for (bool piped : {false, true}) {
            SCOPED_TRACE(std::to_string(c.channels) + " channels, mask " + std::to_string(c.mask) + (piped ? ", pipe" : ""));
            const bytes in = wav_with_mask(c.channels, c.mask);
            write_file(dir / "in.wav", in);
            const std::vector<std::string> args = {"encode", "-f", piped ? "-" : dir / "in.wav", "-o", dir / "a.tta"};
            const Result enc = piped ? run_piped(dir, args, in) : run_pelk(args);
            ASSERT_EQ(enc.status, 0) << enc.err;
            const Result info = run_pelk({"info", dir / "a.tta"});
            if (*c.field)
                EXPECT_TRUE(contains(info.out, c.field)) << info.out;
            else
                EXPECT_FALSE(contains(info.out, "CHANNEL_MASK")) << info.out;
            const Result dec = run_pelk({"decode", "-f", dir / "a.tta", "-o", dir / "out.wav"});
            ASSERT_EQ(dec.status, 0) << dec.err;
            EXPECT_FALSE(contains(dec.err, "CHANNEL_MASK")) << dec.err;  // consumed, not a loss
            const bytes out = read_file(dir / "out.wav");
            EXPECT_EQ(mask_of(out), c.mask);
            EXPECT_TRUE(read_audio(dir / "out.wav").samples == read_audio(dir / "in.wav").samples);
        }
    }
}

// AIFF output keeps every field: NAME, AUTH, (c)  and ANNO for those AIFF
// names, and an ID3 chunk with all of them, which libid3tag reads; the same
// from a pipe. The channel mask, which AIFF cannot hold, is named.
TEST(Containers, AiffOutputHoldsEveryField) {
    ScratchDir dir;
    write_file(dir / "in.wav", wav_with_mask(2, 0x4));
    const Result enc = run_pelk({"encode", "-f", dir / "in.wav", "-o", dir / "a.tta", "-T", "TITLE=Song", "-T",
                                 "ARTIST=Band", "-T", "ALBUM=Record", "-T", "DATE=2024", "-T", "TRACKNUMBER=3", "-T",
                                 "GENRE=Jazz", "-T", "LICENSE=CC-BY", "-T", "ENCODER=by hand"});
    ASSERT_EQ(enc.status, 0) << enc.err;
    std::string file_err;
    bytes from_file;
    for (bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "pipe" : "file");
        const std::vector<std::string> args = {"decode", "-f", piped ? "-" : dir / "a.tta", "-o", dir / "out.aiff"};
        const Result dec = piped ? run_piped(dir, args, read_file(dir / "a.tta")) : run_pelk(args);
        ASSERT_EQ(dec.status, 0) << dec.err;
        EXPECT_TRUE(contains(dec.err, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK (AIFF has no channel mask)")) << dec.err;
        for (const char *kept : {"ALBUM", "DATE", "TRACKNUMBER", "GENRE", "LICENSE", "ENCODER"})
            EXPECT_FALSE(contains(dec.err, kept)) << dec.err;
        SF_INFO info{};
        SNDFILE *f = sf_open((dir / "out.aiff").c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        EXPECT_STREQ(sf_get_string(f, SF_STR_TITLE), "Song");
        EXPECT_STREQ(sf_get_string(f, SF_STR_ARTIST), "Band");
        sf_close(f);
        EXPECT_TRUE(read_audio(dir / "out.aiff").samples == read_audio(dir / "in.wav").samples);
        // The ID3 chunk's body is an ID3v2 tag: id3info reads it as a file.
        const bytes aiff = read_file(dir / "out.aiff");
        std::size_t at = 12;
        while (at + 8 <= aiff.size() && std::memcmp(&aiff[at], "ID3 ", 4) != 0)
            at += 8 + (((aiff[at + 4] << 24 | aiff[at + 5] << 16 | aiff[at + 6] << 8 | aiff[at + 7]) + 1u) & ~1u);
        ASSERT_LT(at + 8, aiff.size());
#ifdef PELK_HAVE_ID3TAG
        const std::size_t size = aiff[at + 4] << 24 | aiff[at + 5] << 16 | aiff[at + 6] << 8 | aiff[at + 7];
        id3_tag *tag = id3_tag_parse(&aiff[at + 8], size);
        ASSERT_NE(tag, nullptr);
        std::string shown;
        for (unsigned i = 0; i < tag->nframes; ++i)
            for (unsigned j = 0; j < tag->frames[i]->nfields; ++j) {
                const id3_field *field = &tag->frames[i]->fields[j];
                if (id3_field_type(field) == ID3_FIELD_TYPE_STRING) shown += utf8_of(id3_field_getstring(field)) + "|";
                if (id3_field_type(field) == ID3_FIELD_TYPE_STRINGLIST)
                    for (unsigned k = 0; k < id3_field_getnstrings(field); ++k)
                        shown += utf8_of(id3_field_getstrings(field, k)) + "|";
            }
        id3_tag_delete(tag);
        for (const char *value : {"Song", "Band", "Record", "2024", "Jazz", "CC-BY", "by hand"})
            EXPECT_TRUE(contains(shown, value)) << value << "\n" << shown;
#endif
        if (!piped)
            from_file = aiff;
        else
            EXPECT_TRUE(aiff == from_file);
    }
}

bytes info_list(const std::string &title) {
    bytes text(title.begin(), title.end());
    text.push_back(0);
    return fixtures::riff_chunk("LIST", bytes{'I', 'N', 'F', 'O'} + fixtures::riff_chunk("INAM", text));
}

// An RF64 file of the fixture with its ds64 sizes (the file's and the
// sample frames) set as a writer sets them.
bytes sized_rf64(bytes file, std::uint64_t frames) {
    for (int i = 0; i < 8; ++i) {
        file[20 + i] = static_cast<std::uint8_t>((file.size() - 8) >> (8 * i));
        file[36 + i] = static_cast<std::uint8_t>(frames >> (8 * i));
    }
    return file;
}

// WAV -> TTA -> WAV, RF64 -> TTA -> RF64, W64 -> TTA -> W64 and AIFF -> TTA -> AIFF give the input back byte for
// byte, from a file and from a pipe; libsndfile reads the output as the
// input. --no-foreign-chunks leaves the chunks out.
TEST(Containers, WavAndAiffComeBackByteForByte) {
    using namespace fixtures;
    const auto with_mask = [](unsigned channels, std::uint32_t mask) {
        bytes fmt = fmt_extensible(channels, 8000, 24, 24);
        for (int i = 0; i < 4; ++i) fmt[8 + 20 + i] = static_cast<std::uint8_t>(mask >> (8 * i));
        return fmt;
    };
    struct Case {
        const char *name, *extension;
        bytes file;
    };
    const bytes mark = aiff_chunk("MARK", bytes{0, 1, 0, 1, 0, 0, 0, 10, 3, 'o', 'n', 'e'});
    const std::vector<Case> cases = {
        {"0x603, bext before, LIST/INFO after", "wav",
         wav(with_mask(4, 0x603) + riff_chunk("bext", bytes(603, 'b')) + riff_chunk("data", samples(4, 700, 3, 24)) +
             info_list("Title"))},
        {"0x103, cue and smpl", "wav",
         wav(with_mask(3, 0x103) + riff_chunk("cue ", bytes(28, 'c')) + riff_chunk("data", samples(3, 700, 3, 24)) +
             riff_chunk("smpl", bytes(37, 's')))},
        {"0x4", "wav", wav(with_mask(2, 0x4) + riff_chunk("data", samples(2, 700, 3, 24)))},
        {"odd chunks, odd data", "wav",
         wav(fmt_pcm(1, 8000, 24) + riff_chunk("JUNK", bytes(3, 'j')) + riff_chunk("data", samples(1, 701, 3, 24)) +
             info_list("Odd") + riff_chunk("iXML", bytes(5, 'x')))},
        {"RF64 with LIST/INFO, bext and smpl after", "rf64",
         sized_rf64(rf64(with_mask(2, 0x3), samples(2, 700, 3, 24), 2 * 700 * 3,
                         info_list("Title") + riff_chunk("bext", bytes(603, 'b')) + riff_chunk("smpl", bytes(37, 's'))),
                    700)},
        {"W64 with bext before, junk after an odd data chunk", "w64",
         w64(w64_chunk("fmt ", fmt_body(1, 8000, 24)) + w64_chunk("bext", bytes(13, 'b')) +
             w64_chunk("data", samples(1, 701, 3, 24)) + w64_chunk("junk", bytes(5, 'j')))},
        {"NAME, ANNO and MARK", "aiff",
         aiff(comm(2, 700, 16, extended(8000)) + aiff_chunk("NAME", bytes(5, 'n')) + mark +
              ssnd(samples(2, 700, 2, 16, true)) + aiff_chunk("ANNO", bytes(3, 'a')))},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        const std::string in = dir / (std::string("in.") + c.extension);
        const std::string out = dir / (std::string("out.") + c.extension);
        write_file(in, c.file);
        for (bool piped : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (piped ? ", pipe" : ", file"));
            const std::vector<std::string> args = {"encode", "-f", piped ? "-" : in, "-o", dir / "a.tta"};
            const Result enc = piped ? run_piped(dir, args, c.file) : run_pelk(args);
            ASSERT_EQ(enc.status, 0) << enc.err;
            EXPECT_FALSE(contains(enc.err, "warning")) << enc.err;
            const Result dec = run_pelk({"decode", "-f", dir / "a.tta", "-o", out});
            ASSERT_EQ(dec.status, 0) << dec.err;
            EXPECT_FALSE(contains(dec.err, "warning")) << dec.err;
            EXPECT_TRUE(read_file(out) == c.file);
            EXPECT_TRUE(read_audio(out).samples == read_audio(in).samples);
            // The stream holds the audio chunk's samples, not the chunks after it.
            ASSERT_EQ(run_pelk({"decode", "-f", dir / "a.tta", "-o", dir / "plain.wav"}).status, 0);
            EXPECT_EQ(read_audio(dir / "plain.wav").frames(), std::string(c.extension) == "w64" ? 701 : read_audio(in).frames());
        }
        const Result bare = run_pelk({"encode", "-f", "--no-foreign-chunks", in, "-o", dir / "b.tta"});
        ASSERT_EQ(bare.status, 0) << bare.err;
        ASSERT_EQ(run_pelk({"decode", "-f", dir / "b.tta", "-o", out}).status, 0);
        // (libsndfile reads a W64 input on into the chunks after its data: the WAV decoded above is the reference.)
        EXPECT_TRUE(read_audio(out).samples == read_audio(dir / "plain.wav").samples);
        // Without chunks to keep, pelk's own header is the input's.
        EXPECT_EQ(read_file(out) == c.file, std::string(c.name) == "0x4") << c.name;
    }
}

// Every field libsndfile has a string for is read back from each output as
// it was set, or named on standard error: none is dropped or changed
// without a word (libsndfile adds its name to the software string, and its
// RF64 writer takes the licence and writes none).
TEST(Containers, LibsndfileOutputsKeepOrNameEachField) {
    struct Field {
        const char *name;
        int string;
    };
    const Field fields[] = {{"TITLE", SF_STR_TITLE},     {"ARTIST", SF_STR_ARTIST},   {"ALBUM", SF_STR_ALBUM},
                            {"DATE", SF_STR_DATE},       {"TRACKNUMBER", SF_STR_TRACKNUMBER}, {"GENRE", SF_STR_GENRE},
                            {"COMMENT", SF_STR_COMMENT}, {"COPYRIGHT", SF_STR_COPYRIGHT}, {"ENCODER", SF_STR_SOFTWARE},
                            {"LICENSE", SF_STR_LICENSE}};
    ScratchDir dir;
    write_file(dir / "in.wav", wav_with_mask(2, 0x3));
    std::vector<std::string> args = {"encode", "-f", dir / "in.wav", "-o", dir / "a.tta"};
    for (const Field &f : fields) {
        args.push_back("-T");
        args.push_back(std::string(f.name) + "=value of " + f.name);
    }
    ASSERT_EQ(run_pelk(args).status, 0);
    // FLAC is written through libFLAC and read back with metaflac in pelk_flac_test.
    for (const char *format : {"w64", "rf64", "caf", "aiff", "wav"}) {
        const std::string out = dir / (std::string("out.") + format);
        const Result dec = run_pelk({"decode", "-f", dir / "a.tta", "-o", out});
        ASSERT_EQ(dec.status, 0) << dec.err;
        SF_INFO info{};
        SNDFILE *file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << format;
        for (const Field &f : fields) {
            const char *back = sf_get_string(file, f.string);
            const bool kept = back && std::string(back) == std::string("value of ") + f.name;
            const bool named = contains(dec.err, f.name);
            // AIFF keeps the fields libsndfile does not read in its ID3 chunk (tested above).
            if (std::string(format) == "aiff" && !named) continue;
            EXPECT_TRUE(kept != named) << format << " " << f.name << ": " << (back ? back : "(none)") << "\n" << dec.err;
        }
        sf_close(file);
    }
}

// A tagged stream decoded from a pipe gives the output the file gives, in
// every format and onto a file or standard output alike (and so does
// standard input redirected from the file): the pipe is copied first, so
// the tags after its frames (APEv2, ID3v1) are known before the output's
// header, as are kept WAV chunks, and a seek table that cannot be used
// hides nothing either.
TEST(Containers, DecodingFromAPipeGivesWhatTheFileGives) {
    ScratchDir dir;
    write_file(dir / "in.wav", fixtures::wav(fixtures::fmt_pcm(2, 8000, 16) +
                                             fixtures::riff_chunk("data", fixtures::samples(2, 20000, 2, 16))));
    // A WAV whose chunks the stream keeps (PCM_CONTAINER_CHUNKS), with its tags at the end.
    write_file(dir / "chunks.wav", fixtures::wav(fixtures::fmt_pcm(2, 8000, 16) + fixtures::riff_chunk("bext", bytes(13, 'b')) +
                                                 fixtures::riff_chunk("data", fixtures::samples(2, 20000, 2, 16)) +
                                                 fixtures::riff_chunk("smpl", bytes(36, 's'))));
    const std::vector<std::string> fields = {"-T", "TITLE=Song", "-T", "ARTIST=Band", "-T", "ALBUM=Record",
                                             "-T", "GENRE=Jazz"};
    const auto encode = [&](const std::string &in, const std::string &out, std::vector<std::string> extra) {
        std::vector<std::string> args = {"encode", "-f", dir / in, "-o", dir / out};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), fields.begin(), fields.end());
        ASSERT_EQ(run_pelk(args).status, 0) << out;
    };
    encode("in.wav", "front.tta", {});
    encode("in.wav", "ape.tta", {"--tag-format", "ape"});
    encode("chunks.wav", "chunks.tta", {"--tag-format", "ape"});
    ASSERT_EQ(run_pelk({"encode", "-f", "--no-tags", "--no-md5", dir / "in.wav", "-o", dir / "v1.tta"}).status, 0);
    // An ID3v1 tag appended by hand: title, artist, album, year, track 3, genre 8 (Jazz).
    bytes v1 = read_file(dir / "v1.tta");
    bytes tag(128, 0);
    const auto put = [&](std::size_t at, const std::string &text) { std::copy(text.begin(), text.end(), tag.begin() + at); };
    put(0, "TAG");
    put(3, "Song");
    put(33, "Band");
    put(63, "Record");
    put(93, "1999");
    tag[126] = 3;
    tag[127] = 8;
    v1.insert(v1.end(), tag.begin(), tag.end());
    write_file(dir / "v1.tta", v1);
    // The APEv2 stream with its seek table's CRC spoilt: frames are decoded in a row.
    bytes spoilt = read_file(dir / "ape.tta");
    ASSERT_EQ(std::memcmp(spoilt.data(), "TTA1", 4), 0);
    spoilt[22] ^= 0x01;
    write_file(dir / "spoilt.tta", spoilt);

    for (const char *stream : {"front.tta", "ape.tta", "v1.tta", "chunks.tta", "spoilt.tta"}) {
        const bytes input = read_file(dir / stream);
        for (const char *format : {"wav", "aiff", "w64", "rf64", "caf", "flac", "oga", "raw"}) {
            SCOPED_TRACE(std::string(stream) + " to " + format);
            const Result file = run_pelk({"decode", "-f", "--format", format, dir / stream, "-o", dir / "file.out"});
            ASSERT_EQ(file.status, 0) << file.err;
            const bytes want = read_file(dir / "file.out");
            // Kept chunks come back in WAV only, and every other output names them.
            const bool chunks_lost = std::string(stream) == "chunks.tta" && std::string(format) != "wav";
            EXPECT_EQ(contains(file.err, "bext and smpl chunks are not in the output"), chunks_lost) << file.err;
            // The tags are there, not merely missing from both.
            if (std::string(format) == "wav") {
                EXPECT_TRUE(contains(std::string(want.begin(), want.end()), "Record"));
            }
            const Result to_file = run_piped(dir, {"decode", "-f", "--format", format, "-", "-o", dir / "pipe.out"}, input);
            ASSERT_EQ(to_file.status, 0) << to_file.err;
            EXPECT_TRUE(read_file(dir / "pipe.out") == want);
            const Result to_stdout = run_piped(dir, {"decode", "--format", format, "-", "-o", "-"}, input);
            ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
            EXPECT_TRUE(bytes(to_stdout.out.begin(), to_stdout.out.end()) == want);
            // Standard input redirected from the file is read in place, the same way.
            const Result redirected =
                run_pelk({"decode", "-f", "--format", format, "-", "-o", dir / "redirected.out"}, {dir / stream, ""});
            ASSERT_EQ(redirected.status, 0) << redirected.err;
            EXPECT_TRUE(read_file(dir / "redirected.out") == want);
            // What a format cannot hold is named alike; nothing more from the pipe.
            for (const Result *r : {&to_file, &to_stdout, &redirected}) {
                EXPECT_EQ(contains(r->err, "no place for"), contains(file.err, "no place for")) << r->err;
                EXPECT_FALSE(contains(r->err, "not written")) << r->err;
            }
        }
    }
}

}  // namespace
