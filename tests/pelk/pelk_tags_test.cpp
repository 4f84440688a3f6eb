// Tags through pelk: a FLAC file's Vorbis comments and picture into the
// stream and on into a WAV file's LIST/INFO (read back with libsndfile), a
// WAV file's strings into the stream, the encode options, pelk info's
// listing, and pelk tag's edits, which leave every frame byte-identical.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <tta/tta.h>

#include <algorithm>
#include <cstring>

#include "pelk_test_util.h"

using namespace pelk_test;

namespace {

using bytes = std::vector<std::uint8_t>;
using fields = std::vector<std::pair<std::string, std::string>>;

// UTF-8 sequences of two and three bytes, to show that text passes through every format unharmed.
// The literal is split before the "e" because a hex escape takes in every hex digit that follows
// it.
const std::string title = "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC";

// The eight-byte PNG signature and then the bytes 0 to 99, 108 in all. There is no real image
// behind it, so it serves only where a picture is recognised by its first bytes and carried whole.
bytes png() {
    bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (int i = 0; i < 100; ++i) b.push_back(static_cast<std::uint8_t>(i));
    return b;
}

// Big-endian, as FLAC's picture block wants its numbers: 3 becomes 00 00 00 03.
void put_be32(bytes &b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
// Little-endian, as Vorbis comments want theirs even inside a FLAC file: 4 becomes 04 00 00 00.
void put_le32(bytes &b, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// A FLAC file written by libsndfile, its comment block replaced by ours
// and a picture block added.
void write_tagged_flac(const std::string &path, const fields &comments, const bytes &picture) {
    // A failed ASSERT returns from this helper alone, which is why it is void; the calling test
    // goes on.
    ASSERT_TRUE(write_audio(path, make_audio(2, 44100, 30000, 16), SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    const bytes flac = read_file(path);
    ASSERT_EQ(std::memcmp(flac.data(), "fLaC", 4), 0);
    std::vector<std::pair<int, bytes>> blocks;
    std::size_t at = 4;
    // Each metadata block has a 4-byte header: the top bit marks the last block, seven bits give
    // the type and three bytes the big-endian size, so 00 00 22 is 34. When the loop ends, at is
    // the offset of the first audio frame.
    for (bool last = false; !last;) {
        last = flac[at] & 0x80;
        const int type = flac[at] & 0x7F;
        const std::size_t size = std::size_t{flac[at + 1]} << 16 | std::size_t{flac[at + 2]} << 8 | flac[at + 3];
        // Type 4 is the comment block. It is dropped because a FLAC stream may hold only one and
        // ours goes in below. The last-block flag is not kept either, as the order changes.
        if (type != 4) blocks.emplace_back(type, bytes(flac.begin() + at + 4, flac.begin() + at + 4 + size));
        at += 4 + size;
    }
    bytes vc;
    // The comment block starts with a vendor string, here "test", and then the number of fields;
    // every string has its length in front.
    put_le32(vc, 4);
    vc.insert(vc.end(), {'t', 'e', 's', 't'});
    put_le32(vc, static_cast<std::uint32_t>(comments.size()));
    for (const auto &c : comments) {
        const std::string s = c.first + "=" + c.second;
        // The length counts bytes, not characters: "ARTIST=One" gives 10, and a letter outside
        // ASCII counts more than once.
        put_le32(vc, static_cast<std::uint32_t>(s.size()));
        vc.insert(vc.end(), s.begin(), s.end());
    }
    bytes pic;
    // Picture type 3 is the front cover. The 9 and the 5 below are the lengths of "image/png" and
    // "cover" and must change with those strings.
    put_be32(pic, 3);
    put_be32(pic, 9);
    for (char c : std::string("image/png")) pic.push_back(static_cast<std::uint8_t>(c));
    put_be32(pic, 5);
    for (char c : std::string("cover")) pic.push_back(static_cast<std::uint8_t>(c));
    // Width, height, colour depth and palette size, all left at 0 for unknown, since png() has no
    // image to measure.
    for (int i = 0; i < 4; ++i) put_be32(pic, 0);
    put_be32(pic, static_cast<std::uint32_t>(picture.size()));
    pic.insert(pic.end(), picture.begin(), picture.end());
    // FLAC requires the stream information block to come first, so the new blocks go in after
    // index 0.
    blocks.insert(blocks.begin() + 1, {4, vc});
    blocks.insert(blocks.begin() + 2, {6, pic});
    bytes out = {'f', 'L', 'a', 'C'};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const bytes &b = blocks[i].second;
        // The last-block bit is worked out afresh from the new order; a reader would otherwise
        // stop too early or run on into the audio.
        out.push_back(static_cast<std::uint8_t>(blocks[i].first | (i + 1 == blocks.size() ? 0x80 : 0)));
        // The size field has 24 bits, so a block body must stay under 16 MiB.
        out.push_back(static_cast<std::uint8_t>(b.size() >> 16));
        out.push_back(static_cast<std::uint8_t>(b.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(b.size()));
        out.insert(out.end(), b.begin(), b.end());
    }
    // The audio frames follow byte for byte from where the first loop stopped, so the samples stay
    // those libsndfile encoded.
    out.insert(out.end(), flac.begin() + static_cast<std::ptrdiff_t>(at), flac.end());
    write_file(path, out);
}

// What a test compares before and after an edit, copied out so that nothing points into the tag
// library's object.
struct StreamTags {
    fields list;      // without the audio's MD5, which is the stream's
    std::string md5;  // AUDIO_MD5
    std::vector<std::pair<std::string, std::size_t>> pictures;  // MIME, size
    tta_tags_layout layout{};
    bytes frames;  // header, seek table and frames
};

// Reads the file through the tta library instead of pelk's own listing, so that pelk is not
// checked against itself. If the tags cannot be read, the failure is recorded and an empty result
// comes back, which is why callers who compare frames should first know they are not empty.
StreamTags stream_tags(const std::string &path) {
    StreamTags s;
    tta_tags *t = nullptr;
    EXPECT_EQ(tta_tags_read_path(&t, path.c_str()), TTA_OK) << path;
    if (!t) return s;
    for (std::size_t i = 0; i < tta_tags_count(t); ++i) {
        const char *n, *v;
        tta_tags_field(t, i, &n, &v);
        // The MD5 depends on the samples, so it is set apart; otherwise each expected list would
        // have to contain it.
        if (std::string(n) == TTA_TAG_AUDIO_MD5)
            s.md5 = v;
        else
            s.list.emplace_back(n, v);
    }
    // Sorted by name and then value, to match sorted(): the tests compare which fields there are,
    // not their order in the file.
    std::sort(s.list.begin(), s.list.end());
    for (std::size_t i = 0; i < tta_tags_picture_count(t); ++i) {
        tta_picture p{};
        tta_tags_picture(t, i, &p);
        s.pictures.emplace_back(p.mime, p.size);
    }
    // The layout, like the strings above, must be taken before the tags are freed.
    tta_tags_layout_of(t, &s.layout);
    tta_tags_free(t);
    const bytes file = read_file(path);
    // The offsets count from the start of the file, so a tag in front may grow or shrink and this
    // slice still starts at the stream header. It ends with the last frame and leaves out a tag
    // behind it.
    s.frames.assign(file.begin() + static_cast<std::ptrdiff_t>(s.layout.header_offset),
                    file.begin() + static_cast<std::ptrdiff_t>(s.layout.frames_offset + s.layout.frames_size));
    return s;
}

// A missing string or an unreadable file comes back as a text in brackets, so a failed comparison
// shows which of the two happened.
std::string info_string(const std::string &wav, int type) {
    SF_INFO info{};
    SNDFILE *f = sf_open(wav.c_str(), SFM_READ, &info);
    if (!f) return "(cannot open)";
    const char *s = sf_get_string(f, type);
    // The string belongs to the open file and must be copied before sf_close.
    const std::string out = s ? s : "(none)";
    sf_close(f);
    return out;
}

fields sorted(fields f) {
    std::sort(f.begin(), f.end());
    return f;
}

TEST(PelkTags, FlacToStreamToWav) {
    ScratchDir dir;
    // ARTIST comes twice to test repeated names, and ALBUMARTIST and the gain are there because
    // the WAV output below has no place for them.
    const fields comments = {{"TITLE", title},        {"ARTIST", "One"},         {"ARTIST", "Two"},
                             {"ALBUM", "An Album"},   {"ALBUMARTIST", "Various"}, {"DATE", "2024"},
                             {"TRACKNUMBER", "4"},    {"GENRE", "Jazz"},         {"COMMENT", "Nice"},
                             {"REPLAYGAIN_TRACK_GAIN", "-3.10 dB"}};
    write_tagged_flac(dir / "a.flac", comments, png());
    Result r = run_pelk({"encode", "-V", dir / "a.flac"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(contains(r.err, "not carried over")) << r.err;
    const StreamTags s = stream_tags(dir / "a.tta");
    EXPECT_EQ(s.list, sorted(comments));
    ASSERT_EQ(s.pictures.size(), 1u);
    EXPECT_EQ(s.pictures[0], std::make_pair(std::string("image/png"), png().size()));
    // Compared for equality, not as a bit, so a second kind of tag beside the ID3v2 one would
    // fail.
    EXPECT_EQ(s.layout.kinds, TTA_TAG_ID3V2);

    // Fields that find no place are named on standard error, but the exit status stays 0.
    r = run_pelk({"decode", dir / "a.tta"});
    ASSERT_EQ(r.status, 0) << r.err;
    // What a WAV file cannot hold is named.
    EXPECT_TRUE(contains(r.err, "ALBUMARTIST")) << r.err;
    EXPECT_TRUE(contains(r.err, "REPLAYGAIN_TRACK_GAIN")) << r.err;
    EXPECT_TRUE(contains(r.err, "the picture")) << r.err;
    const std::string wav = dir / "a.wav";
    EXPECT_EQ(info_string(wav, SF_STR_TITLE), title);
    // The WAV file gets a single artist string, so the two values are joined with "; ".
    EXPECT_EQ(info_string(wav, SF_STR_ARTIST), "One; Two");
    EXPECT_EQ(info_string(wav, SF_STR_ALBUM), "An Album");
    EXPECT_EQ(info_string(wav, SF_STR_DATE), "2024");
    EXPECT_EQ(info_string(wav, SF_STR_GENRE), "Jazz");
    EXPECT_EQ(info_string(wav, SF_STR_COMMENT), "Nice");
    EXPECT_EQ(info_string(wav, SF_STR_TRACKNUMBER), "4");
    EXPECT_EQ(read_audio(wav).samples, read_audio(dir / "a.flac").samples);

    // FLAC output holds every field and the picture (pelk_flac_test reads them back).
    r = run_pelk({"decode", dir / "a.tta", "-o", dir / "back.flac"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(contains(r.err, "no place")) << r.err;
    EXPECT_EQ(info_string(dir / "back.flac", SF_STR_TITLE), title);
    EXPECT_EQ(info_string(dir / "back.flac", SF_STR_ALBUM), "An Album");

    // Raw PCM holds none: said so.
    r = run_pelk({"decode", "--raw", dir / "a.tta"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "raw PCM holds no tags")) << r.err;
}

TEST(PelkTags, WavStringsAndEncodeOptions) {
    ScratchDir dir;
    const std::string wav = dir / "w.wav";
    {
        SF_INFO info{};
        info.channels = 1;
        info.samplerate = 8000;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE *f = sf_open(wav.c_str(), SFM_WRITE, &info);
        ASSERT_TRUE(f);
        // The strings are set ahead of the samples, and sf_close finishes the file before pelk
        // opens it.
        sf_set_string(f, SF_STR_TITLE, "Wav title");
        sf_set_string(f, SF_STR_ARTIST, "Wav artist");
        std::vector<short> pcm(8000, 100);
        sf_write_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size()));
        sf_close(f);
    }
    // The text ends in a newline but the field expected below does not: the final one is dropped
    // and the one inside is kept.
    write_file(dir / "notes.txt", {'L', 'o', 'n', 'g', '\n', 't', 'e', 'x', 't', '\n'});
    const bytes image = png();
    write_file(dir / "cover.png", image);
    // An option replaces the WAV file's value of that name, while two options of one name add up.
    // "artist" counts as ARTIST whatever its case, so the result is Other and Second without "Wav
    // artist"; the title, which no option names, stays.
    Result r = run_pelk({"encode", wav, "-T", "ARTIST=Other", "-T", "artist=Second", "-T", "REPLAYGAIN_ALBUM_GAIN=1 dB",
                         "--tag-from-file", "LYRICS=" + (dir / "notes.txt"), "--picture", dir / "cover.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    StreamTags s = stream_tags(dir / "w.tta");
    EXPECT_EQ(s.list, sorted({{"TITLE", "Wav title"},
                              {"ARTIST", "Other"},
                              {"ARTIST", "Second"},
                              {"REPLAYGAIN_ALBUM_GAIN", "1 dB"},
                              {"LYRICS", "Long\ntext"}}));
    ASSERT_EQ(s.pictures.size(), 1u);

    // --no-tags drops what the WAV file holds but not what -T gives, so "Wav artist" must be gone
    // and TITLE=Only remain.
    r = run_pelk({"encode", "-f", "--no-tags", "--tag-format", "ape", "-T", "TITLE=Only", wav});
    ASSERT_EQ(r.status, 0) << r.err;
    s = stream_tags(dir / "w.tta");
    EXPECT_EQ(s.list, fields({{"TITLE", "Only"}}));
    EXPECT_EQ(s.layout.kinds, TTA_TAG_APEV2);
    EXPECT_EQ(s.layout.id3v2_size, 0u);
    r = run_pelk({"info", dir / "w.tta"});
    EXPECT_TRUE(contains(r.out, "APEv2 at the end")) << r.out;
    EXPECT_FALSE(contains(r.out, "follow the last frame")) << r.out;  // those bytes are the tag

    // -V reads back a stream with tags on both sides.
    r = run_pelk({"encode", "-f", "-V", "--tag-format", "ape", wav});
    EXPECT_EQ(r.status, 0) << r.err;

    // A field without "=" and an unknown tag format are mistakes in the command line and exit with
    // 2; the unsuitable picture file below exits with 1.
    for (const std::vector<std::string> &bad : {std::vector<std::string>{"encode", "-f", "-T", "NOVALUE", wav},
                                                 {"encode", "-f", "--tag-format", "vorbis", wav}}) {
        r = run_pelk(bad);
        EXPECT_EQ(r.status, 2) << r.err;
    }
    r = run_pelk({"encode", "-f", "--picture", dir / "notes.txt", wav});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "is not a JPEG, PNG")) << r.err;

    // pelk info lists them.
    r = run_pelk({"encode", "-f", wav, "-T", "ALBUM=Shown"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_pelk({"info", dir / "w.tta"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "ID3v2.4 in front")) << r.out;
    EXPECT_TRUE(contains(r.out, "ALBUM=Shown")) << r.out;
    EXPECT_TRUE(contains(r.out, "TITLE=Wav title")) << r.out;
}

TEST(PelkTags, TagEditsKeepEveryFrame) {
    ScratchDir dir;
    const std::string wav = dir / "s.wav";
    ASSERT_TRUE(write_audio(wav, make_audio(2, 44100, 50000, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    Result r = run_pelk({"encode", wav, "-T", "TITLE=First", "-T", "ARTIST=A"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string tta = dir / "s.tta";
    ::chmod(tta.c_str(), 0600);
    const bytes frames = stream_tags(tta).frames;
    // Two empty slices would compare equal, so an empty one here would make the later frame checks
    // worthless.
    ASSERT_FALSE(frames.empty());
    const std::string md5 = stream_tags(tta).md5;
    ASSERT_EQ(md5.size(), 32u);

    {
        // The "#" line must be skipped, and the repeated COMPOSER must give two values.
        const std::string text = "# comment\nALBUM=Imported\nCOMPOSER=X\nCOMPOSER=Y\n";
        write_file(dir / "import.txt", bytes(text.begin(), text.end()));
    }
    write_file(dir / "cover.png", png());
    // One run of pelk tag: the arguments after the file name, then all the fields and the tag
    // kinds the file must have afterwards.
    struct step {
        std::vector<std::string> args;
        fields expected;
        unsigned kinds;
    };
    // The steps build on each other, as each edits the file the one before left. An expected list
    // is therefore the whole state: ALBUM from the second step is still there in the fourth.
    // Adding or moving a step changes the lists after it.
    const std::vector<step> steps = {
        {{"-T", "TITLE=Second", "-T", "DATE=2020"}, {{"TITLE", "Second"}, {"ARTIST", "A"}, {"DATE", "2020"}}, TTA_TAG_ID3V2},
        {{"--remove", "date", "--import", dir / "import.txt"},
         {{"TITLE", "Second"}, {"ARTIST", "A"}, {"ALBUM", "Imported"}, {"COMPOSER", "X"}, {"COMPOSER", "Y"}},
         TTA_TAG_ID3V2},
        {{"--tag-format", "ape", "--picture", dir / "cover.png"},
         {{"TITLE", "Second"}, {"ARTIST", "A"}, {"ALBUM", "Imported"}, {"COMPOSER", "X"}, {"COMPOSER", "Y"}},
         TTA_TAG_APEV2},
        {{"-T", "TITLE=Kept as APE"},  // the format the file has is kept
         {{"TITLE", "Kept as APE"}, {"ARTIST", "A"}, {"ALBUM", "Imported"}, {"COMPOSER", "X"}, {"COMPOSER", "Y"}},
         TTA_TAG_APEV2},
        {{"--clear"}, {}, TTA_TAG_APEV2},  // the audio's MD5 stays
    };
    for (const step &st : steps) {
        std::vector<std::string> args = {"tag", tta};
        args.insert(args.end(), st.args.begin(), st.args.end());
        r = run_pelk(args);
        ASSERT_EQ(r.status, 0) << st.args[0] << ": " << r.err;
        const StreamTags s = stream_tags(tta);
        EXPECT_EQ(s.list, sorted(st.expected)) << st.args[0];
        EXPECT_EQ(s.layout.kinds, st.kinds) << st.args[0];
        EXPECT_EQ(s.frames, frames) << st.args[0];
        EXPECT_EQ(s.md5, md5) << st.args[0];
        struct stat info {};
        ::stat(tta.c_str(), &info);
        // The mode set before the first edit must survive each one; a file newly made with default
        // permissions would usually show up here. The mask removes the file type bits.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << st.args[0];
    }
    EXPECT_EQ(dir.entries().size(), 4u);  // s.wav, s.tta, import.txt, cover.png: no temporary file left

    // The listing is what --import reads.
    r = run_pelk({"tag", tta, "-T", "TITLE=Listed", "-T", "X=1=2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Without an edit option, pelk tag prints the fields. The value "1=2" shows that a line is
    // split at its first "=".
    r = run_pelk({"tag", tta});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "TITLE=Listed\nX=1=2\n");  // the audio's MD5 is no field to list
    // Importing a listing with --clear keeps it.
    write_file(dir / "listed.txt", bytes(r.out.begin(), r.out.end()));
    // The listing has no MD5 line, so the value found afterwards cannot have come from the import:
    // --clear itself must leave it.
    r = run_pelk({"tag", tta, "--clear", "--import", dir / "listed.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(stream_tags(tta).md5, md5);
    // Edits that name it are refused, and the file is left as it was.
    for (const std::vector<std::string> &edit : {std::vector<std::string>{"-T", "audio_md5=00"},
                                                  {"--remove", "AUDIO_MD5"}}) {
        std::vector<std::string> args = {"tag", tta};
        args.insert(args.end(), edit.begin(), edit.end());
        r = run_pelk(args);
        EXPECT_EQ(r.status, 1) << edit[0];
        // The lower-case spelling in the first edit must be caught as well as the exact name.
        EXPECT_TRUE(contains(r.err, "AUDIO_MD5 is the audio's MD5, which belongs to the stream")) << r.err;
        EXPECT_EQ(stream_tags(tta).md5, md5);
    }
}

// ID3v2 frames the model keeps whole, and binary items, survive an edit;
// a change to APEv2 names the frames it cannot hold.
TEST(PelkTags, TagEditsKeepFramesAndBinaryItems) {
    ScratchDir dir;
    const std::string wav = dir / "s.wav";
    ASSERT_TRUE(write_audio(wav, make_audio(1, 8000, 8000, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_EQ(run_pelk({"encode", wav}).status, 0);
    // The encoder's output stays in bare as the source of the stream; tta is the copy that gets
    // the tags and all the edits.
    const std::string bare = dir / "s.tta", tta = dir / "t.tta";
    tta_tags *t = nullptr;
    ASSERT_EQ(tta_tags_create(&t), TTA_OK);
    // A GEOB body: an encoding byte, three strings each ended by a zero, then the data FF E0 00,
    // 12 bytes in all. ID3v2's unsynchronisation would put a zero between FF and E0, so an exact
    // match also shows that nothing of the kind is left in the data.
    const bytes geob = {0, 'x', '/', 'y', 0, 'f', 0, 'd', 0, 0xFF, 0xE0, 0};
    ASSERT_EQ(tta_tags_add_frame(t, "GEOB", geob.data(), geob.size()), TTA_OK);
    // The length is given because the data start with a zero byte, where a C string would end.
    ASSERT_EQ(tta_tags_set_binary(t, "Chunks", "\0\1\2", 3), TTA_OK);
    ASSERT_EQ(tta_tags_set(t, "TITLE", "t"), TTA_OK);
    ASSERT_EQ(tta_tags_write_file(t, TTA_TAG_ID3V2, bare.c_str(), tta.c_str()), TTA_OK);
    tta_tags_free(t);

    Result r = run_pelk({"tag", tta, "-T", "ARTIST=A"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("leaves out"), std::string::npos) << r.err;
    // Needs the ARTIST edit to have run. The flag says whether the GEOB frame should still be
    // there; the binary item is expected either way and is looked up in lower case to show that
    // case does not matter.
    auto check_kept = [&](bool frames) {
        tta_tags *back = nullptr;
        ASSERT_EQ(tta_tags_read_path(&back, tta.c_str()), TTA_OK);
        EXPECT_STREQ(tta_tags_get(back, "ARTIST"), "A");
        const void *data;
        std::size_t size = 0;
        EXPECT_EQ(tta_tags_binary(back, "chunks", &data, &size), TTA_OK);
        EXPECT_EQ(size, 3u);
        ASSERT_EQ(tta_tags_frame_count(back), frames ? 1u : 0u);
        const char *id;
        if (frames) {
            tta_tags_frame(back, 0, &id, &data, &size);
            const auto *b = static_cast<const std::uint8_t *>(data);
            // The bytes are compared before the tags that own them are freed.
            EXPECT_EQ(bytes(b, b + size), geob);
        }
        tta_tags_free(back);
    };
    check_kept(true);
    // What cannot be written as NAME=value is listed on lines starting with "#", which --import
    // passes over.
    r = run_pelk({"tag", tta});
    EXPECT_NE(r.out.find("# binary item \"Chunks\", 3 bytes\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("# ID3v2 frame GEOB kept whole, 12 bytes\n"), std::string::npos) << r.out;
    r = run_pelk({"decode", tta, "-o", dir / "back.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the ID3v2 frame GEOB"), std::string::npos) << r.err;  // named as left out
    r = run_pelk({"tag", tta, "--tag-format", "ape"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("ID3v2 frame GEOB"), std::string::npos) << r.err;
    // After the change to APEv2 the field and the binary item remain and only the ID3v2 frame is
    // gone.
    check_kept(false);
}

TEST(PelkTags, ProtectedStreamTaggedWithoutItsPassword) {
    ScratchDir dir;
    const std::string wav = dir / "p.wav";
    ASSERT_TRUE(write_audio(wav, make_audio(2, 44100, 30000, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    write_file(dir / "pw", {'s', 'e', 'c', 'r', 'e', 't', '\n'});
    ASSERT_EQ(run_pelk({"encode", "--password-file", dir / "pw", wav}).status, 0);
    const std::string tta = dir / "p.tta";
    const bytes frames = stream_tags(tta).frames;
    // No password is given here: the tags must be editable without it, and the protected frames
    // must come through unchanged.
    const Result r = run_pelk({"tag", tta, "-T", "TITLE=Locked"});
    ASSERT_EQ(r.status, 0) << r.err;
    const StreamTags s = stream_tags(tta);
    EXPECT_EQ(s.list, fields({{"TITLE", "Locked"}}));
    EXPECT_EQ(s.frames, frames);
}

TEST(PelkTags, TagRefusesWhatItCannotRewrite) {
    ScratchDir dir;
    const std::string wav = dir / "s.wav";
    ASSERT_TRUE(write_audio(wav, make_audio(1, 8000, 20000, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // No tag after the frames: the damage below falls in the last frame.
    ASSERT_EQ(run_pelk({"encode", "--no-md5", wav}).status, 0);
    const std::string tta = dir / "s.tta";

    bytes damaged = read_file(tta);
    // XOR with a nonzero value is certain to change the byte. At 8000 Hz a frame holds 8359
    // samples, so 20000 make two full frames and a last one of 3282.
    damaged[damaged.size() - 40] ^= 0x55;
    write_file(tta, damaged);
    Result r = run_pelk({"tag", tta, "-T", "TITLE=x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "a frame is damaged")) << r.err;
    // Each refusal must leave the file exactly as it was, so the whole content is compared, not
    // only the status.
    EXPECT_EQ(read_file(tta), damaged);

    bytes bad_table = damaged;
    // With no tag in front, the 22-byte header puts the seek table at offset 22. A flipped bit
    // there breaks the table's checksum, and without its sizes the frames have no known bounds.
    // The damaged frame is still present, but the table is what gets reported.
    bad_table[22] ^= 1;
    write_file(tta, bad_table);
    r = run_pelk({"tag", tta, "-T", "TITLE=x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "frames cannot be located")) << r.err;
    EXPECT_EQ(read_file(tta), bad_table);

    r = run_pelk({"tag", wav, "-T", "TITLE=x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "cannot read its tags: not a TTA stream")) << r.err;

    // A lying tag in front: refused with the reason, the file untouched.
    bytes lying = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20, 'T', 'I', 'T', '2', 0, 0, 0x7F, 0, 0, 0};
    // The tag declares 20 bytes: a 10-byte frame header and these 10. The frame claims 00 00 7F
    // 00, which in ID3v2.4's seven-bit bytes is 127 * 128 = 16256, far beyond the tag's end.
    lying.insert(lying.end(), 10, 0);
    bytes tagged = lying;
    // Encoding again with -f replaces the damaged stream, so the tag in front is the only thing
    // wrong with the next file.
    ASSERT_EQ(run_pelk({"encode", "-f", wav}).status, 0);
    const bytes good = read_file(tta);
    tagged.insert(tagged.end(), good.begin(), good.end());
    write_file(tta, tagged);
    // No edit is asked for: even a plain listing must fail on such a tag.
    r = run_pelk({"tag", tta});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "runs past the tag")) << r.err;
    EXPECT_EQ(read_file(tta), tagged);
}

}  // namespace
