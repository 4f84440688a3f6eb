// WavPack through libwavpack (wavpack_reader.h): lossless files, a hybrid
// one with its correction file; a pipe is read from a copy.
#ifndef PELK_WAVPACK_SOURCE_H
#define PELK_WAVPACK_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio_source.h"

namespace pelk {

class InputStream;
class PipeCopy;
class WavpackReader;

class WavpackSource : public AudioSource {
public:
    // path: the input's ("-": standard input), name: for messages; head:
    // the bytes in has given. keep_chunks: keep the WAV header and trailer
    // the file holds as a WAV input's chunks.
    WavpackSource(InputStream &in, const std::string &path, const std::string &name, const std::uint8_t *head,
                  std::size_t head_bytes, bool keep_chunks);
    ~WavpackSource() override;

    std::uint32_t read(std::uint8_t *packed, std::uint32_t sample_frames) override;
    // The bytes that end the file, where its APEv2 and ID3v1 tags are.
    const std::vector<std::uint8_t> *trailing_tags() const override;

private:
    void keep_wavpack_chunks();

    std::unique_ptr<PipeCopy> copy_;
    std::unique_ptr<WavpackReader> wavpack_;
};

}  // namespace pelk

#endif  // PELK_WAVPACK_SOURCE_H
