// FLAC and Ogg FLAC output through libFLAC, as the flac tool writes it by default
// (compression level 5; STREAMINFO with the audio's MD5; a seek table with a
// point every 10 seconds; the cue sheet; the Vorbis comments; the pictures;
// 8 KiB of padding, 64 KiB from 20 minutes on), onto the safe OutputFile.
#ifndef PELK_FLAC_WRITER_H
#define PELK_FLAC_WRITER_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "flac_metadata.h"
#include "output_file.h"
#include "wav_writer.h"

namespace pelk {

class FlacWriter {
public:
    // sample_frames: how many will be written. metadata: what the file
    // carries (its md5: STREAMINFO's when md5_set, else libFLAC's digest of
    // the samples written, which libFLAC always computes). Throws Failure.
    // ogg: Ogg FLAC (the same blocks in Ogg pages; the MD5 is libFLAC's
    // digest, which a page's CRC keeps from being set afterwards).
    FlacWriter(OutputFile &out, const PcmLayout &pcm, std::uint64_t sample_frames, const FlacMetadata &metadata,
               bool ogg = false);
    ~FlacWriter();
    FlacWriter(const FlacWriter &) = delete;
    FlacWriter &operator=(const FlacWriter &) = delete;

    // Samples as the codec gives them: little-endian, right-aligned in 2 or 3 bytes.
    void write(const std::uint8_t *pcm, std::uint32_t sample_frames);
    // Completes the file (STREAMINFO and the seek table are rewritten).
    void finish();
    // Why the cue sheet went into a CUESHEET comment instead of a block; "" when it did not.
    const std::string &cue_sheet_note() const { return cue_sheet_note_; }

    struct Encoder;

private:
    std::unique_ptr<Encoder> encoder_;
    PcmLayout pcm_;
    std::string cue_sheet_note_;
};

}  // namespace pelk

#endif  // PELK_FLAC_WRITER_H
