// A cue sheet's tracks laid on a stream: where each track begins and ends
// in samples, the listing of pelk info and its JSON, and --track's choice.
//
// An index point mm:ss:ff is the CD frame f = (mm*60 + ss)*75 + ff; it is
// sample floor(f * rate / 75), reckoned in integers. A track holds the
// samples from its INDEX 01 to the next track's INDEX 01 (the last to the
// end of the stream): a pregap (INDEX 00 to INDEX 01) belongs to the track
// before it, and whatever comes before the first INDEX 01 to the first
// track. So the tracks, joined, are the whole stream.
#ifndef PELK_CUE_TRACKS_H
#define PELK_CUE_TRACKS_H

#include <cstdint>
#include <string>
#include <vector>

#include "cue_sheet.h"

namespace pelk {

class JsonWriter;

// The sample of a CD frame at a rate (saturating far past any stream).
std::uint64_t cue_sample(long frame, std::uint32_t rate);

// A track's samples: [first, end); start is its INDEX 01.
struct TrackSpan {
    std::uint64_t first = 0, start = 0, end = 0;
};

// The tracks' spans in a stream of sample_count at rate. Throws Failure
// naming the line of an index point at or past the end of the stream.
std::vector<TrackSpan> track_spans(const CueSheet &sheet, std::uint64_t sample_count, std::uint32_t rate);

// Throws Failure "SOURCE: why" when text is no cue sheet or does not fit a
// stream of sample_count at rate.
void check_cue_sheet_fits(const std::string &text, std::uint64_t sample_count, std::uint32_t rate,
                          const std::string &source);

// --track N or N-M (N <= M, 1 to 99).
struct TrackChoice {
    unsigned first = 0, last = 0;  // 0: not given
    std::string text;
};
std::string parse_track_choice(const std::string &text, TrackChoice &choice);
// The positions in sheet.tracks of the first and last track chosen;
// Failure naming the tracks the sheet has when one is not there.
std::pair<std::size_t, std::size_t> chosen_tracks(const CueSheet &sheet, const TrackChoice &choice);

// pelk info's lines for a stream's CUESHEET field, each with the indent:
// a heading, then per track its number, start (mm:ss:ff and sample),
// length, title, performer and ISRC.
std::string cue_sheet_listing(const std::string &text, std::uint32_t rate, std::uint64_t sample_count,
                              const std::string &indent);
// pelk info --json's "cue_sheet" member, for the text of a CUESHEET field.
void write_cue_sheet_json(JsonWriter &w, const std::string &text, std::uint32_t rate, std::uint64_t sample_count);

}  // namespace pelk

#endif  // PELK_CUE_TRACKS_H
