// Cue sheets as text (the CUESHEET field of a stream's tag), read through
// libcue: the tracks with their index points, titles and flags, for pelk
// info's listing and for the CUESHEET block of a FLAC output.
#ifndef PELK_CUE_SHEET_H
#define PELK_CUE_SHEET_H

#include <cstdint>
#include <string>
#include <vector>

namespace pelk {

// Index points count CD frames: 75 a second.
constexpr std::uint32_t cue_frames_per_second = 75;

struct CueTrack {
    std::string title, performer, isrc;
    bool audio = true;
    bool pre_emphasis = false;
    std::vector<std::pair<unsigned, long>> indices;  // (number, frame from the start), in order
};

struct CueSheet {
    std::string title, performer, catalog;
    std::vector<CueTrack> tracks;
    // What pelk adds as REM lines when the text alone cannot give a FLAC
    // CUESHEET block back as it was (-1: none given): its lead-in in
    // samples, its lead-out track's number and whether it is a CD's.
    long long lead_in = -1;
    int lead_out = -1;  // the lead-out track's number
    int cd = -1;
};

// Parses cue-sheet text; false with why (a line of libcue's, or "no tracks")
// when it is not one.
bool parse_cue_sheet(const std::string &text, CueSheet &sheet, std::string &why);

// The listing of pelk info: a line a track, "01  0:02.000  Title - Performer",
// each with the indent given.
std::string cue_sheet_listing(const CueSheet &sheet, const std::string &indent);

}  // namespace pelk

#endif  // PELK_CUE_SHEET_H
