// Decoded audio to a file: WAV (pelk's own header, byte for byte what pelk
// always wrote; RF64 past 4 GiB) and AIFF (pelk's own too), each laid out
// again around the chunks its input had when the stream keeps them; raw
// PCM; FLAC through libFLAC with every field, picture and the cue sheet;
// W64, RF64 and CAF through libsndfile; all writing onto the safe
// OutputFile. The format comes from
// --format or the output's extension.
#ifndef PELK_AUDIO_OUTPUT_H
#define PELK_AUDIO_OUTPUT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tta/tta.h>

#include "container_chunks.h"
#include "output_file.h"
#include "wav_writer.h"

namespace pelk {

class FlacWriter;

enum class OutputFormat { wav, raw, aiff, w64, rf64, caf, flac, oga };  // oga: Ogg FLAC

// "wav", "flac", ... and back; parse_output_format returns false for a name
// it does not know.
const char *format_name(OutputFormat format);
bool parse_output_format(const std::string &name, OutputFormat &format);
// ".wav", ".flac", ...
std::string format_extension(OutputFormat format);
// The names --format takes, for messages: "wav, raw, aiff, ...".
std::string format_names();

// The format of an output: the one asked for, else the one its extension
// names; WAV for standard output and names without an extension. Throws
// Failure for an extension that names no format pelk writes.
OutputFormat output_format_for(const std::string &path, const std::string &asked);

// Whether the format goes back to earlier bytes (its header at the end).
bool format_rewrites(OutputFormat format);

// Samples as the codec gives them (little-endian, right-aligned in 2 or 3
// bytes) as libsndfile takes them: 32-bit values with the sample at the top.
void to_left_aligned(const std::uint8_t *pcm, std::size_t count, const PcmLayout &format, int *out);

class AudioOutput {
public:
    // sample_frames: how many will be written (WAV and raw state it up front).
    // tags (may be NULL): the fields the format holds are written (WAV:
    // LIST/INFO; AIFF: NAME, AUTH, (c) , ANNO and an ID3 chunk; FLAC: all; the others:
    // libsndfile's strings), the rest listed in tags_left_out(). chunks (may
    // be NULL): the input's container chunks, restored in a WAV or AIFF
    // output of their own container when they fit the stream.
    AudioOutput(OutputFile &out, OutputFormat format, const PcmLayout &pcm, std::uint64_t sample_frames,
                const tta_tags *tags = nullptr, const ContainerChunks *chunks = nullptr);
    ~AudioOutput();
    AudioOutput(const AudioOutput &) = delete;
    AudioOutput &operator=(const AudioOutput &) = delete;

    // Samples as the codec gives them: little-endian, right-aligned in 2 or
    // 3 bytes. The area may be changed (aligned in place).
    void write(std::uint8_t *pcm, std::uint32_t sample_frames);
    // Completes the file (trailer, header updates); then commit the OutputFile.
    // A WAV that got fewer samples than its header states (the input ended
    // early) gets its header rewritten where the output allows it.
    void finish();

    const std::vector<std::string> &tags_left_out() const { return tags_left_out_; }
    // What of the input's chunks the output lacks, for a warning ("" for nothing).
    const std::string &chunks_left_out() const { return chunks_left_out_; }
    // Whether the input's chunks were laid out again, every byte as it was.
    bool chunks_restored() const { return restored_; }

    struct Library;  // the libsndfile side

private:
    OutputFile &out_;
    OutputFormat format_;
    PcmLayout pcm_;
    std::uint64_t data_bytes_;
    std::uint64_t written_bytes_ = 0;
    std::unique_ptr<Library> library_;
    std::unique_ptr<FlacWriter> flac_;
    std::vector<std::uint8_t> tag_chunk_;  // WAV: LIST/INFO after the data; AIFF: its text chunks
    bool restored_ = false;
    bool own_w64_ = false;  // W64 written by pelk (no libsndfile in this build)
    std::string chunks_left_out_;
    ContainerLayout layout_;  // with restored_: the input's chunks around the samples
    std::vector<std::string> tags_left_out_;
};

}  // namespace pelk

#endif  // PELK_AUDIO_OUTPUT_H
