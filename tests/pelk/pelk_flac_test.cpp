// FLAC through pelk and back, read by metaflac (which knows nothing of the
// stream format): every Vorbis comment as it stands, the pictures, the cue
// sheet, STREAMINFO, the seek table and padding as the flac tool writes
// them, from files and from pipes alike; cue sheets given with --cue; and
// pelk tag's pictures and listing.
#include <gtest/gtest.h>

#include <tta/tta.h>

#include <fstream>

#include "pelk_test_util.h"

using namespace pelk_test;

namespace {

std::string metaflac(const std::vector<std::string> &args) {
    const Result r = run_program("metaflac", args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

void write_text(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A tiny PNG of the size given (its IHDR is what matters here).
std::string png(unsigned width, unsigned height) {
    std::string b = "\x89PNG\r\n\x1a\n";
    const auto be32 = [&](unsigned v) {
        for (int s = 24; s >= 0; s -= 8) b += static_cast<char>(v >> s & 0xFF);
    };
    be32(13);
    b += "IHDR";
    be32(width);
    be32(height);
    b += std::string("\x08\x02\x00\x00\x00", 5);
    be32(0);  // CRC, unchecked by readers of the header
    return b + std::string(40, '\x5A');
}

const char *const cd_cue =
    "PERFORMER \"The Band\"\nTITLE \"An Album\"\nFILE \"a.wav\" WAVE\n"
    "  TRACK 01 AUDIO\n    TITLE \"First\"\n    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    ISRC ABCDE1234567\n    INDEX 00 00:00:40\n    INDEX 01 00:00:50\n";

struct Source {
    const char *name;
    int channels, rate, bits;
    bool tagged;  // the album's fields and two pictures
    bool cue;     // a CUESHEET block from cd_cue
};

const Source sources[] = {
    {"album", 2, 44100, 16, true, true},
    {"plain24", 1, 48000, 24, false, false},
    {"cue48k", 2, 48000, 24, false, true},  // no CD: offsets of 640 samples a cue frame
};

class PelkFlac : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new ScratchDir();
        write_file(*dir / "front.png", to_bytes(png(300, 200)));
        write_file(*dir / "back.png", to_bytes(png(20, 10)));
        write_text(*dir / "c.cue", cd_cue);
        std::string lyrics = "First line\nSecond line\n\nafter an empty one";
        write_text(*dir / "lyrics.txt", lyrics);
        write_text(*dir / "long.txt", std::string(5000, 'k'));
        for (const Source &s : sources) {
            const std::string wav = *dir / (std::string(s.name) + ".wav");
            ASSERT_TRUE(write_audio(wav, make_audio(s.channels, s.rate, s.rate * 2 + 77, s.bits),
                                    SF_FORMAT_WAV | (s.bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24)));
            std::vector<std::string> args = {"-s", "-f", "-o", source(s), wav};
            if (s.cue) args.push_back("--cuesheet=" + *dir / "c.cue");
            if (s.tagged) {
                for (const char *t : {"TITLE=Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC", "ARTIST=One",
                                      "ARTIST=Two", "ALBUM=An Album", "ALBUMARTIST=Various", "DATE=2024",
                                      "TRACKNUMBER=4", "TRACKTOTAL=12", "DISCNUMBER=1", "DISCTOTAL=2",
                                      "GENRE=Jazz", "COMPOSER=Someone", "REPLAYGAIN_TRACK_GAIN=-3.10 dB",
                                      "MY CUSTOM FIELD=x=y"})
                    args.push_back(std::string("-T") + t);
                args.push_back("--tag-from-file=LYRICS=" + *dir / "lyrics.txt");
                args.push_back("--tag-from-file=NOTES=" + *dir / "long.txt");
                args.push_back("--picture=3||Front of the box||" + *dir / "front.png");
                args.push_back("--picture=4|image/png|Back, \xC3\xA9|20x10x24/0|" + *dir / "back.png");
            }
            const Result r = run_program("flac", args);
            ASSERT_EQ(r.status, 0) << r.err;
            // flac -T leaves an empty value out; metaflac sets it.
            if (s.tagged) metaflac({"--set-tag=EMPTYFIELD=", source(s)});
        }
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string source(const Source &s) { return *dir / (std::string(s.name) + ".flac"); }
    static std::vector<std::uint8_t> to_bytes(const std::string &s) { return {s.begin(), s.end()}; }
    static ScratchDir *dir;
};

ScratchDir *PelkFlac::dir = nullptr;

// Everything metaflac shows of a FLAC file but its padding (which metaflac's
// own edit of the source used) and the vendor string.
struct FlacView {
    std::string comments, blocks, md5;
};

FlacView view(const std::string &path) {
    FlacView v;
    v.comments = metaflac({"--export-tags-to=-", path});
    v.blocks = metaflac({"--list", "--block-type=STREAMINFO,SEEKTABLE,CUESHEET,PICTURE", path});
    v.md5 = metaflac({"--show-md5sum", path});
    return v;
}

TEST_F(PelkFlac, ThroughTheStreamAndBackAsItWas) {
    for (const Source &s : sources) {
        SCOPED_TRACE(s.name);
        const FlacView before = view(source(s));
        const std::string tta = *dir / (std::string(s.name) + ".tta");
        Result r = run_pelk({"encode", "-f", "-V", source(s), "-o", tta});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(contains(r.err, "not carried over")) << r.err;
        // From a pipe: the same stream, tags and all.
        const std::string piped = *dir / (std::string(s.name) + "-piped.tta");
        r = run_pelk({"encode", "-f", "-", "-o", piped}, {source(s), ""});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(read_file(piped) == read_file(tta));

        const std::string back = *dir / (std::string(s.name) + "-back.flac");
        r = run_pelk({"decode", "-f", tta, "-o", back});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
        const FlacView after = view(back);
        EXPECT_EQ(after.comments, before.comments);
        EXPECT_EQ(after.blocks, before.blocks);
        EXPECT_EQ(after.md5, before.md5);
        EXPECT_TRUE(contains(metaflac({"--list", "--block-type=PADDING", back}), "length: 8192"));
        // To a pipe: the same file.
        const std::string to_pipe = *dir / (std::string(s.name) + "-stdout.flac");
        r = run_pelk({"decode", "--format", "flac", tta, "-o", "-"}, {"", to_pipe});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(read_file(to_pipe) == read_file(back));
    }
}

// metaflac's listing of the blocks an Ogg FLAC file and a FLAC file share,
// one kind after the other (Ogg FLAC puts the comments second; the seek
// table's offsets differ, and which block is last).
std::string shared_blocks(const std::string &path) {
    std::string kept;
    for (const char *type : {"STREAMINFO", "VORBIS_COMMENT", "CUESHEET", "PICTURE"}) {
        const std::string all = metaflac({"--list", std::string("--block-type=") + type, path});
        std::string line;
        for (char c : all) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (!contains(line, "is last:") && !contains(line, "METADATA block #")) kept += line + "\n";
            line.clear();
        }
    }
    return kept;
}

// Ogg FLAC goes through libFLAC as FLAC does: a TTA stream decoded to Ogg
// FLAC carries every comment, picture, the cue sheet and the MD5 (the file
// and standard output alike), and Ogg FLAC encoded from a file, a pipe or
// as the flac tool writes it gives the tags back.
TEST_F(PelkFlac, OggFlacCarriesWhatFlacCarries) {
    for (const Source &s : sources) {
        SCOPED_TRACE(s.name);
        const std::string tta = *dir / (std::string(s.name) + "-ogg.tta");
        ASSERT_EQ(run_pelk({"encode", "-f", source(s), "-o", tta}).status, 0);
        const std::string oga = *dir / (std::string(s.name) + ".oga");
        Result r = run_pelk({"decode", "-f", tta, "-o", oga});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(contains(r.err, "warning")) << r.err;
        EXPECT_EQ(shared_blocks(oga), shared_blocks(source(s)));
        EXPECT_EQ(run_program("flac", {"-t", "-s", oga}).status, 0);
        const std::string to_pipe = *dir / (std::string(s.name) + "-stdout.oga");
        r = run_pelk({"decode", "--format", "oga", tta, "-o", "-"}, {"", to_pipe});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(read_file(to_pipe) == read_file(oga));

        const std::string foreign = *dir / (std::string(s.name) + "-flac.oga");
        ASSERT_EQ(run_program("flac", {"-s", "-f", "--ogg", source(s), "-o", foreign}).status, 0);
        const std::string listing = run_pelk({"tag", tta}).out;
        for (const std::string &in : {oga, foreign}) {
            for (bool piped : {false, true}) {
                SCOPED_TRACE(in + (piped ? " (pipe)" : ""));
                const std::string back = *dir / "back-ogg.tta";
                r = piped ? run_pelk({"encode", "-f", "-", "-o", back}, {in, ""})
                          : run_pelk({"encode", "-f", in, "-o", back});
                ASSERT_EQ(r.status, 0) << r.err;
                EXPECT_TRUE(contains(r.err, "Ogg FLAC")) << r.err;
                EXPECT_EQ(run_pelk({"tag", back}).out, listing);
                EXPECT_EQ(run_pelk({"compare", back, tta}).status, 0);
            }
        }
    }
}

// A cue sheet given with --cue: the CUESHEET field, listed by pelk info,
// and on decoding to FLAC the block flac makes of the same sheet.
TEST_F(PelkFlac, CueSheetFromAFile) {
    const std::string tta = *dir / "cue.tta";
    Result r = run_pelk({"encode", "-f", "--no-tags", "--cue", *dir / "c.cue", *dir / "album.wav", "-o", tta});
    ASSERT_EQ(r.status, 0) << r.err;
    tta_tags *tags = nullptr;
    ASSERT_EQ(tta_tags_read_path(&tags, tta.c_str()), TTA_OK);
    EXPECT_STREQ(tta_tags_get(tags, "CUESHEET"), cd_cue);
    tta_tags_free(tags);
    r = run_pelk({"info", tta});
    EXPECT_TRUE(contains(r.out, "cue sheet (CUESHEET): 2 tracks, An Album")) << r.out;
    EXPECT_TRUE(contains(r.out, "01  00:00:00  0            0:00.666  First\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "02  00:00:50  29400        0:01.335  Second  ISRC ABCDE1234567\n")) << r.out;

    r = run_pelk({"decode", "-f", tta, "-o", *dir / "cue.flac"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(metaflac({"--list", "--block-type=CUESHEET", *dir / "cue.flac"}),
              metaflac({"--list", "--block-type=CUESHEET", source(sources[0])}));
    EXPECT_EQ(metaflac({"--export-tags-to=-", *dir / "cue.flac"}), "");
    // A part of the stream gets no cue sheet: its times are the whole stream's.
    r = run_pelk({"decode", "-f", "--skip", "1s", tta, "-o", *dir / "part.flac"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "the cue sheet (CUESHEET) is left out")) << r.err;
    EXPECT_EQ(metaflac({"--list", "--block-type=CUESHEET", *dir / "part.flac"}), "");

    // What is no cue sheet is refused with libcue's reason; nothing is written.
    write_text(*dir / "bad.cue", "this is no cue sheet\n");
    r = run_pelk({"encode", "-f", "--cue", *dir / "bad.cue", *dir / "album.wav", "-o", *dir / "bad.tta"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "is no cue sheet")) << r.err;
    EXPECT_FALSE(exists(*dir / "bad.tta"));
}

// pelk tag: pictures in flac's form, exported byte for byte, removed by number.
TEST_F(PelkFlac, TagPictures) {
    const std::string tta = *dir / "pictures.tta";
    ASSERT_EQ(run_pelk({"encode", "-f", "--no-tags", *dir / "plain24.wav", "-o", tta}).status, 0);
    Result r = run_pelk({"tag", tta, "--picture", *dir / "front.png", "--picture",
                         "4|image/png|On the back|20x10x24|" + *dir / "back.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_pelk({"tag", tta});
    EXPECT_TRUE(contains(r.out, "# picture 1: front cover (type 3), image/png, \"\", 73 bytes, 300x200x24\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "# picture 2: back cover (type 4), image/png, \"On the back\", 73 bytes, 20x10x24\n")) << r.out;

    ASSERT_EQ(run_pelk({"tag", tta, "--export-picture", "2", *dir / "out.png"}).status, 0);
    EXPECT_TRUE(read_file(*dir / "out.png") == read_file(*dir / "back.png"));
    // An existing file is replaced only with --force.
    EXPECT_EQ(run_pelk({"tag", tta, "--export-picture", "1", *dir / "out.png"}).status, 1);
    EXPECT_TRUE(read_file(*dir / "out.png") == read_file(*dir / "back.png"));
    ASSERT_EQ(run_pelk({"tag", tta, "--export-picture", "1", *dir / "out.png", "--force"}).status, 0);
    EXPECT_TRUE(read_file(*dir / "out.png") == read_file(*dir / "front.png"));
    r = run_pelk({"tag", tta, "--export-picture", "3", *dir / "none.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "has no picture 3 (it has 2 pictures)")) << r.err;
    EXPECT_FALSE(exists(*dir / "none.png"));

    ASSERT_EQ(run_pelk({"tag", tta, "--remove-picture", "1"}).status, 0);
    r = run_pelk({"tag", tta});
    EXPECT_TRUE(contains(r.out, "# picture 1: back cover")) << r.out;
    EXPECT_FALSE(contains(r.out, "# picture 2")) << r.out;

    for (const char *bad : {"3|image/png|two|pipes", "21||||x.png", "3|||10x10|x.png", "||||"}) {
        r = run_pelk({"tag", tta, "--picture", bad});
        EXPECT_EQ(r.status, 2) << bad << ": " << r.err;
    }
}

// The listing is a text that --import reads back exactly, whatever the values.
TEST_F(PelkFlac, ListingImportsExactly) {
    const std::string a = *dir / "listed.tta", b = *dir / "imported.tta";
    // No audio MD5 either: the fields are all the listing's.
    ASSERT_EQ(run_pelk({"encode", "-f", "--no-tags", "--no-md5", *dir / "plain24.wav", "-o", a}).status, 0);
    ASSERT_EQ(run_pelk({"encode", "-f", "--no-tags", "--no-md5", *dir / "plain24.wav", "-o", b, "-T", "OLD=gone"}).status,
              0);
    const std::vector<std::pair<std::string, std::string>> values = {
        {"LYRICS", "one\ntwo\r\nthree\n"}, {"EMPTY", ""},           {"PATH", "C:\\music\\n not a newline"},
        {"TAB", "a\tb"},                   {"#HASH", "# not a comment"}, {"SPACES", "  both ends  "},
        {"CONTROL", "bell\x07 and C1 \xC2\x9B"}, {"ARTIST", "One"}, {"ARTIST", "Two"},
    };
    tta_tags *tags = nullptr;
    ASSERT_EQ(tta_tags_create(&tags), TTA_OK);
    for (const auto &v : values) ASSERT_EQ(tta_tags_add(tags, v.first.c_str(), v.second.c_str()), TTA_OK) << v.first;
    const std::string written = *dir / "listed-tags.tta";
    ASSERT_EQ(tta_tags_write_file(tags, TTA_TAG_ID3V2, a.c_str(), written.c_str()), TTA_OK);
    tta_tags_free(tags);

    const std::string listing = *dir / "listing.txt";
    ASSERT_EQ(run_pelk({"tag", written}, {"", listing}).status, 0);
    Result r = run_pelk({"tag", b, "--clear", "--import", listing});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(tta_tags_read_path(&tags, b.c_str()), TTA_OK);
    ASSERT_EQ(tta_tags_count(tags), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const char *name, *value;
        tta_tags_field(tags, i, &name, &value);
        EXPECT_EQ(name, values[i].first);
        EXPECT_EQ(value, values[i].second) << name;
    }
    tta_tags_free(tags);
}

}  // namespace
