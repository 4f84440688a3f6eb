// --delete-input deletes only what its output holds whole, and only the
// file that was read. These checks read the output back (what a writer
// accepted is not taken as written) and give the reason an input stays,
// or "" when nothing of it is missing.
#ifndef PELK_INPUT_KEPT_H
#define PELK_INPUT_KEPT_H

#include <tta/tta.h>
#include <tta/tta.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pelk {

// What of `expected` the tags read back (`got`) do not hold: field names
// (every value of a name must come back; the audio's MD5, the stream's own,
// is not counted), pictures, binary items and kept ID3v2 frames.
std::vector<std::string> tags_not_held(const tta_tags *expected, const tta_tags *got);

// encode: the written stream's tags read back against the set written.
std::string stream_tags_kept(const std::string &target, const tta_tags *written);

// decode: bytes after the input stream's last frame that are no tag (a
// second stream after it, say), or frames that cannot be located.
std::string stream_bytes_kept(const std::string &input);

// decode: the output read back: the same samples (digest is a PcmDigest
// value of the PCM written) and every tag of the stream (the audio's MD5
// aside, which goes into no output as a field).
std::string decoded_output_kept(const std::string &target, const tta_format &stream, std::uint64_t digest,
                                const tta_tags *tags);

}  // namespace pelk

#endif  // PELK_INPUT_KEPT_H
