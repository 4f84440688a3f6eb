// One kind of audio input, open at its first sample: what AudioInput
// (audio_input.h) asks of each. Each kind fills in the items it has; the
// others stay empty.
#ifndef PELK_AUDIO_SOURCE_H
#define PELK_AUDIO_SOURCE_H

#include <tta/tta.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "container_chunks.h"

typedef struct sf_private_tag SNDFILE;

namespace pelk {

struct FlacMetadata;

class AudioSource {
public:
    AudioSource() = default;
    virtual ~AudioSource() = default;
    AudioSource(const AudioSource &) = delete;
    AudioSource &operator=(const AudioSource &) = delete;

    const tta_format &info() const { return info_; }
    const std::string &description() const { return description_; }
    // Packed as the codec takes them (see AudioInput::read).
    virtual std::uint32_t read(std::uint8_t *packed, std::uint32_t sample_frames) = 0;
    const std::uint8_t *stated_md5() const { return stated_md5_source_ ? stated_md5_ : nullptr; }
    const char *stated_md5_source() const { return stated_md5_source_; }
    std::uint32_t channel_mask() const { return channel_mask_; }
    // The container's chunks, when they are kept whole.
    const ContainerChunks *chunks() const { return keep_ ? chunks_.get() : nullptr; }
    virtual const FlacMetadata *flac_metadata() const { return nullptr; }
    virtual const std::vector<std::uint8_t> *trailing_tags() const { return nullptr; }
    // libsndfile's open file, and the one to read the strings of from.
    virtual SNDFILE *handle() const { return nullptr; }
    virtual SNDFILE *tag_handle() { return handle(); }
    const std::vector<std::string> &container_left_out() const { return container_left_out_; }

protected:
    // The input states the MD5 of its samples; source: where it is, for the
    // message when they differ.
    void state_md5(const std::uint8_t md5[16], const char *source) {
        std::memcpy(stated_md5_, md5, 16);
        stated_md5_source_ = source;
    }

    // Keeps the chunks of the W64 file open as fd, read in place around its
    // audio_bytes of samples; what cannot be kept goes to container_left_out_.
    void keep_w64_chunks(int fd, std::uint64_t audio_bytes);

    tta_format info_{};
    std::string description_;
    std::uint32_t channel_mask_ = 0;
    std::unique_ptr<ContainerChunks> chunks_;
    bool keep_ = false;  // chunks_ is whole and kept
    std::vector<std::string> container_left_out_;

private:
    std::uint8_t stated_md5_[16] = {};
    const char *stated_md5_source_ = nullptr;
};

}  // namespace pelk

#endif  // PELK_AUDIO_SOURCE_H
