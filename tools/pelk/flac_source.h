// FLAC and Ogg FLAC through libFLAC (flac_reader.h), from files and pipes
// alike.
#ifndef PELK_FLAC_SOURCE_H
#define PELK_FLAC_SOURCE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "audio_source.h"

namespace pelk {

class ByteReader;
class FlacReader;

class FlacSource : public AudioSource {
public:
    // head: the bytes in has given, up to the FLAC stream's magic;
    // id3v2_in_front: they start with an ID3v2 tag.
    FlacSource(ByteReader &in, std::vector<std::uint8_t> head, bool id3v2_in_front, bool ogg);
    ~FlacSource() override;

    std::uint32_t read(std::uint8_t *packed, std::uint32_t sample_frames) override;
    const FlacMetadata *flac_metadata() const override;

private:
    std::unique_ptr<FlacReader> flac_;
};

}  // namespace pelk

#endif  // PELK_FLAC_SOURCE_H
