/*
 * Reads cue-sheet text in two ways: a line scan finds the FILE, TRACK and INDEX lines with their
 * numbers and times, and libcue parses the same text for titles, performers, ISRCs, flags and
 * times. parse_cue_sheet runs the scan first and stops at its earliest complaint, so libcue is
 * handed a text whose track and index numbers are in range and rising. The two readings are then
 * matched track by track: a differing track count or time refuses the sheet, and the scan supplies
 * the line numbers. CATALOG and the REM FLAC_ lines are picked out of the text directly.
 */
#include "cue_sheet.h"

#include <libcue.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "os/files.h"

namespace pelk {

namespace {

// libcue gives a null pointer for a field the sheet lacks; it becomes an empty string here.
std::string text_of(const char *value) { return value ? value : ""; }

// libcue says what it dislikes on standard error as it parses; its lines are
// caught here (a temporary file in place of descriptor 2) and the first
// becomes the reason.
class CaughtStandardError {
public:
    // The flush comes before the redirection, so that text already buffered still reaches the real
    // standard error. If no temporary file can be made, saved_ stays -1, nothing is redirected and
    // first_line gives "".
    CaughtStandardError() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = file_ ? os::redirect_standard_error(file_) : -1;
    }
    ~CaughtStandardError() { release(); }
    std::string first_line() {
        // Standard error is put back before reading: release also flushes what libcue wrote into
        // the file, without which the rewind could find it empty.
        release();
        if (!file_) return "";
        std::rewind(file_);
        char line[256] = "";
        if (!std::fgets(line, sizeof line, file_)) line[0] = 0;
        std::fclose(file_);
        // The file is gone after the first call; a second call finds the null pointer and returns
        // "".
        file_ = nullptr;
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }

private:
    void release() {
        // A negative saved_ means there is nothing to restore, so the destructor may run after
        // first_line has already released.
        if (saved_ < 0) return;
        std::fflush(stderr);
        os::restore_standard_error(saved_);
        saved_ = -1;
    }
    std::FILE *file_ = nullptr;
    int saved_ = -1;
};

// The value of a top-level line "KEYWORD value" that libcue does not hand
// out (CATALOG, and pelk's own REM lines); "" when there is none.
std::string line_value(const std::string &text, const std::string &keyword) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::size_t start = text.find_first_not_of(" \t", at);
        // The keyword must match in case and be followed by one space; the first matching line
        // wins. With the keyword "REM FLAC_LEAD_IN", the line "REM FLAC_LEAD_IN 88200" and a
        // trailing carriage return give "88200". A blank line has start equal to end and is passed
        // over.
        if (start < end && text.compare(start, keyword.size() + 1, keyword + " ") == 0) {
            std::string value = text.substr(start + keyword.size() + 1, end - start - keyword.size() - 1);
            while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
            return value;
        }
        at = end + 1;
    }
    return "";
}

// What the lines say, beside libcue's reading: where each FILE, TRACK and
// INDEX line is, and the numbers as written.
struct ScannedIndex {
    unsigned line = 0;
    long number = -1;
    // -2 also occurs: the time has the right form but its seconds or frames are out of range,
    // which scan_problem reports with another message.
    long frame = -1;  // -1: the time is no mm:ss:ff
    std::string time;
};
struct ScannedTrack {
    unsigned line = 0;
    long number = -1;
    std::vector<ScannedIndex> indices;
};
struct Scan {
    std::vector<unsigned> files;
    std::vector<ScannedTrack> tracks;
};

// Digits only, at most 9 of them; -1 otherwise.
long number_of(const std::string &text) {
    // Nine digits stay below 2^31, so the value fits where long has 32 bits.
    if (text.empty() || text.size() > 9) return -1;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::vector<std::string> words_of(const std::string &line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(" \t", at)) != std::string::npos) {
        const std::size_t end = line.find_first_of(" \t", at);
        words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        // At the last word end is npos, from which the next search finds nothing, and the loop
        // stops.
        at = end;
    }
    return words;
}

std::string upper(std::string text) {
    for (char &c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

Scan scan_lines(const std::string &text) {
    Scan scan;
    unsigned line = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // Blank and unknown lines are counted too, so the numbers agree with what a text editor
        // shows.
        ++line;
        const std::vector<std::string> words = words_of(text.substr(at, end - at));
        at = end + 1;
        if (words.empty()) continue;
        const std::string keyword = upper(words[0]);
        if (keyword == "FILE") {
            scan.files.push_back(line);
        } else if (keyword == "TRACK") {
            ScannedTrack track;
            track.line = line;
            track.number = words.size() > 1 ? number_of(words[1]) : -1;
            scan.tracks.push_back(track);
        } else if (keyword == "INDEX" && !scan.tracks.empty()) {
            // An INDEX line above the first TRACK line has no track to belong to and does not get
            // here.
            ScannedIndex index;
            index.line = line;
            index.number = words.size() > 1 ? number_of(words[1]) : -1;
            index.time = words.size() > 2 ? words[2] : "";
            while (!index.time.empty() && index.time.back() == '\r') index.time.pop_back();
            const std::size_t first = index.time.find(':'), second = index.time.find(':', first + 1);
            // Minutes under 100000: the frame count fits a 32-bit long.
            if (first != std::string::npos && second != std::string::npos) {
                const long m = number_of(index.time.substr(0, first));
                const long sec = number_of(index.time.substr(first + 1, second - first - 1));
                const long f = number_of(index.time.substr(second + 1));
                // For 01:02:03 the frame is (1 * 60 + 2) * 75 + 3 = 4653. The largest,
                // 99999:59:74, gives 449999999. A time such as 00:60:00 becomes -2, while a part
                // that is no number, or 100000 minutes and more, leaves the frame at -1.
                if (m >= 0 && m < 100000 && sec >= 0 && f >= 0)
                    index.frame = sec >= 60 || f >= 75 ? -2 : (m * 60 + sec) * 75 + f;
            }
            scan.tracks.back().indices.push_back(index);
        }
    }
    return scan;
}

std::string two_digits(long n) {
    char text[24];
    std::snprintf(text, sizeof text, "%02ld", n);
    return text;
}

// The first thing, by line, that makes the lines no sheet of one audio
// file; "" for none.
std::string scan_problem(const Scan &scan) {
    // Problems are gathered with their lines and sorted out at the end, since they are not found
    // in line order: the FILE lines are checked before the tracks, and a missing INDEX 01 is
    // noticed after the track's index lines.
    std::vector<std::pair<unsigned, std::string>> problems;
    for (std::size_t i = 1; i < scan.files.size(); ++i)
        problems.emplace_back(scan.files[i], "a second FILE line (line " + std::to_string(scan.files[0]) +
                                                 " is the first): pelk takes the cue sheet of one audio file");
    long previous_track = 0;
    // Both run on across tracks, as times must not fall anywhere in the sheet. Starting at -1 lets
    // the first track begin at frame 0.
    long previous_frame = -1, previous_start = -1;
    for (const ScannedTrack &t : scan.tracks) {
        const std::string name = "track " + (t.number >= 0 ? two_digits(t.number) : std::string("?"));
        if (t.number < 1 || t.number > 99)
            problems.emplace_back(t.line, "the track number is not 1 to 99");
        else if (t.number <= previous_track)
            problems.emplace_back(t.line, name + " follows track " + two_digits(previous_track) +
                                              ": track numbers must rise");
        if (t.number > 0) previous_track = t.number;
        bool has_start = false;
        // Index numbers begin anew in each track, unlike the times.
        long previous_number = -1;
        for (const ScannedIndex &i : t.indices) {
            const std::string what = "INDEX " + (i.number >= 0 ? two_digits(i.number) : std::string("?")) + " " + i.time;
            if (i.number < 0 || i.number > 99) {
                problems.emplace_back(i.line, what + ": the index number is not 0 to 99");
                continue;
            }
            // Set before the time is checked: otherwise an INDEX 01 with a bad time would also
            // count as missing, and that message, carrying the earlier TRACK line, would hide the
            // real one.
            if (i.number == 1) has_start = true;
            if (i.frame == -1) {
                problems.emplace_back(i.line, what + ": the time is not mm:ss:ff");
                continue;
            }
            if (i.frame == -2) {
                problems.emplace_back(i.line, what + ": the seconds must be under 60 and the frames under 75");
                continue;
            }
            if (i.number <= previous_number)
                problems.emplace_back(i.line, what + " follows INDEX " + two_digits(previous_number) + " of " + name +
                                                  ": index numbers must rise");
            previous_number = i.number;
            // After INDEX 01 00:02:00 (frame 150), a next INDEX 00 at 00:01:74 (frame 149) is
            // refused and one at 00:02:00 is accepted; an INDEX 01 at frame 150 is refused too,
            // because the track before it would hold nothing.
            if (i.frame < previous_frame)
                problems.emplace_back(i.line, what + " is before the index point above it (" +
                                                  cue_time(previous_frame) + ")");
            else if (i.number == 1 && i.frame <= previous_start)
                problems.emplace_back(i.line, what + ": " + name + " must start after the track before it (" +
                                                  cue_time(previous_start) + ")");
            // The maximum keeps a point that went backwards from lowering the mark for those after
            // it.
            previous_frame = std::max(previous_frame, i.frame);
            if (i.number == 1) previous_start = i.frame;
        }
        if (!has_start) problems.emplace_back(t.line, name + " has no INDEX 01");
    }
    if (problems.empty()) return "";
    // For two problems on one line min_element takes the one added first.
    const auto first = std::min_element(problems.begin(), problems.end(),
                                        [](const auto &a, const auto &b) { return a.first < b.first; });
    return "line " + std::to_string(first->first) + ": " + first->second;
}

}  // namespace

// On success why is empty and the sheet has at least one track, each with an INDEX 01. On failure
// the sheet may be partly filled, so callers must go by the return value.
bool parse_cue_sheet(const std::string &text, CueSheet &sheet, std::string &why) {
    sheet = CueSheet();
    const Scan scan = scan_lines(text);
    why = scan_problem(scan);
    if (!why.empty()) return false;
    Cd *cd = nullptr;
    std::string complaint;
    {
        // Standard error is shared by the whole process, so the redirection lasts just for this
        // one call of libcue.
        CaughtStandardError caught;
        cd = cue_parse_string(text.c_str());
        complaint = caught.first_line();
    }
    if (!cd) {
        // libcue's line numbers do not count the lines of the text: left out.
        const std::size_t colon = complaint.find(": ");
        // Turns "12: syntax error" into "syntax error"; a message whose part before the colon is
        // not all digits stays whole.
        if (colon != std::string::npos && colon > 0 && complaint.find_first_not_of("0123456789") == colon)
            complaint.erase(0, colon + 2);
        why = complaint.empty() ? "libcue cannot read it" : "libcue cannot read it: " + complaint;
        return false;
    }
    const Cdtext *disc = cd_get_cdtext(cd);
    sheet.title = text_of(cdtext_get(PTI_TITLE, disc));
    sheet.performer = text_of(cdtext_get(PTI_PERFORMER, disc));
    sheet.catalog = line_value(text, "CATALOG");
    const std::string lead_in = line_value(text, "REM FLAC_LEAD_IN");
    if (!lead_in.empty()) sheet.lead_in = std::strtoll(lead_in.c_str(), nullptr, 10);
    const std::string lead_out = line_value(text, "REM FLAC_LEAD_OUT");
    // The track number is kept to one byte, so 170 stays 170, and no value read here can be
    // mistaken for the -1 that means none given.
    if (!lead_out.empty()) sheet.lead_out = std::atoi(lead_out.c_str()) & 0xFF;
    const std::string is_cd = line_value(text, "REM FLAC_CD");
    if (!is_cd.empty()) sheet.cd = is_cd == "0" ? 0 : 1;
    // The loop below pairs libcue's track i, counted from 1, with scan.tracks[i - 1], so the
    // counts must agree before it starts.
    const int count = cd_get_ntrack(cd);
    if (count < 0 || static_cast<std::size_t>(count) != scan.tracks.size())
        why = "libcue reads " + std::to_string(count) + " tracks where the sheet has " +
              std::to_string(scan.tracks.size()) + " TRACK lines";
    // The pairing goes by position, not by number: a sheet may begin at track 05. A failure sets
    // why, which ends the loop without returning, so that cd_delete below is still reached.
    for (int i = 1; why.empty() && i <= count; ++i) {
        const Track *t = cd_get_track(cd, i);
        const ScannedTrack &lines = scan.tracks[static_cast<std::size_t>(i - 1)];
        CueTrack track;
        track.number = static_cast<unsigned>(lines.number);
        track.line = lines.line;
        track.title = text_of(cdtext_get(PTI_TITLE, track_get_cdtext(t)));
        track.performer = text_of(cdtext_get(PTI_PERFORMER, track_get_cdtext(t)));
        track.isrc = text_of(track_get_isrc(t));
        track.audio = track_get_mode(t) == MODE_AUDIO;
        track.pre_emphasis = track_is_set_flag(t, FLAG_PRE_EMPHASIS) != 0;
        for (const ScannedIndex &written : lines.indices) {
            // Looking up by number is unambiguous, because scan_problem has refused repeated index
            // numbers within a track.
            const long at = track_get_index(t, static_cast<int>(written.number));
            // libcue's value, which must be what the line says.
            if (at != written.frame) {
                why = "line " + std::to_string(written.line) + ": libcue reads INDEX " + two_digits(written.number) +
                      " " + written.time + " as another time";
                break;
            }
            track.indices.push_back({static_cast<unsigned>(written.number), at, written.line});
        }
        sheet.tracks.push_back(std::move(track));
    }
    // The strings taken from libcue have been copied into the sheet by now, so the disc can go.
    cd_delete(cd);
    // A text without TRACK lines passes the scan, having no line to complain about, and is refused
    // here; chosen_tracks relies on this when it takes the front of the tracks.
    if (why.empty() && sheet.tracks.empty()) why = "it names no tracks";
    return why.empty();
}


}  // namespace pelk
