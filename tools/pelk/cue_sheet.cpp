#include "cue_sheet.h"

#include <libcue.h>

#include <cstdio>
#include <cstdlib>

#include "os/files.h"

namespace pelk {

namespace {

std::string text_of(const char *value) { return value ? value : ""; }

// libcue says what it dislikes on standard error as it parses; its lines are
// caught here (a temporary file in place of descriptor 2) and the first
// becomes the reason.
class CaughtStandardError {
public:
    CaughtStandardError() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = file_ ? os::redirect_standard_error(file_) : -1;
    }
    ~CaughtStandardError() { release(); }
    std::string first_line() {
        release();
        if (!file_) return "";
        std::rewind(file_);
        char line[256] = "";
        if (!std::fgets(line, sizeof line, file_)) line[0] = 0;
        std::fclose(file_);
        file_ = nullptr;
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }

private:
    void release() {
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
        if (start < end && text.compare(start, keyword.size() + 1, keyword + " ") == 0) {
            std::string value = text.substr(start + keyword.size() + 1, end - start - keyword.size() - 1);
            while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
            return value;
        }
        at = end + 1;
    }
    return "";
}

std::string clock(long frames) {
    const long seconds = frames / static_cast<long>(cue_frames_per_second);
    char text[48];
    std::snprintf(text, sizeof text, "%ld:%02ld.%03ld", seconds / 60, seconds % 60,
                  (frames % static_cast<long>(cue_frames_per_second)) * 1000 / static_cast<long>(cue_frames_per_second));
    return text;
}

}  // namespace

bool parse_cue_sheet(const std::string &text, CueSheet &sheet, std::string &why) {
    sheet = CueSheet();
    Cd *cd = nullptr;
    std::string complaint;
    {
        CaughtStandardError caught;
        cd = cue_parse_string(text.c_str());
        complaint = caught.first_line();
    }
    if (!cd) {
        why = complaint.empty() ? "libcue cannot read it" : "libcue: " + complaint;
        return false;
    }
    const Cdtext *disc = cd_get_cdtext(cd);
    sheet.title = text_of(cdtext_get(PTI_TITLE, disc));
    sheet.performer = text_of(cdtext_get(PTI_PERFORMER, disc));
    sheet.catalog = line_value(text, "CATALOG");
    const std::string lead_in = line_value(text, "REM FLAC_LEAD_IN");
    if (!lead_in.empty()) sheet.lead_in = std::strtoll(lead_in.c_str(), nullptr, 10);
    const std::string lead_out = line_value(text, "REM FLAC_LEAD_OUT");
    if (!lead_out.empty()) sheet.lead_out = std::atoi(lead_out.c_str()) & 0xFF;
    const std::string is_cd = line_value(text, "REM FLAC_CD");
    if (!is_cd.empty()) sheet.cd = is_cd == "0" ? 0 : 1;
    const int count = cd_get_ntrack(cd);
    for (int i = 1; i <= count; ++i) {
        const Track *t = cd_get_track(cd, i);
        CueTrack track;
        track.title = text_of(cdtext_get(PTI_TITLE, track_get_cdtext(t)));
        track.performer = text_of(cdtext_get(PTI_PERFORMER, track_get_cdtext(t)));
        track.isrc = text_of(track_get_isrc(t));
        track.audio = track_get_mode(t) == MODE_AUDIO;
        track.pre_emphasis = track_is_set_flag(t, FLAG_PRE_EMPHASIS) != 0;
        for (unsigned n = 0; n < 100; ++n) {
            const long at = track_get_index(t, static_cast<int>(n));
            if (at >= 0) track.indices.emplace_back(n, at);
        }
        sheet.tracks.push_back(std::move(track));
    }
    cd_delete(cd);
    if (sheet.tracks.empty()) {
        why = "it names no tracks";
        return false;
    }
    return true;
}

std::string cue_sheet_listing(const CueSheet &sheet, const std::string &indent) {
    std::string out;
    for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
        const CueTrack &t = sheet.tracks[i];
        long start = -1;
        for (const auto &index : t.indices)
            if (index.first == 1 || start < 0) start = index.second;
        char number[24];
        std::snprintf(number, sizeof number, "%02zu", i + 1);
        out += indent + number + "  " + (start >= 0 ? clock(start) : "?") + "  " +
               (t.title.empty() ? "(no title)" : t.title) + (t.performer.empty() ? "" : " - " + t.performer) +
               (t.audio ? "" : " (data)") + "\n";
    }
    return out;
}

}  // namespace pelk
