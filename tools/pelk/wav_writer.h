// WAV headers for decoded audio. Plain PCM for 16- and 24-bit mono and
// stereo; WAVE_FORMAT_EXTENSIBLE with the valid bits and a channel mask for
// other widths and for more than 2 channels; RF64 when the data outgrow the
// 4 GiB of a RIFF file. The data size is known up front, so the header is
// written once and the samples can stream out to a pipe.
#ifndef PELK_WAV_WRITER_H
#define PELK_WAV_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace pelk {

struct PcmLayout {
    std::uint32_t channels;
    std::uint32_t bits;         // valid bits, 16 to 24
    std::uint32_t sample_rate;
    std::uint32_t sample_bytes; // container: 2 or 3
    std::uint32_t channel_mask = 0;  // WAVE_FORMAT_EXTENSIBLE's speakers; 0: the usual ones
};

// The field that keeps a WAVE_FORMAT_EXTENSIBLE channel mask ("0x0603").
extern const char *const channel_mask_field;
std::string channel_mask_text(std::uint32_t mask);
// 0 for text that is no mask.
std::uint32_t parse_channel_mask(const char *text);
// The mask pelk writes when none is given.
std::uint32_t default_channel_mask(std::uint32_t channels);

// Header bytes for data_bytes of sample data, and trailing_bytes of chunks
// after the data (its pad byte included), such as LIST/INFO. RF64 when the
// sizes need it, or when rf64 asks for it (a header rewritten in place keeps
// its length). A channel mask makes it extensible.
std::vector<std::uint8_t> wav_header(const PcmLayout &format, std::uint64_t data_bytes,
                                     std::uint64_t trailing_bytes = 0, bool rf64 = false);
// The pad byte that follows an odd-sized data chunk (0 or 1 bytes).
inline std::size_t wav_trailer_bytes(std::uint64_t data_bytes) { return data_bytes & 1u; }

// W64 for decoded audio: its header, WAV's fmt chunk and the head of its
// data chunk (GUIDs, 64-bit sizes that count each chunk's head, chunks
// aligned to 8 bytes); the samples follow as WAV's and end the file, with
// no padding after them (readers that read to the end would take it as
// samples).
extern const std::uint8_t w64_riff_guid[16];
extern const std::uint8_t w64_wave_guid[16];
extern const std::uint8_t w64_fmt_guid[16];
extern const std::uint8_t w64_data_guid[16];
std::vector<std::uint8_t> w64_header(const PcmLayout &format, std::uint64_t data_bytes);

// AIFF for decoded audio: FORM, COMM, and the head of SSND; the samples
// follow (aiff_samples), then trailing_bytes of chunks (the pad byte
// included).
std::vector<std::uint8_t> aiff_header(const PcmLayout &format, std::uint64_t data_bytes, std::uint64_t trailing_bytes);
// Decoded samples (right-aligned, little-endian in 2 or 3 bytes) as AIFF
// stores them: at the top of their container, big-endian unless asked not.
void aiff_samples(std::uint8_t *samples, std::size_t count, const PcmLayout &format, bool big_endian = true);

// Turns decoded samples (right-aligned in 3 bytes) into WAV samples, which
// sit at the top of their container: 20-bit samples move up by 4 bits.
void align_for_wav(std::uint8_t *samples, std::size_t count, const PcmLayout &format);

}  // namespace pelk

#endif  // PELK_WAV_WRITER_H
