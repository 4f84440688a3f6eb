// WavPack input through libwavpack: lossless .wv files (a hybrid file only
// with the correction file beside it), integer PCM of 16 to 24 bits, 1 to 6
// channels. Besides the samples it hands out the bytes of the tags that end
// the file (APEv2, ID3v1), which the codec library's tag reader reads, the
// WAV header and trailer WavPack keeps, and the MD5 the file states.
// Builds without libwavpack get a reader that refuses every file.
#ifndef PELK_WAVPACK_READER_H
#define PELK_WAVPACK_READER_H

#include <tta/tta.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelk {

// Whether bytes (the start of an input) begin a WavPack block.
bool is_wavpack_magic(const std::uint8_t *bytes, std::size_t size);

class WavpackReader {
public:
    // fd: the .wv file, open for reading (a regular file or the copy of a
    // pipe), read with positioned reads. correction: the .wvc file's path,
    // "" when there is none to look for (a pipe). Throws Failure with the
    // reason (damaged, lossy, a format TTA cannot hold).
    WavpackReader(int fd, const std::string &correction);
    ~WavpackReader();
    WavpackReader(const WavpackReader &) = delete;
    WavpackReader &operator=(const WavpackReader &) = delete;

    // channels, bits_per_sample, sample_rate, sample_count.
    const tta_format &info() const { return info_; }
    // "WavPack, 16-bit PCM" and the like.
    const std::string &description() const { return description_; }
    std::uint32_t channel_mask() const { return channel_mask_; }
    // The MD5 the file states, when it is over the samples as the codec
    // takes them (little-endian, whole bytes); else null.
    const std::uint8_t *stated_md5() const { return has_md5_ ? md5_ : nullptr; }
    // The last bytes of the file, where its APEv2 and ID3v1 tags are (empty
    // when it is too short to hold one).
    const std::vector<std::uint8_t> &tail() const { return tail_; }
    // The RIFF header WavPack kept (up to the data chunk's samples) and the
    // chunks after the samples; both empty when it kept none.
    const std::vector<std::uint8_t> &wav_header() const { return header_; }
    const std::vector<std::uint8_t> &wav_trailer() const { return trailer_; }
    // Reads up to sample_frames, packed little-endian in 2 bytes a sample
    // (16 bits) or 3 (above). Fewer only at the end of the stream.
    std::uint32_t read(std::uint8_t *packed, std::uint32_t sample_frames);

    struct Context;

private:
    std::unique_ptr<Context> context_;
    tta_format info_{};
    std::string description_;
    std::uint32_t channel_mask_ = 0;
    bool has_md5_ = false;
    std::uint8_t md5_[16] = {};
    std::vector<std::uint8_t> tail_, header_, trailer_;
};

}  // namespace pelk

#endif  // PELK_WAVPACK_READER_H
