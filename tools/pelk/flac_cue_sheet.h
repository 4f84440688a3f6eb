// A FLAC CUESHEET block and cue-sheet text, both ways: the block is kept in
// a stream's tag as text and becomes a block again when decoding to FLAC.
// Index points are on 1/75 s. A block is made as flac makes one of a cue
// file: at 44100 Hz and 16 bits a lead-in of 88200 samples, lead-out track
// 170 and the CD flag when the sheet is a legal CD's; otherwise 0, 255 and
// no CD. What a block has otherwise goes into REM lines of the text
// (FLAC_LEAD_IN, FLAC_LEAD_OUT, FLAC_CD), so that it comes back as it was.
#ifndef PELK_FLAC_CUE_SHEET_H
#define PELK_FLAC_CUE_SHEET_H

#include <FLAC/format.h>

#include <cstdint>
#include <string>

namespace pelk {

// rounded: set when an offset was not on a 1/75 s boundary.
std::string flac_cue_sheet_text(const FLAC__StreamMetadata_CueSheet &block, std::uint32_t sample_rate,
                                unsigned bits, bool &rounded);

// A new CUESHEET block (FLAC__metadata_object_delete frees it) for a stream
// of total_samples, or NULL with why when the text is no cue sheet or gives
// no legal block.
FLAC__StreamMetadata *flac_cue_sheet_block(const std::string &text, std::uint32_t sample_rate, unsigned bits,
                                           std::uint64_t total_samples, std::string &why);

}  // namespace pelk

#endif  // PELK_FLAC_CUE_SHEET_H
