// Tags in pelk: the library's tag set (tta::tag_set), the edits the command
// line asks for, tags taken from audio inputs, the listing, and the WAV
// LIST/INFO chunk for decoded files. The library reads and writes the tags
// of streams; pelk only moves fields between them and other files.
#ifndef PELK_TAGS_H
#define PELK_TAGS_H

#include <tta/tta.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "flac_metadata.h"

typedef struct sf_private_tag SNDFILE;

namespace pelk {

struct ContainerChunks;

// What the command line says about tags (encode and pelk tag).
struct TagOptions {
    std::vector<std::string> set;        // -T NAME=VALUE, in order
    std::vector<std::string> from_file;  // --tag-from-file NAME=FILE
    std::vector<std::string> pictures;   // --picture PICTURE (see picture_option.h)
    std::string cue;                     // --cue FILE: the CUESHEET field
    std::vector<std::string> remove;     // --remove NAME (pelk tag)
    std::vector<std::size_t> remove_pictures;  // --remove-picture N, 1-based (pelk tag)
    std::vector<std::string> imports;    // --import FILE of NAME=VALUE lines (pelk tag)
    bool clear = false;                  // --clear (pelk tag)
    bool no_tags = false;                // --no-tags (encode)
    std::string format;                  // --tag-format: "", "id3v2" or "ape"

    bool edits() const {
        return !set.empty() || !from_file.empty() || !pictures.empty() || !cue.empty() || !remove.empty() ||
               !remove_pictures.empty() || !imports.empty() || clear;
    }
};

// A field set or added; Failure "tag NAME: reason" when the library refuses it.
void set_tag(tta::tag_set &tags, const std::string &name, const std::string &value);
void add_tag(tta::tag_set &tags, const std::string &name, const std::string &value);
// True when the set holds no field and no picture (binary items and kept
// frames aside).
bool no_fields_or_pictures(const tta::tag_set &tags);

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

// A file given to an option (--cue, --import, ...), read whole: Failure
// naming the option when it cannot be read or is larger than 64 MiB.
std::string file_contents(const std::string &path, const char *option);

// The TTA_TAG_* kinds of a --tag-format value (0: keep / the default).
unsigned tag_kinds_of(const std::string &format);

// Applies the edits in the order --clear, --import, --remove,
// --remove-picture, then -T, --tag-from-file, --cue and --picture. The first
// -T of a name replaces its values, later ones of that name add to it.
// --import reads the listing's form (tag_text.h). The audio's MD5 is kept
// whatever the edits, and an edit that names it is refused. Failure names a
// bad edit.
void apply_tag_edits(tta::tag_set &tags, const TagOptions &options);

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

// Writes the tag listing: one NAME=VALUE line per value, in the text form
// --import reads back (tag_text.h); pictures as comment lines ("# picture N:
// type, MIME, description, size, dimensions"), with the indent given.
// stream: given (pelk info), the CUESHEET field is shown as its tracks in
// that stream instead.
struct StreamSpan {
    std::uint32_t rate = 0;
    std::uint64_t samples = 0;
};
void print_tags(const tta_tags *tags, const std::string &indent, const StreamSpan *stream = nullptr);
// "ID3v2.4 (1.2 KB) and APEv2 (200 bytes)", or "none".
std::string tag_kinds_text(const tta_tags_layout &layout);

// A LIST/INFO chunk of the fields a WAV file holds (empty when none); what
// it cannot hold goes to left_out.
std::vector<std::uint8_t> wav_info_chunk(const tta_tags *tags, std::vector<std::string> &left_out);

// AIFF's text chunks for the fields: NAME, AUTH, (c)  and ANNO for TITLE,
// ARTIST, COPYRIGHT and COMMENT, and an ID3 chunk (ID3v2) with every field
// and picture when there are others; the stream's own fields go to left_out.
std::vector<std::uint8_t> aiff_text_chunks(const tta_tags *tags, std::vector<std::string> &left_out);

// The fields in order, as name and value.
std::vector<std::pair<std::string, std::string>> tag_fields(const tta_tags *tags);
// "front cover" for an ID3v2 picture type ("picture" past the known ones).
const char *picture_kind(std::uint32_t type);

// "TITLE, ARTIST and 2 pictures", for messages.
std::string joined_list(const std::vector<std::string> &items);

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

// The names of the fields, then "the picture" or "N pictures".
std::vector<std::string> tag_names(const tta_tags *tags);
// Writes the fields libsndfile has strings for into an output opened for
// writing; the others go to left_out.
// major: libsndfile's SF_FORMAT_* of the output.
void set_sndfile_strings(SNDFILE *file, int major, const tta_tags *tags, std::vector<std::string> &left_out);
// decode --via-component: the component's WAV image carries no tags.
void warn_tags_not_carried(const std::string &input);

// info: the tag lines of a stream; returns the bytes its tags after the
// last frame take.
std::uint64_t print_info_tags(const std::string &input, const StreamSpan &stream);

// pelk tag FILE...: list, or edit and rewrite.
struct TagCommandOptions {
    std::vector<std::string> inputs;
    std::vector<std::string> export_picture;  // --export-picture N OUT
    bool force = false;                       // -f: --export-picture replaces an existing OUT
    TagOptions tags;
    bool json = false;  // --json listing
};
int run_tag(const TagCommandOptions &options);

// Rewrites a TTA file (a symbolic link: its target) with its tags as edit
// leaves them, in the --tag-format given ("": those it has), checked as pelk tag
// checks: header, seek table and frames byte-identical, every frame's CRC.
// Returns the tags as written; Failure leaves the file as it was.
tta::tag_set edit_stream_tags(const std::string &given, const std::string &format,
                        const std::function<void(tta::tag_set &)> &edit);

}  // namespace pelk

#endif  // PELK_TAGS_H
