// W64, CAF, AU and the other PCM files libsndfile reads, through it; a
// pipe is read from a copy, since most of these formats are read with seeks
// and all must give their length.
#ifndef PELK_SNDFILE_SOURCE_H
#define PELK_SNDFILE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio_source.h"
#include "os/status.h"

namespace pelk {

class InputStream;
class PipeCopy;

class SndfileSource : public AudioSource {
public:
    // head: the bytes in has given; name: for messages. keep_chunks: keep a
    // W64 file's chunks, read in place.
    SndfileSource(InputStream &in, const std::string &name, const std::uint8_t *head, std::size_t head_bytes,
                  bool keep_chunks);
    ~SndfileSource() override;

    std::uint32_t read(std::uint8_t *packed, std::uint32_t sample_frames) override;
    SNDFILE *handle() const override { return file_; }

private:
    void close_sound_file();

    std::unique_ptr<PipeCopy> copy_;
    SNDFILE *file_ = nullptr;
    std::uint32_t sound_frames_left_ = 0;  // of file_'s audio, not yet read
    std::uint32_t shift_ = 0;              // from libsndfile's left-aligned 32-bit values
    std::vector<std::int32_t> samples_;
};

// Why libsndfile could not open path, for a message: missing, a folder,
// empty, a TTA stream, a pipe, or else library_message. known: what stat or
// fstat said before the open (libsndfile may close standard input).
std::string audio_open_failure(const std::string &path, const std::string &library_message,
                               const os::FileStatus *known = nullptr);

}  // namespace pelk

#endif  // PELK_SNDFILE_SOURCE_H
