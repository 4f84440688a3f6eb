// The text chunks of WAV and AIFF outputs from a stream's tags.
#ifndef PELK_WAV_INFO_H
#define PELK_WAV_INFO_H

#include <tta/tta.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pelk {

// A LIST/INFO chunk of the fields a WAV file holds (empty when none); what
// it cannot hold goes to left_out.
std::vector<std::uint8_t> wav_info_chunk(const tta_tags *tags, std::vector<std::string> &left_out);

// AIFF's text chunks for the fields: NAME, AUTH, (c)  and ANNO for TITLE,
// ARTIST, COPYRIGHT and COMMENT, and an ID3 chunk (ID3v2) with every field
// and picture when there are others; the stream's own fields go to left_out.
std::vector<std::uint8_t> aiff_text_chunks(const tta_tags *tags, std::vector<std::string> &left_out);

}  // namespace pelk

#endif  // PELK_WAV_INFO_H
