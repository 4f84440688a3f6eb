// Audio input: WAV (also WAVE_FORMAT_EXTENSIBLE), RF64 and AIFF through
// pelk's own reader and FLAC through libFLAC, from files and pipes alike;
// WavPack through libwavpack (a pipe copied to an unnamed temporary file);
// W64, CAF and the other PCM files libsndfile reads through it (a pipe copied to an unnamed
// temporary file first); raw PCM as the command line describes it. Only
// what a TTA stream holds exactly is accepted: integer PCM of 16 to 24 bits,
// 1 to 6 channels; anything else is refused with the reason, never converted.
#ifndef PELK_AUDIO_INPUT_H
#define PELK_AUDIO_INPUT_H

#include <tta/tta.h>

#include <cstdint>
#include <string>
#include <memory>
#include <vector>

#include "input_options.h"
#include "os/status.h"

typedef struct sf_private_tag SNDFILE;

namespace pelk {

class FlacReader;
struct FlacMetadata;
class InputStream;
class PcmReader;
class SpoolFile;
class WavpackReader;
struct ContainerChunks;

class AudioInput {
public:
    // path "-" is standard input. Throws Failure with the reason.
    explicit AudioInput(const std::string &path, const InputOptions &options = {});
    ~AudioInput();
    AudioInput(const AudioInput &) = delete;
    AudioInput &operator=(const AudioInput &) = delete;

    // channels, bits_per_sample, sample_rate, sample_count.
    const tta_format &info() const { return info_; }
    // "WAV, 24-bit PCM" and the like, for messages.
    const std::string &description() const { return description_; }
    const os::FileStatus &identity() const { return stat_; }
    // Reads up to sample_frames and packs them as the codec takes them:
    // little-endian, 2 bytes a sample at 16 bits, 3 bytes above. Returns the
    // sample frames read (fewer only at the end).
    std::uint32_t read(std::uint8_t *packed, std::uint32_t sample_frames);
    // The open file, for its strings (tags).
    SNDFILE *handle() const { return file_; }
    // The MD5 of the samples the input states (a FLAC file's STREAMINFO),
    // when it has one over samples of the stream's width; else null.
    const std::uint8_t *stated_md5() const { return has_stated_md5_ ? stated_md5_ : nullptr; }
    // The file to read the strings of (tags) from: handle(), or for a pipe
    // read from a copy, that copy.
    SNDFILE *tag_handle();
    // A WAVE_FORMAT_EXTENSIBLE input's channel mask, 0 for none.
    std::uint32_t channel_mask() const { return channel_mask_; }
    // The chunks of a WAV, RF64, W64 or AIFF input (with keep_chunks), whole once its
    // samples have been read; NULL for other inputs.
    const ContainerChunks *chunks() const { return keep_ ? chunks_.get() : nullptr; }
    // A FLAC input's comments, pictures, cue sheet and MD5; NULL for other inputs.
    const FlacMetadata *flac_metadata() const;
    // The bytes that end a WavPack input, where its APEv2 and ID3v1 tags
    // are (for the library's tag reader); NULL for other inputs.
    const std::vector<std::uint8_t> *trailing_tags() const;
    // What of the input's container cannot be kept (a WAV header WavPack
    // kept that does not read as one), for the warning.
    const std::vector<std::string> &container_left_out() const { return container_left_out_; }
    // Where stated_md5() comes from, for the message when the samples differ.
    const char *stated_md5_source() const;

private:
    void open_pcm();
    void open_flac(std::vector<std::uint8_t> head, bool id3v2_in_front, bool ogg);
    void open_libsndfile(const std::uint8_t *head, std::size_t head_bytes, bool keep_chunks);
    // Keeps the chunks of the W64 file open as fd around its samples (sample_bytes
    // each; 0: the PCM reader's).
    void keep_w64_chunks(int fd, unsigned sample_bytes = 0);
    void open_wavpack(const std::string &path, const std::uint8_t *head, std::size_t head_bytes, bool keep_chunks);
    void keep_wavpack_chunks();
    void note_unread_tags(const std::vector<std::string> &chunks, const char *where);
    void report_layout_warnings();
    void close_sound_file();

    std::string name_;
    std::unique_ptr<InputStream> in_;
    std::unique_ptr<SpoolFile> spool_;
    std::unique_ptr<InputStream> spooled_;
    std::unique_ptr<PcmReader> pcm_;
    std::unique_ptr<FlacReader> flac_;
    std::unique_ptr<WavpackReader> wavpack_;
    std::vector<std::string> container_left_out_;
    SNDFILE *file_;
    std::uint32_t sound_frames_left_ = 0;  // of file_'s audio, not yet read
    SNDFILE *tag_file_ = nullptr;
    struct CopyReader;
    std::unique_ptr<CopyReader> copy_reader_;
    tta_format info_;
    std::string description_;
    os::FileStatus stat_;
    std::uint32_t shift_;  // from libsndfile's left-aligned 32-bit values
    bool note_unread_tags_;
    bool noted_after_ = false;
    std::size_t warnings_reported_ = 0;
    std::vector<std::int32_t> samples_;
    bool has_stated_md5_ = false;
    std::uint8_t stated_md5_[16] = {};
    std::uint32_t channel_mask_ = 0;
    bool keep_ = false;
    std::unique_ptr<ContainerChunks> chunks_;
};

// Why libsndfile could not open path, for a message: missing, a folder,
// empty, a TTA stream, a pipe, or else library_message. known: what stat or
// fstat said before the open (libsndfile may close standard input).
std::string audio_open_failure(const std::string &path, const std::string &library_message,
                               const os::FileStatus *known = nullptr);

// Valid bits per sample declared by a WAVE_FORMAT_EXTENSIBLE header (RIFF,
// RF64 or W64) of the file open as fd, 0 when it has none.
// channel_mask (may be NULL) gets its channel mask.
unsigned wav_valid_bits(int fd, std::uint32_t *channel_mask = nullptr);

}  // namespace pelk

#endif  // PELK_AUDIO_INPUT_H
