// The chunks of a WAV, RF64, W64 or AIFF file besides its samples, kept in order so
// that decoding to the same container gives the file back byte for byte:
// collected by the PCM reader, carried in a binary item of the stream's tag
// (layout in docs/pelk.md, "Container chunks"), and laid out again around
// the decoded samples.
#ifndef PELK_CONTAINER_CHUNKS_H
#define PELK_CONTAINER_CHUNKS_H

#include <cstdint>
#include <string>
#include <vector>

namespace pelk {

// The name of the tag's binary item.
extern const char *const container_chunks_item;
// Fields that belong to the stream, not to the user's tags: they are not
// part of the digest of the fields the chunks gave.
bool is_stream_field(const std::string &name);

struct ContainerChunks {
    enum class Kind : std::uint8_t { wav = 1, aiff = 2, aifc = 3, rf64 = 4, w64 = 5 };  // rf64: RF64 or BW64
    enum class Entry : std::uint8_t {
        chunk = 0,   // a chunk as it stood: id, size field, body, pad byte if there was one
        format = 1,  // the fmt or COMM chunk, the same way
        audio = 2,   // the data or SSND chunk: the bytes before its samples, then those after them
        rest = 3,    // bytes after the last whole chunk (a chunk cut short, stray bytes)
    };
    struct Piece {
        Entry entry = Entry::chunk;
        bool holds_tags = false;          // LIST/INFO; AIFF NAME, AUTH, (c) , ANNO
        std::vector<std::uint8_t> bytes;  // audio: lead then tail
        std::uint32_t lead = 0;           // audio: the bytes before the samples
    };

    Kind kind = Kind::wav;
    std::uint8_t form[12] = {};     // RIFF/FORM, its size, WAVE/AIFF/AIFC as they stood
    std::uint64_t audio_bytes = 0;  // the sample bytes the stream took from the audio chunk
    std::uint64_t fields_digest = 0;
    // The input's sizes were placeholders (or --ignore-length): the form's
    // and the audio chunk's sizes are reckoned again on decode.
    bool sizes_reckoned = false;
    std::vector<Piece> pieces;
    std::vector<std::string> left_out;  // chunks too large to keep, for the warning

    // Whether anything but the fmt/COMM and audio chunks (and RF64's ds64) is kept.
    bool has_foreign() const;
    // RF64's ds64 chunk or W64's header, which only hold the sizes of the file and its parts.
    bool sizes_chunk(const Piece &p) const;
    // WAV, RF64 and W64 share their fmt chunk and samples' layout.
    bool riff_like() const { return kind == Kind::wav || kind == Kind::rf64 || kind == Kind::w64; }
    // "WAV", "RF64", "AIFF", for messages.
    const char *container_name() const;
    std::vector<std::uint8_t> serialize() const;
    // False for bytes that are no item of this layout.
    static bool parse(const std::uint8_t *data, std::size_t size, ContainerChunks &out);
    // The chunks' ids in order, for messages: "bext, cue  and LIST".
    std::vector<std::string> foreign_names() const;
};

// The decoded stream that the chunks are laid out around.
struct StreamShape {
    std::uint32_t channels, bits, sample_rate, sample_bytes;
    std::uint64_t data_bytes;  // of samples
};
// What goes before the first sample and after the last; big_endian: how the
// samples are stored (AIFF; AIFF-C 'sowt' is little-endian).
struct ContainerLayout {
    std::vector<std::uint8_t> before, after;
    bool big_endian = false;
    bool verbatim = false;  // every byte as the input had it
};
// Lays the chunks out for the stream: false when they do not fit it (its
// format or length is not the one the fmt/COMM chunk and the audio chunk
// had). keep_tag_chunks: the text chunks too (the stream's fields are still
// theirs); own_chunks: chunks to add after the audio (the fields, when not).
bool lay_out(const ContainerChunks &chunks, const StreamShape &shape, bool keep_tag_chunks,
             const std::vector<std::uint8_t> &own_chunks, ContainerLayout &out);

// An 80-bit extended number of a whole rate, as AIFF's COMM holds it.
void store_extended(std::uint8_t out[10], std::uint32_t rate);

// FNV-1a of the fields in order, each "NAME=VALUE\n", leaving out the
// stream's own fields: whether a stream's fields are still those its
// input's text chunks gave.
std::uint64_t fields_digest(const std::vector<std::pair<std::string, std::string>> &fields);

}  // namespace pelk

#endif  // PELK_CONTAINER_CHUNKS_H
