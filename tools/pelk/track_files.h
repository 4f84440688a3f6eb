// The tracks of a cue sheet as files of their own (decode --split and
// --track): what each is called and which fields it carries.
#ifndef PELK_TRACK_FILES_H
#define PELK_TRACK_FILES_H

#include <tta/tta.hpp>

#include <string>

#include "cue_sheet.h"

namespace pelk {

// "NN - TITLE.EXT" ("NN.EXT" without a title). In the title, what a file
// system refuses in a name becomes '_': / \ : * ? " < > |, control
// characters and bytes that are not UTF-8; spaces and dots at its ends are
// dropped (Windows refuses a name that ends in one), and it is cut, at a
// character's end, so that the name takes at most 255 bytes.
std::string track_file_name(unsigned number, const std::string &title, const std::string &extension);

// Takes out the fields that tell of the whole stream and would be wrong
// for a part of it: CUESHEET and REPLAYGAIN_TRACK_GAIN and _PEAK.
void drop_whole_stream_fields(tta::tag_set &tags);

// The album's tags made a track's: TITLE (none when the track has none),
// ARTIST from its PERFORMER (else the sheet's, else the album's ARTIST
// stays), TRACKNUMBER, TRACKTOTAL (the sheet's tracks), ISRC (none when
// the track has none), and ALBUM from the sheet's TITLE when the tags
// have none.
void set_track_fields(tta::tag_set &tags, const CueSheet &sheet, std::size_t track);

// A copy of a tag set (NULL: an empty set).
tta::tag_set copy_tags(const tta_tags *tags);

}  // namespace pelk

#endif  // PELK_TRACK_FILES_H
