// pelk's own reader of WAV, RF64 and AIFF files (and of raw PCM): the header
// up to the first sample, the sample data packed as the codec takes it, and
// the chunks after the audio. The same code reads a file and a pipe, so the
// same bytes get the same verdict and the same message either way.
#ifndef PELK_PCM_READER_H
#define PELK_PCM_READER_H

#include <tta/tta.h>

#include <cstdint>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "container_chunks.h"
#include "input_options.h"

namespace pelk {

// How samples are laid out in the input.
struct InputLayout {
    std::string container;          // "WAV", "WAV (extensible)", "RF64", "W64", "AIFF", "AIFF-C", "raw PCM"
    std::string audio_chunk;        // "data" or "SSND"; empty for raw PCM
    unsigned channels = 0;
    unsigned sample_bytes = 0;      // 1 to 4 bytes a sample
    unsigned valid_bits = 0;        // significant bits of a sample
    bool big_endian = false;
    bool right_aligned = false;     // raw PCM: values in the low bits (WAV and AIFF use the high ones)
    std::uint32_t sample_rate = 0;
    bool length_known = true;       // false: a placeholder; the audio runs to the end of the input
    std::uint64_t declared_frames = 0;  // sample frames the header declares (length_known)
    std::uint64_t chunk_bytes = 0;  // bytes of samples the audio chunk holds (length_known)
    std::uint32_t channel_mask = 0;  // WAVE_FORMAT_EXTENSIBLE's, 0 for none
    std::uint64_t chunk_padding = 0;  // bytes after them that make no whole sample frame
    bool chunk_padded = false;        // the audio chunk's size is odd: a pad byte follows
    unsigned block() const { return channels * sample_bytes; }
};

// Whether the first 12 bytes of an input start a WAV, RF64 or AIFF file.
bool is_pcm_header(const std::uint8_t head[12]);

// Whether they start a W64 file (its riff GUID).
bool is_w64_header(const std::uint8_t head[12]);

// Refuses (Failure "...; not encoded") what a TTA stream cannot hold exactly:
// bits per sample outside 16 to 24, channels outside 1 to 6, a sample rate of
// 0 or beyond the format's range. rate: whole Hz, negative when not a number.
void check_codec_fit(unsigned bits, long long channels, long long rate);

class PcmReader {
public:
    // Reads a WAV, RF64 or AIFF header from in, whose first 12 bytes are head
    // (already read), up to the first sample byte. Throws Failure. keep (may
    // be NULL): gets the file's chunks, all of them once the audio has been
    // read (a file: at begin()).
    PcmReader(ByteReader &in, const std::uint8_t head[12], bool ignore_length, ContainerChunks *keep = nullptr);
    // Raw PCM from the start of in.
    PcmReader(ByteReader &in, const RawFormat &raw);

    const InputLayout &format() const { return format_; }
    // Whether the chunks are kept.
    bool keeps_chunks() const { return keep_ != nullptr; }
    // The audio runs to the end of the input, whose length must then be
    // known before the first sample: a pipe has to be copied first.
    bool needs_whole_input() const;
    // Reads the rest of the input from data from now on (its copy).
    void set_source(ByteReader &data) { data_ = &data; }
    // Settles the length; where the input's size is known it is checked
    // here, and the chunks after the audio too. Throws Failure.
    void begin();

    // channels, bits_per_sample, sample_rate, sample_count (after begin).
    const tta_format &info() const { return info_; }
    // "WAV, 24-bit PCM" and the like, for messages.
    const std::string &description() const { return description_; }
    // What begin() found worth saying (a placeholder length, --ignore-length);
    // empty otherwise.
    const std::string &note() const { return note_; }
    // Faults of the layout that were read past (a missing pad byte), in the
    // order met; those after the audio are there once it has been read (a
    // file: at begin()).
    const std::vector<std::string> &warnings() const { return warnings_; }

    // The text chunks that hold tags (LIST/INFO, NAME, AUTH, (c) , ANNO)
    // met before the audio and after it; those after it are seen once the
    // audio has been read (a file: at begin()).
    const std::vector<std::string> &tag_chunks_before() const { return tag_chunks_before_; }
    const std::vector<std::string> &tag_chunks_after() const { return tag_chunks_after_; }

    // Reads sample_frames (all but at the end) and packs them as the codec
    // takes them: little-endian, 2 bytes a sample at 16 bits, 3 above.
    // Throws Failure when the input ends early or a sample is not valid.
    std::uint32_t read(std::uint8_t *packed, std::uint32_t sample_frames);

private:
    void read_wav_header(const std::uint8_t head[12]);
    void read_aiff_header(const std::uint8_t head[12]);
    void read_w64_header();
    void apply_fmt(const std::uint8_t fmt[40], bool extensible_named);
    void settle_format();
    void check_after_audio();
    bool skip_chunk(const std::uint8_t head[8], std::uint32_t size, std::vector<std::string> &found);
    void pad_after(const std::uint8_t head[8], std::uint32_t size);
    bool next_chunk_head(std::uint8_t head[8]);
    void begin_piece(ContainerChunks::Entry entry, const std::uint8_t head[8]);
    void mark_tags();
    void stop_recording();
    bool cut_piece();
    void audio_lead();
    std::size_t take(void *buffer, std::size_t size);
    bool pass(std::uint64_t n);
    [[noreturn]] void truncated(std::uint64_t frames_there) const;

    ByteReader *data_;
    InputLayout format_;
    bool ignore_length_;
    bool raw_;
    bool w64_ = false;
    tta_format info_;
    std::string description_;
    std::string note_;
    unsigned shift_ = 0;  // from the file's sample width to the stream's
    std::uint64_t frames_ = 0;
    std::uint64_t frames_done_ = 0;
    bool rest_checked_ = false;
    bool stray_seen_ = false;
    long long header_rate_ = 0;
    std::vector<std::uint8_t> staging_;
    std::vector<std::string> tag_chunks_before_;
    std::vector<std::string> tag_chunks_after_;
    std::vector<std::string> warnings_;
    bool pad_due_ = false;
    ContainerChunks *keep_ = nullptr;
    bool recording_ = false;  // the bytes read go to the last piece kept
    std::uint64_t kept_bytes_ = 0;
    std::size_t audio_piece_ = ~std::size_t{0};
    std::string pad_chunk_;
};

}  // namespace pelk

#endif  // PELK_PCM_READER_H
