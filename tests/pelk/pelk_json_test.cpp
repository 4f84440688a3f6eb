// info, test and tag --json: the output read by python3's json module and
// checked field by field; one document for one file, an array for several;
// names and values with control characters, non-ASCII text and bytes that
// are not UTF-8 still give valid JSON.
#include <gtest/gtest.h>

#include <tta/tta.h>

#include <cstdio>
#include <cstdlib>

#include "pelk_test_util.h"

using namespace pelk_test;

namespace {

// What python3 prints for expr, where d is the JSON document in path.
std::string python(const std::string &path, const std::string &expr) {
    // The script is written anew beside the document for each expression, so calls on one document
    // must not overlap. The shell gets both paths in single quotes, so neither may hold one.
    const std::string script = path + ".py";
    std::FILE *f = std::fopen(script.c_str(), "w");
    // Strict decoding makes a byte that is not UTF-8 raise, and the traceback, caught through
    // 2>&1, then becomes the answer and fails the comparison. The answer is Python's repr, so
    // expected strings carry their quotes ('dict') and null reads None. A comma at the top level
    // makes a tuple, as in (False, 32).
    std::fprintf(f, "import json, sys\nd = json.load(open(sys.argv[1], encoding='utf-8', errors='strict'))\n"
                    "print(repr((%s)))\n",
                 expr.c_str());
    std::fclose(f);
    std::string out;
    std::FILE *p = popen(("python3 '" + script + "' '" + path + "' 2>&1").c_str(), "r");
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Calling a Json reads the file at path again each time, so the ScratchDir that holds it must
// still exist.
struct Json {
    std::string path;
    Result result;
    std::string operator()(const std::string &expr) const { return python(path, expr); }
};

// The pair handed to run_pelk names the files for standard input, none here, and standard output,
// so the document lands in dir / name. A new name per run keeps the earlier document.
Json run_json(const ScratchDir &dir, const std::string &name, const std::vector<std::string> &args) {
    Json j{dir / name, {}};
    j.result = run_pelk(args, {"", j.path});
    return j;
}

TEST(Json, InfoHoldsEveryFigureAndTheTags) {
    ScratchDir dir;
    ASSERT_TRUE(write_audio(dir / "a.wav", make_audio(2, 44100, 100000, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // Tab, bell, quote and backslash need escapes in JSON; the bytes after them are UTF-8 for
    // U+00E9, U+65E5 and the line separator U+2028.
    const std::string odd = "tab\there, bell\x07, quote\" back\\ \xC3\xA9\xE6\x97\xA5 \xE2\x80\xA8";
    const Result enc = run_pelk({"encode", dir / "a.wav", "-T", "TITLE=" + odd, "-T", "ARTIST=One", "-T",
                                 "ARTIST=Two", "-T", "COMMENT=line\nnext"});
    ASSERT_EQ(enc.status, 0) << enc.err;

    Json j = run_json(dir, "one.json", {"info", "--json", dir / "a.tta"});
    ASSERT_EQ(j.result.status, 0) << j.result.err;
    EXPECT_EQ(j("type(d).__name__"), "'dict'");
    EXPECT_EQ(j("[d['schema'], d['schema_version']]"), "['pelk-info', 1]");
    EXPECT_EQ(j("[d['sample_rate'], d['bits_per_sample'], d['channels'], d['samples'], d['password_protected']]"),
              "[44100, 16, 2, 100000, False]");
    // Python's // rounds down, so negating twice rounds up: 100000 samples in frames of 46080 give
    // -(-100000 // 46080) = 3, the short last frame counted.
    EXPECT_EQ(j("d['frames'] == -(-d['samples'] // d['frame_samples'])"), "True");
    EXPECT_EQ(j("abs(d['seconds'] - 100000 / 44100) < 1e-9"), "True");
    EXPECT_EQ(j("d['pcm_bytes']"), "400000");
    EXPECT_EQ(j("d['file_bytes'] == " + std::to_string(read_file(dir / "a.tta").size())), "True");
    EXPECT_EQ(j("[d['seek_table'], d['ok'], d['error'], d['truncated_bytes']]"), "['usable', True, None, 0]");
    EXPECT_EQ(j("d['tags']['fields']['ARTIST']"), "['One', 'Two']");
    // The doubled backslashes leave the escapes for Python to decode. Comparing there and printing
    // only True keeps the non-ASCII letters out of Python's output, whose encoding depends on the
    // environment.
    EXPECT_EQ(j("d['tags']['fields']['TITLE'] == [" + std::string("'tab\\there, bell\\x07, quote\" back\\\\ ") +
                "\\u00e9\\u65e5 \\u2028']"),
              "True");
    EXPECT_EQ(j("d['tags']['fields']['COMMENT']"), "['line\\nnext']");
    EXPECT_EQ(j("'AUDIO_MD5' in d['tags']['fields'], len(d['audio_md5'])"), "(False, 32)");

    // Several files: an array, a broken one with its reason, exit status 1.
    std::vector<std::uint8_t> cut = read_file(dir / "a.tta");
    // The header and seek table at the front survive the cut, so the file is readable but
    // truncated: ok is False while error stays None. junk.tta is no stream at all, which gives an
    // error text and no sample_rate key.
    cut.resize(cut.size() / 2);
    write_file(dir / "cut.tta", cut);
    write_file(dir / "junk.tta", {'n', 'o', 'p', 'e'});
    j = run_json(dir, "three.json", {"info", "--json", dir / "a.tta", dir / "cut.tta", dir / "junk.tta"});
    EXPECT_EQ(j.result.status, 1);
    EXPECT_EQ(j("[x['ok'] for x in d]"), "[True, False, False]");
    EXPECT_EQ(j("d[1]['truncated_bytes'] > 0, d[1]['error']"), "(True, None)");
    EXPECT_EQ(j("type(d[2]['error']).__name__, 'sample_rate' in d[2]"), "('str', False)");
}

TEST(Json, TestNamesDamagedFramesWithTimes) {
    ScratchDir dir;
    // 8000 * 256 / 245 is 8359.18, so a frame holds 8359 samples and 80000 samples make 10 frames,
    // the last one short.
    ASSERT_TRUE(write_audio(dir / "a.wav", make_audio(1, 8000, 8000 * 10, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_EQ(run_pelk({"encode", dir / "a.wav"}).status, 0);
    std::vector<std::uint8_t> bad = read_file(dir / "a.tta");
    write_file(dir / "good.tta", bad);
    // The middle of the file lies in the frames, clear of the header, the seek table and the tag
    // at the end, so the two flipped bits spoil a single frame.
    bad[bad.size() / 2] ^= 0x21;
    write_file(dir / "a.tta", bad);

    Json j = run_json(dir, "test.json", {"test", "--json", dir / "a.tta"});
    EXPECT_EQ(j.result.status, 1);
    EXPECT_EQ(j("[d['schema'], d['verdict'], d['error']]"), "['pelk-test', 'damaged', None]");
    EXPECT_EQ(j("len(d['damaged_frames']) == 1"), "True");
    // Frames of 8000 Hz audio last 256/245 s: a frame's time is its first sample's.
    EXPECT_EQ(j("[abs(x['seconds'] - x['first_sample'] / 8000) < 1e-9 and x['first_sample'] == x['frame'] * 8359 "
                "for x in d['damaged_frames']]"),
              "[True]");
    EXPECT_EQ(j("[d['missing'], d['unreachable'], d['audio_md5']]"), "[None, None, 'not_checked']");

    // missing.tta is never written: it still gets its place in the array, and makes the exit
    // status 1 though good.tta is intact.
    j = run_json(dir, "tests.json", {"test", "--json", dir / "good.tta", dir / "missing.tta"});
    EXPECT_EQ(j.result.status, 1);
    EXPECT_EQ(j("[x['verdict'] for x in d]"), "['intact', 'error']");
    EXPECT_EQ(j("[d[0]['audio_md5'], d[0]['damaged_frames'], d[0]['samples']]"), "['matches', [], 80000]");
}

TEST(Json, TagFieldsAndNamesThatAreNotUtf8) {
    ScratchDir dir;
    // A newline, which JSON must escape, and 0xFF and 0xFE, which occur nowhere in UTF-8. Each of
    // those two must come out as one U+FFFD.
    const std::string name = dir / "a\n\xFF\xFE.tta";
    ASSERT_TRUE(write_audio(dir / "a.wav", make_audio(2, 8000, 9000, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.resize(200, 7);
    write_file(dir / "cover.png", png);
    const Result enc = run_pelk({"encode", dir / "a.wav", "-o", name, "-T", "GENRE=Jazz", "--picture", dir / "cover.png"});
    ASSERT_EQ(enc.status, 0) << enc.err;
    Json j = run_json(dir, "tag.json", {"tag", "--json", name});
    ASSERT_EQ(j.result.status, 0) << j.result.err;
    EXPECT_EQ(j("d['file'].endswith('a\\n\\ufffd\\ufffd.tta')"), "True");
    EXPECT_EQ(j("[d['schema'], d['fields']]"), "['pelk-tag', {'GENRE': ['Jazz']}]");
    EXPECT_EQ(j("[(p['type'], p['bytes'] > 0, 'data' in p) for p in d['pictures']]"), "[(3, True, False)]");
}

// The cue sheet's tracks laid on the stream, a pregap and all; null without
// one; an error, and no sample figures, for a sheet that does not fit.
TEST(Json, InfoGivesTheCueSheetsTracks) {
    ScratchDir dir;
    ASSERT_TRUE(write_audio(dir / "a.wav", make_audio(2, 8000, 8000, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::FILE *f = std::fopen((dir / "a.cue").c_str(), "w");
    std::fputs("TITLE \"Disc\"\nFILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
               "  TRACK 02 AUDIO\n    ISRC GBAYE0000001\n    INDEX 00 00:00:20\n    INDEX 01 00:00:31\n",
               f);
    std::fclose(f);
    ASSERT_EQ(run_pelk({"encode", "--cue", dir / "a.cue", dir / "a.wav"}).status, 0);
    Json j = run_json(dir, "cue.json", {"info", "--json", dir / "a.tta"});
    ASSERT_EQ(j.result.status, 0) << j.result.err;
    EXPECT_EQ(j("[d['cue_sheet'][k] for k in ('title', 'error')]"), "['Disc', None]");
    // 31 frames at 8000 Hz: sample 3306 (3306.67 rounded down); the pregap at 2133.
    EXPECT_EQ(j("[(t['number'], t['title'], t['isrc'], t['start'], t['start_sample'], t['first_sample'], "
                "t['samples']) for t in d['cue_sheet']['tracks']]"),
              "[(1, 'One', '', '00:00:00', 0, 0, 3306), (2, '', 'GBAYE0000001', '00:00:31', 3306, 3306, 4694)]");
    // The pregap counts towards track 1, which runs up to INDEX 01 of track 2 and not to its INDEX
    // 00: 3306 + 4694 = 8000, the whole stream. A cue sheet has 75 frames a second, so INDEX 00 is
    // at 20 * 8000 / 75 = 2133.33, rounded down.
    EXPECT_EQ(j("[(i['number'], i['time'], i['sample']) for i in d['cue_sheet']['tracks'][1]['indices']]"),
              "[(0, '00:00:20', 2133), (1, '00:00:31', 3306)]");

    ASSERT_EQ(run_pelk({"encode", "-f", dir / "a.wav"}).status, 0);
    j = run_json(dir, "none.json", {"info", "--json", dir / "a.tta"});
    EXPECT_EQ(j("d['cue_sheet']"), "None");
    // Stored before its times were checked: listed, with the reason it does not fit.
    ASSERT_EQ(run_pelk({"tag", dir / "a.tta", "-T",
                        "CUESHEET=FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:09:00\n"})
                  .status,
              0);
    j = run_json(dir, "late.json", {"info", "--json", dir / "a.tta"});
    // Nine seconds lies beyond a stream of one second, so the track has no length to give and
    // samples is null.
    EXPECT_EQ(j("[('past the end' in d['cue_sheet']['error']), d['cue_sheet']['tracks'][0]['samples']]"),
              "[True, None]");
}

}  // namespace
