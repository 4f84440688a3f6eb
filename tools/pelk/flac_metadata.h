// What a FLAC file carries besides its samples, as pelk moves it between
// FLAC and TTA streams: the Vorbis comments as stored, the pictures with
// their dimensions, the cue sheet (as cue-sheet text) and STREAMINFO's MD5.
#ifndef PELK_FLAC_METADATA_H
#define PELK_FLAC_METADATA_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pelk {

struct FlacPicture {
    std::uint32_t type = 3;  // the ID3v2 picture types: 3 front cover, 4 back cover, ...
    std::string mime;
    std::string description;
    std::uint32_t width = 0, height = 0, depth = 0, colours = 0;
    std::string data;
};

struct FlacMetadata {
    std::vector<std::string> comments;  // "NAME=value", in order, as stored
    std::vector<FlacPicture> pictures;  // in order
    std::string cue_sheet;              // the CUESHEET block as cue-sheet text; "" when none
    bool cue_sheet_rounded = false;     // an offset of it was not on a 1/75 s boundary
    bool id3v2_in_front = false;        // a tag before "fLaC", which is not read
    bool md5_set = false;               // STREAMINFO's MD5 (all zeros: not set)
    std::array<std::uint8_t, 16> md5{};
};

}  // namespace pelk

#endif  // PELK_FLAC_METADATA_H
