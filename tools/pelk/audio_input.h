// Audio input: WAV (also WAVE_FORMAT_EXTENSIBLE), RF64 and AIFF through
// pelk's own reader and FLAC through libFLAC, from files and pipes alike;
// WavPack through libwavpack (a pipe copied to an unnamed temporary file);
// W64, CAF and the other PCM files libsndfile reads through it (a pipe copied to an unnamed
// temporary file first); raw PCM as the command line describes it. Only
// what a TTA stream holds exactly is accepted: integer PCM of 16 to 24 bits,
// 1 to 6 channels; anything else is refused with the reason, never converted.
// Each kind is a source of its own (audio_source.h), picked by audio_probe.h.
#ifndef PELK_AUDIO_INPUT_H
#define PELK_AUDIO_INPUT_H

#include <tta/tta.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio_source.h"
#include "input_options.h"
#include "os/status.h"

namespace pelk {

class InputStream;

class AudioInput {
public:
    // path "-" is standard input. Throws Failure with the reason.
    explicit AudioInput(const std::string &path, const InputOptions &options = {});
    ~AudioInput();
    AudioInput(const AudioInput &) = delete;
    AudioInput &operator=(const AudioInput &) = delete;

    // channels, bits_per_sample, sample_rate, sample_count.
    const tta_format &info() const { return source_->info(); }
    // "WAV, 24-bit PCM" and the like, for messages.
    const std::string &description() const { return source_->description(); }
    const os::FileStatus &identity() const;
    // Reads up to sample_frames and packs them as the codec takes them:
    // little-endian, 2 bytes a sample at 16 bits, 3 bytes above. Returns the
    // sample frames read (fewer only at the end).
    std::uint32_t read(std::uint8_t *packed, std::uint32_t sample_frames) {
        return source_->read(packed, sample_frames);
    }
    // The open file, for its strings (tags).
    SNDFILE *handle() const { return source_->handle(); }
    // The MD5 of the samples the input states (a FLAC file's STREAMINFO),
    // when it has one over samples of the stream's width; else null.
    const std::uint8_t *stated_md5() const { return source_->stated_md5(); }
    // The file to read the strings of (tags) from: handle(), or for a pipe
    // read from a copy, that copy.
    SNDFILE *tag_handle() { return source_->tag_handle(); }
    // A WAVE_FORMAT_EXTENSIBLE input's channel mask, 0 for none.
    std::uint32_t channel_mask() const { return source_->channel_mask(); }
    // The chunks of a WAV, RF64, W64 or AIFF input (with keep_chunks), whole once its
    // samples have been read; NULL for other inputs.
    const ContainerChunks *chunks() const { return source_->chunks(); }
    // A FLAC input's comments, pictures, cue sheet and MD5; NULL for other inputs.
    const FlacMetadata *flac_metadata() const { return source_->flac_metadata(); }
    // The bytes that end a WavPack input, where its APEv2 and ID3v1 tags
    // are (for the library's tag reader); NULL for other inputs.
    const std::vector<std::uint8_t> *trailing_tags() const { return source_->trailing_tags(); }
    // What of the input's container cannot be kept (a WAV header WavPack
    // kept that does not read as one), for the warning.
    const std::vector<std::string> &container_left_out() const { return source_->container_left_out(); }
    // Where stated_md5() comes from, for the message when the samples differ.
    const char *stated_md5_source() const { return source_->stated_md5_source(); }

private:
    std::unique_ptr<InputStream> in_;
    std::unique_ptr<AudioSource> source_;  // reads in_: goes first
};

}  // namespace pelk

#endif  // PELK_AUDIO_INPUT_H
