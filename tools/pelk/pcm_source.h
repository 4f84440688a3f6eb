// WAV (also WAVE_FORMAT_EXTENSIBLE), RF64 and AIFF, W64 where libsndfile is
// missing, and raw PCM, through pelk's own reader (pcm_reader.h). A pipe
// is read as it comes, or from a copy when its chunks are kept or the
// reader needs it whole.
#ifndef PELK_PCM_SOURCE_H
#define PELK_PCM_SOURCE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio_source.h"
#include "input_options.h"

namespace pelk {

class InputStream;
class PcmReader;
class PipeCopy;

class PcmSource : public AudioSource {
public:
    // The file whose first 12 bytes (head) in has given; own_w64: W64 read
    // by pelk, whose chunks are read in place. note_unread_tags: say so when
    // tag chunks are passed over (the input is read as it comes).
    PcmSource(InputStream &in, const std::string &name, const std::uint8_t head[12], const InputOptions &options,
              bool own_w64, bool note_unread_tags);
    // Headerless PCM as raw says.
    PcmSource(InputStream &in, const std::string &name, const RawFormat &raw, bool note_unread_tags);
    ~PcmSource() override;

    std::uint32_t read(std::uint8_t *packed, std::uint32_t sample_frames) override;
    // For the copy of a pipe whose chunks are kept, libsndfile's reading of
    // that copy; else none.
    SNDFILE *tag_handle() override;

private:
    void open();
    void report_layout_warnings();
    void note_unread_tags(const std::vector<std::string> &chunks, const char *where);

    InputStream &in_;
    std::string name_;
    bool note_unread_tags_;
    std::unique_ptr<PipeCopy> copy_;
    std::unique_ptr<PcmReader> pcm_;
    std::size_t warnings_reported_ = 0;
    bool noted_after_ = false;
    struct CopyReader;
    std::unique_ptr<CopyReader> copy_reader_;
    SNDFILE *tag_file_ = nullptr;
};

}  // namespace pelk

#endif  // PELK_PCM_SOURCE_H
