// Cue sheets as text (the CUESHEET field of a stream's tag, or a .cue file),
// read through libcue: the tracks with their index points, titles and flags.
// A scan of the lines beside libcue's reading gives each track and index
// point its line, for messages, and refuses what libcue lets pass but no
// sheet of one stream may hold.
#ifndef PELK_CUE_SHEET_H
#define PELK_CUE_SHEET_H

#include <cstdint>
#include <string>
#include <vector>

namespace pelk {

// Index points count CD frames: 75 a second.
constexpr std::uint32_t cue_frames_per_second = 75;

struct CueIndex {
    unsigned number = 0;  // 0 (the pregap) to 99
    long frame = 0;       // CD frames from the start of the audio
    unsigned line = 0;    // in the text, from 1
};

struct CueTrack {
    unsigned number = 0;  // as the TRACK line gives it, 1 to 99
    unsigned line = 0;    // of the TRACK line
    std::string title, performer, isrc;
    bool audio = true;
    bool pre_emphasis = false;
    std::vector<CueIndex> indices;  // in order
    // INDEX 01, where the track starts (every track of a parsed sheet has one).
    const CueIndex &start() const;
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

// Parses cue-sheet text; false with why when it is not the sheet of one
// audio file: what libcue cannot read, a second FILE line, a TRACK without
// INDEX 01, track numbers outside 1 to 99 or not rising, an index time whose
// seconds are not under 60 or frames not under 75, index points out of
// order. The reason names the line ("line 7: ...").
bool parse_cue_sheet(const std::string &text, CueSheet &sheet, std::string &why);

// "mm:ss:ff", as cue sheets write a time.
std::string cue_time(long frames);

}  // namespace pelk

#endif  // PELK_CUE_SHEET_H
