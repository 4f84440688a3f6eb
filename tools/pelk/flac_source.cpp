/*
 * Presents a FlacReader as an AudioSource: the constructor opens the stream and hands its format
 * and stored MD5 to the base class, and reads then go straight through.
 */
#include "flac_source.h"

#include <string>
#include <utility>

#include "flac_reader.h"

namespace pelk {

FlacSource::FlacSource(ByteReader &in, std::vector<std::uint8_t> head, bool id3v2_in_front, bool ogg)
    : flac_(std::make_unique<FlacReader>(in, std::move(head), ogg)) {
    info_ = flac_->info();
    description_ = std::string(ogg ? "Ogg FLAC, " : "FLAC, ") + std::to_string(info_.bits_per_sample) + "-bit PCM";
    if (id3v2_in_front) flac_->note_id3v2_in_front();
    // STREAMINFO's MD5 is over the samples at the stream's own width.
    if (flac_->metadata().md5_set)
        state_md5(flac_->metadata().md5.data(), "the MD5 its STREAMINFO block holds (a damaged FLAC file)");
}

// Defined here because unique_ptr needs the complete FlacReader to delete it, and the header only
// declares that class.
FlacSource::~FlacSource() = default;

std::uint32_t FlacSource::read(std::uint8_t *packed, std::uint32_t sample_frames) {
    return flac_->read(packed, sample_frames);
}

const FlacMetadata *FlacSource::flac_metadata() const { return &flac_->metadata(); }

}  // namespace pelk
