// The tags of the stream encode writes and of the stream decode reads,
// and what is said of those left out.
#ifndef PELK_STREAM_TAGS_H
#define PELK_STREAM_TAGS_H

#include <tta/tta.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "flac_metadata.h"
#include "stored_tags.h"
#include "tag_listing.h"
#include "tag_options.h"

typedef struct sf_private_tag SNDFILE;

namespace pelk {

struct ContainerChunks;

// encode: the tags for a new stream from its input (unless --no-tags) and
// the edits, and the bytes in front of the header and after the frames.
// What could not be carried over is named in a warning. The input's own
// AUDIO_MD5, if any, is dropped: encode stores the digest it computes.
struct StreamTags {
    tta::tag_set tags;
    unsigned kinds = 0;  // TTA_TAG_* to write; 0: the default
    std::vector<std::string> left_out;  // what of the input's tags could not be taken
    bool dropped = false;               // --no-tags left tags of the input out
};
struct StreamTagBytes {
    std::vector<std::uint8_t> front, back;
};
// What the stream keeps of its input's container besides tags: the channel
// mask (kept as a field when it is not the usual one), and its chunks.
struct ContainerExtras {
    std::uint32_t channels = 0;
    std::uint32_t channel_mask = 0;
    const ContainerChunks *chunks = nullptr;
    std::vector<std::string> left_out;  // what of the container cannot be kept
};
StreamTags stream_tags(const std::string &input, SNDFILE *file, const FlacMetadata *flac,
                       const std::vector<std::uint8_t> *trailing, const TagOptions &options,
                       const ContainerExtras &extras = {});

// The container chunks in a stream's tags (the binary item), false when
// there are none or they do not read.
bool container_chunks_of(const tta_tags *tags, ContainerChunks &chunks);
// front_room: the tag in front written again in the room of the first
// (padded; Failure when it no longer fits), for values known at the end.
StreamTagBytes stream_tag_bytes(const StreamTags &tags, std::size_t front_room = 0);

// decode: the tags of the stream being decoded (empty, with a warning when
// the stream has some, when they cannot be read), without the audio's MD5,
// which goes to md5. descriptor: standard input read whole (a regular file,
// or its copy), of size bytes, read in its place; -1: standard input gives
// no tags.
tta::tag_set decoded_stream_tags(const std::string &input, bool has_front_tag, AudioMd5 &md5,
                                 int descriptor = -1, std::uint64_t size = 0);
void report_tags_left_out(const std::string &input, const char *format, const std::vector<std::string> &left_out);

// decode --via-component: the component's WAV image carries no tags.
void warn_tags_not_carried(const std::string &input);

// info: the tag lines of a stream; returns the bytes its tags after the
// last frame take.
std::uint64_t print_info_tags(const std::string &input, const StreamSpan &stream);

}  // namespace pelk

#endif  // PELK_STREAM_TAGS_H
