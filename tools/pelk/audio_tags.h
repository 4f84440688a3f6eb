// Tags between a stream's tag set and other audio files: those an input
// carries, and what FLAC and libsndfile outputs take.
#ifndef PELK_AUDIO_TAGS_H
#define PELK_AUDIO_TAGS_H

#include <tta/tta.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "flac_metadata.h"

typedef struct sf_private_tag SNDFILE;

namespace pelk {

// The tags of an audio input: every Vorbis comment and picture of a FLAC
// input and its cue sheet as the CUESHEET field (flac: what its reader
// found, files and pipes alike); the APEv2 and ID3v1 tags that end the bytes
// trailing (a WavPack input's, read as a stream's are: its "Cuesheet" item
// is the CUESHEET field, its cover art items pictures); the strings
// libsndfile reads from the others. What cannot be taken is added to
// left_out, one description each.
tta::tag_set audio_input_tags(const std::string &path, SNDFILE *file, const FlacMetadata *flac,
                              std::vector<std::string> &left_out, const std::vector<std::uint8_t> *trailing = nullptr);
// What a FLAC output carries of a tag set: every field as a Vorbis comment,
// in order, but the CUESHEET field, which becomes its cue sheet; every
// picture. tags may be NULL.
FlacMetadata flac_metadata_of(const tta_tags *tags);

// Writes the fields libsndfile has strings for into an output opened for
// writing; the others go to left_out.
// major: libsndfile's SF_FORMAT_* of the output.
void set_sndfile_strings(SNDFILE *file, int major, const tta_tags *tags, std::vector<std::string> &left_out);

}  // namespace pelk

#endif  // PELK_AUDIO_TAGS_H
