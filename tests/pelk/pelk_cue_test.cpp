// Cue sheets: a table of sheets (one track, 99 tracks, pregaps, an index at
// the last sample, a rate that is no multiple of 75, non-ASCII titles and
// ISRCs) laid on streams, each checked in pelk info's listing and through
// decode --track and --split sample for sample against --skip/--until and
// the source; the fields each track's file carries (read by metaflac); the
// lines refused with their number; and a split never clobbering nor
// leaving half a file.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>

#include "pelk_test_util.h"

using namespace pelk_test;

namespace {

// One INDEX line of a track: number 1 is where the track starts, number 0 its pregap, and higher
// numbers are points inside it.
struct Index {
    unsigned number;
    long frame;  // CD frames, 75 a second
};
// An empty string leaves its line out of the sheet. The track's number is not stored: it follows
// from the place in the vector.
struct Track {
    std::string title, performer, isrc;
    std::vector<Index> indices;
};

// Writes CD frames as minutes, seconds and frames, so 200 becomes 00:02:50: two whole seconds are
// 150 frames and 50 remain. Minutes do not wrap at 60.
std::string msf(long frame) {
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", frame / 75 / 60, frame / 75 % 60, frame % 75);
    return text;
}

// Builds the cue text from the tracks, numbered from 01 in vector order. The PERFORMER and TITLE
// at the top belong to the album: the tests expect them back as ALBUM, and as ARTIST for a track
// without a performer. Nothing is checked here, so a bad order of indices would go into the sheet
// as it is.
std::string sheet_text(const std::vector<Track> &tracks) {
    std::string text = "PERFORMER \"The Band\"\nTITLE \"Cue Album\"\nFILE \"album.wav\" WAVE\n";
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "  TRACK %02zu AUDIO\n", i + 1);
        text += line;
        const Track &t = tracks[i];
        // Titles are appended to the string and not formatted into line, so their length is not
        // bound by its 64 bytes. A double quote in a title would end it early.
        if (!t.title.empty()) text += "    TITLE \"" + t.title + "\"\n";
        if (!t.performer.empty()) text += "    PERFORMER \"" + t.performer + "\"\n";
        if (!t.isrc.empty()) text += "    ISRC " + t.isrc + "\n";
        for (const Index &x : t.indices) {
            std::snprintf(line, sizeof line, "    INDEX %02u ", x.number);
            text += line + msf(x.frame) + "\n";
        }
    }
    return text;
}

// The stream is a temporary, closed at the end of the statement, so the file is complete before
// pelk is run on it. Binary mode keeps the bytes as given.
void write_text(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// The samples [first, end) of audio.
std::vector<std::int32_t> slice(const Audio &a, std::int64_t first, std::int64_t end) {
    // Positions count sample frames while the vector holds interleaved samples, hence the factor
    // of channels. It needs 0 <= first <= end <= frames, which is not checked.
    return {a.samples.begin() + first * a.channels, a.samples.begin() + end * a.channels};
}

struct CueCase {
    const char *name;
    int rate;
    // In sample frames, not CD frames.
    std::int64_t length;
    std::vector<Track> tracks;
};

// As many tracks as two digits can number, each starting two CD frames after the one before: track
// 1 at frame 0, track 99 at frame 196. In a stream of 200 CD frames the last track is thus four
// long and the others two.
std::vector<Track> many_tracks() {
    std::vector<Track> tracks;
    for (long k = 0; k < 99; ++k) tracks.push_back({"T" + std::to_string(k + 1), "", "", {{1, 2 * k}}});
    return tracks;
}

// Must stay above cases, which copies it: objects in one file are initialized in the order they
// are defined. A hex escape runs on over every hex digit that follows, so a letter from a to f
// straight after one would need the literal split.
const std::string nonascii = "\xC3\x89t\xC3\xA9 / No\xC3\xABl: <live>?*|";  // "Été / Noël: <live>?*|"

// At 44100 Hz a CD frame is 44100 / 75 = 588 samples, so lengths written as 588 * n are n CD
// frames.
const CueCase cases[] = {
    {"one track", 44100, 50000, {{"Only", "", "", {{1, 0}}}}},
    // The pregaps go with the track before; the first track starts at 0.
    {"pregaps", 44100, 120000,
     {{"A", "", "", {{0, 0}, {1, 33}}}, {"B", "", "", {{0, 100}, {1, 120}}}, {"C", "", "", {{1, 150}, {2, 160}}}}},
    // The last track is its last sample alone (INDEX 01 00:02:50 is sample 117600).
    {"last sample", 44100, 588 * 200 + 1, {{"A", "", "", {{1, 0}}}, {"B", "", "", {{1, 200}}}}},
    {"99 tracks", 44100, 588 * 200, many_tracks()},
    // 8000 / 75 is no whole number: frame 1 is sample 106, frame 2 sample 213.
    {"8000 Hz", 8000, 3000, {{"A", "", "", {{1, 0}}}, {"B", "", "", {{1, 1}}}, {"C", "", "", {{1, 2}}}}},
    {"text", 44100, 60000,
     {{"Plain", "", "USRC17607839", {{1, 0}}}, {nonascii, "G\xC3\xA4st", "GBAYE0000001", {{1, 40}}}}},
};

class Cue : public ::testing::TestWithParam<CueCase> {};

// Where each track begins and ends, reckoned here as the docs give it.
std::vector<std::pair<std::int64_t, std::int64_t>> expected_spans(const CueCase &c) {
    // Each track is entered as running to the end of the stream, and the next one cuts it off at
    // its own start. In the "pregaps" case the starts are frames 0, 120 and 150, which gives [0,
    // 70560), [70560, 88200) and [88200, 120000). Together the spans cover the stream without gap
    // or overlap.
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (std::size_t i = 0; i < c.tracks.size(); ++i) {
        long start = 0;
        for (const Index &x : c.tracks[i].indices)
            if (x.number == 1) start = x.frame;
        // Multiplying before dividing keeps the rounding to one step: at 8000 Hz frame 2 gives
        // 16000 / 75 = 213, whereas 8000 / 75 taken first would give 212. The widening keeps the
        // product in 64 bits.
        const std::int64_t sample = std::int64_t(start) * c.rate / 75;
        if (i) spans.back().second = sample;
        // The first track takes in whatever comes before its INDEX 01, so in "pregaps" it begins
        // at sample 0 and not at 33 * 588 = 19404.
        spans.push_back({i ? sample : 0, c.length});
    }
    return spans;
}

TEST_P(Cue, InfoTrackAndSplitAreExactToTheSample) {
    const CueCase &c = GetParam();
    ScratchDir dir;
    const Audio audio = make_audio(2, c.rate, c.length, 16, 7);
    ASSERT_TRUE(write_audio(dir / "album.wav", audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    write_text(dir / "album.cue", sheet_text(c.tracks));
    // The sheet is stored in the stream here, so the commands below need no --cue.
    Result r = run_pelk({"encode", "-T", "GENRE=Jazz", "--cue", dir / "album.cue", dir / "album.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto spans = expected_spans(c);

    r = run_pelk({"info", dir / "album.tta"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The listing shows where INDEX 01 lies, which for the first track may differ from where its
    // span begins: in "pregaps" it reads 00:00:33 and 19404, while --split starts that track at 0.
    // For later tracks the two agree.
    for (std::size_t i = 0; i < spans.size(); ++i) {
        long start = 0;
        for (const Index &x : c.tracks[i].indices)
            if (x.number == 1) start = x.frame;
        char line[96];
        std::snprintf(line, sizeof line, "#   %02zu  %s  %-10lld ", i + 1, msf(start).c_str(),
                      static_cast<long long>(i ? spans[i].first : std::int64_t(start) * c.rate / 75));
        EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
    }

    r = run_pelk({"decode", "--split", dir / "album.tta", "--output-dir", dir / "split"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The tracks put end to end must equal the source, which catches a sample lost or doubled at a
    // border.
    std::vector<std::int32_t> joined;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        char number[24];
        std::snprintf(number, sizeof number, "%02zu", i + 1);
        // The slash binds tighter than the plus, so the rest is appended to the finished path. In
        // the non-ASCII title each of / : < > ? * | turns into one underscore, and the accented
        // letters and spaces stay.
        const std::string file = dir / "split/" + number + " - " +
                                 (c.tracks[i].title == nonascii ? "\xC3\x89t\xC3\xA9 _ No\xC3\xABl_ _live____"
                                                                : c.tracks[i].title) +
                                 ".wav";
        const Audio track = read_audio(file);
        // The length is checked first and stops the test, so the comparison below is of equal
        // runs. In "last sample" the second track is one sample long, from 117600 to 117601.
        ASSERT_EQ(track.frames(), spans[i].second - spans[i].first) << file;
        EXPECT_EQ(track.samples, slice(audio, spans[i].first, spans[i].second)) << file;
        // The same part as --skip/--until gives it.
        const std::string part = dir / "part.wav";
        // The s makes the positions sample counts. part.wav is written anew for each track, hence
        // -f.
        r = run_pelk({"decode", "-f", "--skip", std::to_string(spans[i].first) + "s", "--until",
                      std::to_string(spans[i].second) + "s", dir / "album.tta", "-o", part});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_audio(part).samples, track.samples) << file;
        joined.insert(joined.end(), track.samples.begin(), track.samples.end());
    }
    EXPECT_EQ(joined, audio.samples);

    // --track: the first, the last, and a run of them.
    const std::size_t last = spans.size();
    // With a single track these shrink to "1" twice and "1-1" twice, each the whole stream. With
    // more, the last choice starts at track 2, so a run that does not begin at sample 0 is tried
    // too.
    const std::pair<std::string, std::pair<std::int64_t, std::int64_t>> choices[] = {
        {"1", spans[0]},
        {std::to_string(last), spans[last - 1]},
        {"1-" + std::to_string(last), {0, c.length}},
        {std::to_string(last > 1 ? 2 : 1) + "-" + std::to_string(last), {spans[last > 1 ? 1 : 0].first, c.length}},
    };
    for (const auto &choice : choices) {
        r = run_pelk({"decode", "-f", "--track", choice.first, dir / "album.tta", "-o", dir / "track.wav"});
        ASSERT_EQ(r.status, 0) << choice.first << ": " << r.err;
        EXPECT_EQ(read_audio(dir / "track.wav").samples, slice(audio, choice.second.first, choice.second.second))
            << choice.first;
    }
}

INSTANTIATE_TEST_SUITE_P(Sheets, Cue, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<CueCase> &info) {
                             // Test names may hold only letters, digits and underscores, so "8000
                             // Hz" becomes 8000_Hz. Two case names must not become the same after
                             // this.
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// Gives one NAME=value line per field. Callers search with the closing newline, so that
// TRACKNUMBER=1 cannot be satisfied by a longer number such as 12.
std::string metaflac_tags(const std::string &path) {
    const Result r = run_program("metaflac", {"--export-tags-to=-", path});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Three seconds of sound with a sheet inside the stream. The INDEX 01 frames 0, 75 and 150 make
// each track one second, 44100 samples. gtest builds the fixture anew for each test, so neither
// sees the other's files.
class CueFiles : public ::testing::Test {
protected:
    void SetUp() override {
        audio = make_audio(2, 44100, 44100 * 3, 16, 3);
        ASSERT_TRUE(write_audio(dir / "album.wav", audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        // The three tracks differ on purpose: only the second has a performer, an ISRC and a
        // pregap, and the third has no title, so its file is named by number alone.
        write_text(dir / "album.cue", sheet_text({{"First", "", "", {{1, 0}}},
                                                 {"Second", "Guest", "GBAYE0000001", {{0, 60}, {1, 75}}},
                                                 {"", "", "", {{1, 150}}}}));
        // Some of these fields compete with the sheet. DATE must reach each track, while
        // TITLE=Whole and the gain describe the whole stream and must not, and ARTIST gives way to
        // the sheet's performer.
        const Result r = run_pelk({"encode", "-T", "ARTIST=Album Artist", "-T", "DATE=2001", "-T", "TITLE=Whole",
                                   "-T", "REPLAYGAIN_TRACK_GAIN=-9.00 dB", "--cue", dir / "album.cue",
                                   dir / "album.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    ScratchDir dir;
    Audio audio;
};

// Each track: the album's fields, its own TITLE, ARTIST, TRACKNUMBER,
// TRACKTOTAL and ISRC, no cue sheet and none of the whole stream's gain;
// with --replay-gain its own track values and the album's over the split.
TEST_F(CueFiles, EachTrackCarriesTheAlbumAndItsOwnFields) {
    Result r = run_pelk({"decode", "--split", "--format", "flac", dir / "album.tta", "--output-dir", dir / "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The WAV, the cue file, the stream and the new folder: a split leaves nothing else beside its
    // input.
    EXPECT_EQ(dir.entries().size(), 4u);
    const std::string first = metaflac_tags(dir / "out/01 - First.flac");
    const std::string second = metaflac_tags(dir / "out/02 - Second.flac");
    const std::string third = metaflac_tags(dir / "out/03.flac");
    for (const std::string *tags : {&first, &second, &third}) {
        EXPECT_TRUE(contains(*tags, "DATE=2001\n")) << *tags;
        EXPECT_TRUE(contains(*tags, "ALBUM=Cue Album\n")) << *tags;
        EXPECT_TRUE(contains(*tags, "TRACKTOTAL=3\n")) << *tags;
        EXPECT_FALSE(contains(*tags, "CUESHEET")) << *tags;
        EXPECT_FALSE(contains(*tags, "REPLAYGAIN")) << *tags;
        EXPECT_FALSE(contains(*tags, "TITLE=Whole")) << *tags;
    }
    EXPECT_TRUE(contains(first, "TITLE=First\n")) << first;
    EXPECT_TRUE(contains(first, "ARTIST=The Band\n")) << first;
    EXPECT_TRUE(contains(first, "TRACKNUMBER=1\n")) << first;
    EXPECT_FALSE(contains(first, "ISRC")) << first;
    EXPECT_TRUE(contains(second, "TITLE=Second\n")) << second;
    EXPECT_TRUE(contains(second, "ARTIST=Guest\n")) << second;
    EXPECT_TRUE(contains(second, "ISRC=GBAYE0000001\n")) << second;
    EXPECT_TRUE(contains(third, "TRACKNUMBER=3\n")) << third;
    // A track without a title gets none, rather than the stream's own TITLE.
    EXPECT_FALSE(contains(third, "TITLE=")) << third;
    // The check above covers a CUESHEET tag. A FLAC file can also hold the sheet as a metadata
    // block, and metaflac prints nothing when there is none.
    EXPECT_EQ(run_program("metaflac", {"--list", "--block-type=CUESHEET", dir / "out/01 - First.flac"}).out, "");

    // --replay-gain: the same values pelk gain finds for the tracks as files of their own.
    r = run_pelk({"decode", "-f", "--split", "--replay-gain", "--format", "flac", dir / "album.tta", "--output-dir",
                  dir / "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    const char *const names[] = {"01 - First", "02 - Second", "03"};
    std::vector<std::string> ttas;
    for (const char *name : names) {
        // Each track goes back to TTA as a file of its own, so that pelk gain can measure it apart
        // from the split.
        r = run_pelk({"encode", dir / "out/" + name + ".flac", "-o", dir / std::string(name) + ".tta"});
        ASSERT_EQ(r.status, 0) << r.err;
        ttas.push_back(dir / std::string(name) + ".tta");
    }
    // All three files go into one call, because the album values must be reckoned over the same
    // tracks as the split's.
    std::vector<std::string> args{"gain"};
    args.insert(args.end(), ttas.begin(), ttas.end());
    ASSERT_EQ(run_pelk(args).status, 0);
    for (std::size_t i = 0; i < ttas.size(); ++i) {
        r = run_pelk({"tag", ttas[i]});
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char *field : {"REPLAYGAIN_TRACK_GAIN=", "REPLAYGAIN_TRACK_PEAK=", "REPLAYGAIN_ALBUM_GAIN=",
                                  "REPLAYGAIN_ALBUM_PEAK="}) {
            const std::size_t at = r.out.find(field);
            // Must stop the test: substr throws when it is given npos as its start.
            ASSERT_NE(at, std::string::npos) << r.out;
            // The whole line, name and value, is taken from pelk tag and must stand unchanged in
            // the FLAC file, so the two ways have to agree to the last printed digit.
            const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
            EXPECT_TRUE(contains(metaflac_tags(dir / "out/" + names[i] + ".flac"), line + "\n")) << line;
        }
    }
}

// A split writes nothing while any name is taken (without -f); an error
// in the middle leaves the tracks before it whole and no piece of the one
// it was writing.
TEST_F(CueFiles, NothingClobberedNorLeftHalfWritten) {
    const std::string out = dir / "out";
    ASSERT_EQ(run_pelk({"decode", "--split", dir / "album.tta", "--output-dir", out}).status, 0);
    // Only the middle name is taken now. A split that checked each name just before writing it
    // would already have made track 1, which the check for 01 - First.wav below would show.
    write_file(out + "/02 - Second.wav", {'m', 'i', 'n', 'e'});
    std::remove((out + "/01 - First.wav").c_str());
    std::remove((out + "/03.wav").c_str());
    Result r = run_pelk({"decode", "--split", dir / "album.tta", "--output-dir", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "02 - Second.wav exists (-f replaces it); no track is written")) << r.err;
    EXPECT_EQ(read_file(out + "/02 - Second.wav"), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
    EXPECT_FALSE(exists(out + "/01 - First.wav"));

    // A folder where track 2 goes: the split stops there.
    std::remove((out + "/02 - Second.wav").c_str());
    // Even -f cannot put a file where a folder stands, so track 1 is written and the failure comes
    // at track 2.
    ASSERT_EQ(system(("mkdir '" + out + "/02 - Second.wav'").c_str()), 0);
    r = run_pelk({"decode", "-f", "--split", dir / "album.tta", "--output-dir", out});
    EXPECT_EQ(r.status, 1) << r.err;
    // Track 1 is there in full: one second, with the 15 pregap frames of track 2 at its end.
    EXPECT_EQ(read_audio(out + "/01 - First.wav").frames(), 44100);
    EXPECT_FALSE(exists(out + "/03.wav"));
    // The -A option lists dot files as well, so a temporary file left behind would show up. The
    // second name in the listing is the folder made above.
    const Result listing = run_program("ls", {"-A", out});
    EXPECT_EQ(listing.out, "01 - First.wav\n02 - Second.wav\n") << listing.out;
}

// What no sheet of one stream may hold, refused with its line by encode
// --cue and decode --cue alike.
TEST(CueLines, BadLinesAreRefusedWithTheirNumber) {
    ScratchDir dir;
    ASSERT_TRUE(write_audio(dir / "a.wav", make_audio(2, 44100, 44100, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_EQ(run_pelk({"encode", dir / "a.wav"}).status, 0);
    const std::string head = "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    // The second row is used again after the loop as rows[1], so its place matters. Most rows fail
    // on one rule of the sheet. That one fails against the audio: 00:01:00 is 75 frames, or sample
    // 44100, and the last sample is 44099.
    const struct {
        std::string text, message;
    } rows[] = {
        {head + "FILE \"b.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:30\n",
         "line 4: a second FILE line (line 1 is the first)"},
        // 44100 samples: 00:01:00 is the sample after the last.
        {head + "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n",
         "line 5: INDEX 01 00:01:00 of track 02 (sample 44100) is past the end of the audio"},
        {head + "  TRACK 02 AUDIO\n    INDEX 01 00:00:75\n", "line 5: INDEX 01 00:00:75: the seconds must be under 60"},
        {head + "  TRACK 02 AUDIO\n    INDEX 01 00:60:00\n", "line 5: INDEX 01 00:60:00: the seconds must be under 60"},
        {head + "  TRACK 02 AUDIO\n    INDEX 00 00:00:20\n", "line 4: track 02 has no INDEX 01"},
        {head + "  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n",
         "line 5: INDEX 01 00:00:00: track 02 must start after the track before it (00:00:00)"},
        {head + "  TRACK 01 AUDIO\n    INDEX 01 00:00:30\n", "line 4: track 01 follows track 01: track numbers must rise"},
        {head + "  TRACK 02 AUDIO\n    INDEX 01 00:00:30\n    INDEX 00 00:00:40\n",
         "line 6: INDEX 00 00:00:40 follows INDEX 01 of track 02"},
        {"FILE \"a.wav\" WAVE\n  TRACK 01 BANANA\n    INDEX 01 00:00:00\n", "libcue cannot read it"},
    };
    for (const auto &row : rows) {
        write_text(dir / "bad.cue", row.text);
        Result r = run_pelk({"encode", "-f", "--cue", dir / "bad.cue", dir / "a.wav", "-o", dir / "b.tta"});
        EXPECT_EQ(r.status, 1) << row.text;
        EXPECT_TRUE(contains(r.err, "--cue " + dir / "bad.cue")) << r.err;
        EXPECT_TRUE(contains(r.err, row.message)) << row.text << r.err;
        // Holds for each row because no earlier row may have made the file either.
        EXPECT_FALSE(exists(dir / "b.tta"));
        r = run_pelk({"decode", "--split", "--cue", dir / "bad.cue", dir / "a.tta", "--output-dir", dir / "o"});
        EXPECT_EQ(r.status, 1) << row.text;
        EXPECT_TRUE(contains(r.err, row.message)) << row.text << r.err;
    }
    // Nothing on standard output means that the folder is empty or was never made, and either will
    // do.
    EXPECT_EQ(run_program("ls", {"-A", dir / "o"}).out, "");  // no row wrote a track
    // pelk tag --cue checks the times against the stream it tags, which stays as it was.
    write_text(dir / "bad.cue", rows[1].text);
    // The bytes are kept to show that a refused tag leaves the file untouched, not merely still
    // readable.
    const std::vector<std::uint8_t> before = read_file(dir / "a.tta");
    const Result r = run_pelk({"tag", dir / "a.tta", "--cue", dir / "bad.cue"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, rows[1].message)) << r.err;
    EXPECT_EQ(read_file(dir / "a.tta"), before);
}

// Where the sheet comes from: the file beside the stream, a FLAC file's
// CUESHEET block; and what is asked wrongly.
TEST(CueLines, SourcesAndUsage) {
    ScratchDir dir;
    const Audio audio = make_audio(2, 44100, 44100, 16);
    ASSERT_TRUE(write_audio(dir / "a.wav", audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_EQ(run_pelk({"encode", dir / "a.wav"}).status, 0);
    // The stream was encoded without a sheet, so there is nothing to number tracks by. The command
    // itself is well formed, hence status 1 and not the 2 of a usage error.
    Result r = run_pelk({"decode", "--track", "1", dir / "a.tta", "-o", dir / "t.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "holds no cue sheet (CUESHEET field); give one with --cue FILE")) << r.err;
    write_text(dir / "a.cue", "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
                              "    INDEX 01 00:00:30\n");
    r = run_pelk({"decode", "--track", "2", "--cue", dir / "a.cue", dir / "a.tta", "-o", dir / "t.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    // INDEX 01 00:00:30 is 30 * 588 = 17640, and the last track runs to the end of the stream.
    EXPECT_EQ(read_audio(dir / "t.wav").samples, slice(audio, 17640, 44100));
    // A FLAC file's CUESHEET block, as flac itself stores a cue file.
    ASSERT_EQ(run_program("flac", {"-s", "--cuesheet=" + dir / "a.cue", dir / "a.wav", "-o", dir / "a.flac"}).status, 0);
    // --cue takes the FLAC file in place of a cue file and must find the same track. t.wav exists
    // from the run before, hence -f.
    r = run_pelk({"decode", "-f", "--track", "2", "--cue", dir / "a.flac", dir / "a.tta", "-o", dir / "t.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_audio(dir / "t.wav").samples, slice(audio, 17640, 44100));
    // A FLAC input's CUESHEET is the stream's.
    ASSERT_EQ(run_pelk({"encode", dir / "a.flac", "-o", dir / "f.tta"}).status, 0);
    // No --cue here: the sheet has to come from f.tta, where encode put it. It has no titles, so
    // the second track's file is 02.wav.
    r = run_pelk({"decode", "--split", dir / "f.tta", "--output-dir", dir / "f"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_audio(dir / "f/02.wav").samples, slice(audio, 17640, 44100));

    // Requests refused as misuse, with status 2. The --cue row names a sheet that exists and is
    // valid, so only the missing --track or --split can be the reason.
    const struct {
        std::vector<std::string> args;
        const char *message;
    } usage[] = {
        {{"--track", "0"}, "is not a track number"},
        {{"--track", "3-2"}, "the last track comes before the first"},
        {{"--track", "1", "--split"}, "cannot be used together"},
        {{"--split", "--skip", "1"}, "cannot be used together"},
        {{"--cue", dir / "a.cue"}, "--cue serves --track and --split"},
        {{"--replay-gain"}, "serves --track and --split"},
    };
    for (const auto &row : usage) {
        std::vector<std::string> args{"decode", dir / "a.tta"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        r = run_pelk(args);
        EXPECT_EQ(r.status, 2) << row.message;
        EXPECT_TRUE(contains(r.err, row.message)) << r.err;
    }
    // The option is well formed and only this sheet lacks the track, so the status is 1. The
    // message gives the range that would do.
    r = run_pelk({"decode", "--track", "5", "--cue", dir / "a.cue", dir / "a.tta", "-o", dir / "t5.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "the cue sheet has no track 05 (its 2 tracks are 01 to 02)")) << r.err;
    // Standard input is redirected from a regular file, not a pipe, and --split still refuses it
    // as a usage error.
    r = run_pelk({"decode", "--split", "-"}, {dir / "a.tta", ""});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "standard input cannot be split")) << r.err;
}

}  // namespace
