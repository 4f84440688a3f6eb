// WAV headers for decoded audio. Plain PCM for 16- and 24-bit mono and
// stereo; WAVE_FORMAT_EXTENSIBLE with the valid bits and a channel mask for
// other widths and for more than 2 channels; RF64 when the data outgrow the
// 4 GiB of a RIFF file. The data size is known up front, so the header is
// written once and the samples can stream out to a pipe.
#ifndef PELK_WAV_WRITER_H
#define PELK_WAV_WRITER_H

#include <cstdint>
#include <vector>

namespace pelk {

struct PcmFormat {
    std::uint32_t channels;
    std::uint32_t bits;         // valid bits, 16 to 24
    std::uint32_t sample_rate;
    std::uint32_t sample_bytes; // container: 2 or 3
};

// Header bytes for data_bytes of sample data, and trailing_bytes of chunks
// after the data (its pad byte included), such as LIST/INFO. RF64 when the
// sizes need it, or when rf64 asks for it (a header rewritten in place keeps
// its length).
std::vector<std::uint8_t> wav_header(const PcmFormat &format, std::uint64_t data_bytes,
                                     std::uint64_t trailing_bytes = 0, bool rf64 = false);
// The pad byte that follows an odd-sized data chunk (0 or 1 bytes).
inline std::size_t wav_trailer_bytes(std::uint64_t data_bytes) { return data_bytes & 1u; }

// Turns decoded samples (right-aligned in 3 bytes) into WAV samples, which
// sit at the top of their container: 20-bit samples move up by 4 bits.
void align_for_wav(std::uint8_t *samples, std::size_t count, const PcmFormat &format);

}  // namespace pelk

#endif  // PELK_WAV_WRITER_H
