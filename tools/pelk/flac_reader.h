// FLAC and Ogg FLAC input through libFLAC, from files and pipes alike (the decoder reads
// in order and never seeks): the samples packed as the codec takes them,
// and every metadata block pelk keeps (see flac_metadata.h).
#ifndef PELK_FLAC_READER_H
#define PELK_FLAC_READER_H

#include <tta/tta.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "flac_metadata.h"

namespace pelk {

class ByteReader;

// Whether bytes (the start of an input, after any ID3v2 tag) begin a FLAC stream.
bool is_flac_magic(const std::uint8_t *bytes, std::size_t size);
// Whether bytes begin an Ogg FLAC stream: an Ogg page whose first packet is
// FLAC's mapping header. ogg_flac_magic_size: the bytes that tells for sure.
bool is_ogg_flac_magic(const std::uint8_t *bytes, std::size_t size);
constexpr std::size_t ogg_flac_magic_size = 27 + 255 + 5;

// The CUESHEET block of the FLAC file at path as cue-sheet text for a
// stream of rate and bits (decode --cue); Failure when it has none.
std::string flac_file_cue_sheet(const std::string &path, std::uint32_t rate, unsigned bits);

class FlacReader {
public:
    // Reads the metadata of the stream from in, whose first bytes are head
    // (already read). ogg: the stream is Ogg FLAC. Throws Failure with the
    // reason (damaged, not FLAC, a format TTA cannot hold).
    FlacReader(ByteReader &in, std::vector<std::uint8_t> head, bool ogg = false);
    ~FlacReader();
    FlacReader(const FlacReader &) = delete;
    FlacReader &operator=(const FlacReader &) = delete;

    // channels, bits_per_sample, sample_rate, sample_count.
    const tta_format &info() const { return info_; }
    const FlacMetadata &metadata() const { return metadata_; }
    void note_id3v2_in_front() { metadata_.id3v2_in_front = true; }
    // Reads up to sample_frames, packed little-endian in 2 bytes a sample
    // (16 bits) or 3 (above). Fewer only at the end of the stream.
    std::uint32_t read(std::uint8_t *packed, std::uint32_t sample_frames);

    struct Decoder;

private:
    std::unique_ptr<Decoder> decoder_;
    tta_format info_;
    FlacMetadata metadata_;
};

}  // namespace pelk

#endif  // PELK_FLAC_READER_H
