// The tags a TTA file holds, and the audio's MD5 among them.
#ifndef PELK_STORED_TAGS_H
#define PELK_STORED_TAGS_H

#include <tta/tta.hpp>

#include <cstdint>
#include <string>

namespace pelk {

// The audio's MD5 in a stream's tags (the library's AUDIO_MD5 field). It
// belongs to the stream, not to the user's tags: edits keep it, listings do
// not show it as a field, and no other format gets it as a field.
struct AudioMd5 {
    bool present = false;
    std::uint8_t digest[16] = {};
    std::string hex() const;
};
// Takes the field out of the set (a malformed value is dropped as absent).
AudioMd5 take_audio_md5(tta::tag_set &tags);
// The stored digest of a TTA file, read by path (absent when its tags
// cannot be read, or from standard input).
AudioMd5 stored_audio_md5(const std::string &path);

// The tags of a TTA file; Failure naming the reason when they cannot be read.
tta::tag_set read_stream_tags(const std::string &path);

}  // namespace pelk

#endif  // PELK_STORED_TAGS_H
