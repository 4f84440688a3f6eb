/*
 * Turns the CD frames of a parsed cue sheet into sample positions and divides a stream among its
 * tracks. track_spans does the dividing and throws Failure when an index point lies past the
 * audio; check_cue_sheet_fits passes that on with the source's name, while the listing and the
 * JSON writer catch it and still show the tracks, without their lengths. These three parse the
 * text themselves through parse_cue_sheet. Track choices take two steps: parse_track_choice checks
 * the text alone, then chosen_tracks looks its numbers up in a sheet.
 */
#include "cue_tracks.h"

#include <cstdio>
#include <limits>

#include "json_writer.h"
#include "report.h"

namespace pelk {
namespace {

std::string two_digits(unsigned n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u", n);
    return text;
}

double seconds_of(std::uint64_t samples, std::uint32_t rate) { return rate ? double(samples) / rate : 0.0; }

// "m:ss.sss", to the millisecond below.
std::string length_text(std::uint64_t samples, std::uint32_t rate) {
    if (!rate) return "?";
    // Whole seconds and the remainder are scaled apart, so that samples * 1000 cannot overflow.
    // 100000 samples at 44100 give 2 * 1000 + 11800 * 1000 / 44100 = 2267 ms, written "0:02.267".
    const std::uint64_t ms = samples / rate * 1000 + samples % rate * 1000 / rate;
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 60000),
                  static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
    return text;
}

}  // namespace

const CueIndex &CueTrack::start() const {
    // The fallback to the first index serves a track built without INDEX 01; indices must not be
    // empty. Tracks from parse_cue_sheet have an INDEX 01.
    for (const CueIndex &index : indices)
        if (index.number == 1) return index;
    return indices.front();
}

std::string cue_time(long frames) {
    char text[48];
    const long fps = static_cast<long>(cue_frames_per_second);
    // Frame 4653 is 62 seconds and 3 frames, "01:02:03". Minutes do not turn into hours and may
    // take more than two digits.
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", frames / fps / 60, frames / fps % 60, frames % fps);
    return text;
}

std::uint64_t cue_sample(long frame, std::uint32_t rate) {
    if (frame <= 0) return 0;
    const auto f = static_cast<std::uint64_t>(frame);
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // Checked before multiplying, since f * rate could wrap round to a small, plausible sample.
    // The largest value instead makes track_spans refuse the point.
    if (rate && f > most / rate) return most;
    // Multiplying first keeps the rounding to one step: frame 1 at 8000 Hz is 8000 / 75, sample
    // 106, and frame 150 at 44100 Hz is exactly 88200.
    return f * rate / cue_frames_per_second;
}

std::vector<TrackSpan> track_spans(const CueSheet &sheet, std::uint64_t sample_count, std::uint32_t rate) {
    std::vector<TrackSpan> spans(sheet.tracks.size());
    for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
        const CueTrack &track = sheet.tracks[i];
        // All index points are checked, not just INDEX 01. A point at sample_count itself is
        // refused too, so an empty stream fits no sheet that parses.
        for (const CueIndex &index : track.indices) {
            const std::uint64_t at = cue_sample(index.frame, rate);
            if (at >= sample_count)
                throw Failure("line " + std::to_string(index.line) + ": INDEX " + two_digits(index.number) + " " +
                              cue_time(index.frame) + " of track " + two_digits(track.number) + " (sample " +
                              std::to_string(at) + ") is past the end of the audio (" +
                              format_time(seconds_of(sample_count, rate)) + ", " + counted(sample_count, "sample") +
                              ")");
        }
        spans[i].start = cue_sample(track.start().frame, rate);
        // With INDEX 01 at samples 88200 and 500000 in a stream of 900000, the first track is [0,
        // 500000) with start 88200 and the second [500000, 900000). Setting the previous end from
        // this start leaves no gap or overlap.
        spans[i].first = i == 0 ? 0 : spans[i].start;
        if (i) spans[i - 1].end = spans[i].start;
    }
    if (!spans.empty()) spans.back().end = sample_count;
    return spans;
}

void check_cue_sheet_fits(const std::string &text, std::uint64_t sample_count, std::uint32_t rate,
                          const std::string &source) {
    CueSheet sheet;
    std::string why;
    if (!parse_cue_sheet(text, sheet, why)) throw Failure(source + " is no cue sheet of one audio file: " + why);
    try {
        // The spans are dropped; the call is made for the Failure it may throw, which is thrown
        // again with the source's name in front.
        track_spans(sheet, sample_count, rate);
    } catch (const Failure &e) {
        throw Failure(source + " does not fit the audio: " + e.what());
    }
}

std::string parse_track_choice(const std::string &text, TrackChoice &choice) {
    // Takes one or two digits and refuses 0 and "00"; "03" is the same as "3".
    const auto number = [](const std::string &part, unsigned &out) {
        if (part.empty() || part.size() > 2) return false;
        out = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            out = out * 10 + unsigned(c - '0');
        }
        return out >= 1;
    };
    const std::size_t dash = text.find('-');
    TrackChoice c;
    c.text = text;
    // Without a dash, both numbers come from the whole text, so "7" gives 7 to 7. "3-" fails on
    // its empty second part, and "1-2-3" because "2-3" is too long for a number.
    if (!number(text.substr(0, dash), c.first) ||
        !number(dash == std::string::npos ? text : text.substr(dash + 1), c.last))
        return "'" + text + "' is not a track number (1 to 99) nor two of them with a dash between (3-5)";
    if (c.last < c.first) return "'" + text + "': the last track comes before the first";
    // The caller's choice is written only once everything has passed; a message returned leaves it
    // as it was.
    choice = c;
    return "";
}

std::pair<std::size_t, std::size_t> chosen_tracks(const CueSheet &sheet, const TrackChoice &choice) {
    // The number of tracks, one past the last position, stands for not found.
    std::size_t first = sheet.tracks.size(), last = sheet.tracks.size();
    for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
        if (sheet.tracks[i].number == choice.first) first = i;
        if (sheet.tracks[i].number == choice.last) last = i;
    }
    if (first == sheet.tracks.size() || last == sheet.tracks.size()) {
        // When both ends are missing, the first is the one named.
        const unsigned missing = first == sheet.tracks.size() ? choice.first : choice.last;
        throw Failure("--track " + choice.text + ": the cue sheet has no track " + two_digits(missing) + " (its " +
                      counted(sheet.tracks.size(), "track") + " are " + two_digits(sheet.tracks.front().number) +
                      (sheet.tracks.size() > 1 ? " to " + two_digits(sheet.tracks.back().number) : std::string()) +
                      ")");
    }
    // These are positions, not track numbers: in a sheet of tracks 1, 2 and 4, the choice 2-4
    // gives {1, 2}. As the numbers of a parsed sheet rise, first is not after last.
    return {first, last};
}

std::string cue_sheet_listing(const std::string &text, std::uint32_t rate, std::uint64_t sample_count,
                              const std::string &indent) {
    CueSheet sheet;
    std::string why;
    if (!parse_cue_sheet(text, sheet, why)) return indent + "# cue sheet (CUESHEET): unreadable, " + why + "\n";
    std::string out = indent + "# cue sheet (CUESHEET): " + counted(sheet.tracks.size(), "track") +
                      (sheet.title.empty() ? "" : ", " + sheet.title) +
                      (sheet.performer.empty() ? "" : " - " + sheet.performer) + "\n";
    // Stays empty when the sheet does not fit. A parsed sheet has a track, so empty spans mean
    // just that, and the lines below then leave out sample and length.
    std::vector<TrackSpan> spans;
    try {
        spans = track_spans(sheet, sample_count, rate);
    } catch (const Failure &e) {
        out += indent + "# it does not fit the stream: " + e.what() + "\n";
    }
    for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
        const CueTrack &t = sheet.tracks[i];
        // Holds the numeric columns alone; title, performer and ISRC can be of any length and are
        // appended as strings.
        char line[160];
        if (!spans.empty())
            std::snprintf(line, sizeof line, "%s  %-10llu %10s  ", cue_time(t.start().frame).c_str(),
                          static_cast<unsigned long long>(spans[i].start),
                          length_text(spans[i].end - spans[i].first, rate).c_str());
        else
            std::snprintf(line, sizeof line, "%s  ", cue_time(t.start().frame).c_str());
        out += indent + "#   " + two_digits(t.number) + "  " + line + (t.title.empty() ? "(no title)" : t.title) +
               (t.performer.empty() ? "" : " - " + t.performer) + (t.isrc.empty() ? "" : "  ISRC " + t.isrc) +
               (t.audio ? "" : " (data)") + "\n";
    }
    return out;
}

void write_cue_sheet_json(JsonWriter &w, const std::string &text, std::uint32_t rate, std::uint64_t sample_count) {
    CueSheet sheet;
    std::string why;
    w.begin_object();
    // An unreadable sheet still gets a tracks array, empty, beside the error, but no title,
    // performer or catalog.
    if (!parse_cue_sheet(text, sheet, why)) {
        w.key("tracks").begin_array();
        w.end_array();
        w.key("error").value(why);
        w.end_object();
        return;
    }
    std::vector<TrackSpan> spans;
    try {
        spans = track_spans(sheet, sample_count, rate);
    } catch (const Failure &e) {
        // why was left empty by the successful parse, so at the end it holds this reason or gives
        // a null error.
        why = e.what();
    }
    w.key("title").value(sheet.title);
    w.key("performer").value(sheet.performer);
    w.key("catalog").value(sheet.catalog);
    w.key("tracks").begin_array();
    for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
        const CueTrack &t = sheet.tracks[i];
        w.begin_object();
        w.key("number").value(t.number);
        w.key("title").value(t.title);
        w.key("performer").value(t.performer);
        w.key("isrc").value(t.isrc);
        w.key("audio").value(t.audio);
        w.key("start").value(cue_time(t.start().frame));
        // Reckoned from the frame rather than the spans, so it is there even for a sheet that does
        // not fit, where first_sample, samples and seconds are null.
        w.key("start_sample").value(cue_sample(t.start().frame, rate));
        w.key("first_sample");
        if (spans.empty()) w.null(); else w.value(spans[i].first);
        w.key("samples");
        // Counted from first, not start: for the first track this includes what comes before its
        // INDEX 01.
        if (spans.empty()) w.null(); else w.value(spans[i].end - spans[i].first);
        w.key("seconds");
        if (spans.empty()) w.null(); else w.value(seconds_of(spans[i].end - spans[i].first, rate));
        w.key("indices").begin_array();
        for (const CueIndex &index : t.indices) {
            w.begin_object();
            w.key("number").value(index.number);
            w.key("time").value(cue_time(index.frame));
            w.key("sample").value(cue_sample(index.frame, rate));
            w.end_object();
        }
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.key("error");
    if (why.empty()) w.null(); else w.value(why);
    w.end_object();
}

}  // namespace pelk
