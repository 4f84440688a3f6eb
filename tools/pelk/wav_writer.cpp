/*
 * Builds the bytes that stand in front of decoded PCM in WAV, W64 and AIFF files, and shifts
 * samples into the alignment those formats want. The header builders do no output: they compute
 * sizes from a PcmLayout and a known data length and return a byte vector. w64_header takes its
 * fmt body from wav_header, so a change to that layout reaches both. Samples are converted in
 * place, by align_for_wav or by aiff_samples, which does its own shift; running both would shift
 * twice.
 */
#include "wav_writer.h"

#include <cstdio>
#include <cstring>

#include "container_chunks.h"

#include "le_bytes.h"

namespace pelk {
namespace {

// Builds a header in a fixed area (the largest, W64 with the extensible
// format, takes 128 bytes).
class HeaderBytes {
public:
    void tag(const char *t) {
        for (int i = 0; i < 4; ++i) bytes_[size_++] = static_cast<std::uint8_t>(t[i]);
    }
    void u16(std::uint32_t x) {
        store_le16(bytes_ + size_, x);
        size_ += 2;
    }
    void u32(std::uint32_t x) {
        store_le32(bytes_ + size_, x);
        size_ += 4;
    }
    void u64(std::uint64_t x) {
        store_le64(bytes_ + size_, x);
        size_ += 8;
    }
    void raw(const std::uint8_t *p, std::size_t n) {
        std::memcpy(bytes_ + size_, p, n);
        size_ += n;
    }
    std::vector<std::uint8_t> vector() const { return std::vector<std::uint8_t>(bytes_, bytes_ + size_); }

private:
    // The methods above rely on this size, so a header that grows past 128 bytes needs it raised
    // too.
    std::uint8_t bytes_[128] = {};
    std::size_t size_ = 0;
};

}  // namespace

// Other files can link to this through the header's extern declaration; a namespace-scope const is
// otherwise local to its file.
const char *const channel_mask_field = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK";

// The usual speaker layouts for 1 to 6 channels.
std::uint32_t default_channel_mask(std::uint32_t channels) {
    static const std::uint32_t masks[7] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F};
    return channels <= 6 ? masks[channels] : 0;
}

// Pads to at least four digits, so 0x3 becomes "0x0003"; eight digits still fit the buffer.
std::string channel_mask_text(std::uint32_t mask) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", mask);
    return text;
}

std::uint32_t parse_channel_mask(const char *text) {
    if (!text || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') || !text[2]) return 0;
    std::uint64_t v = 0;
    for (const char *p = text + 2; *p; ++p) {
        const char c = *p;
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0 || p - text > 10) return 0;
        v = v << 4 | static_cast<unsigned>(d);
    }
    return static_cast<std::uint32_t>(v);
}

const std::uint8_t w64_riff_guid[16] = {0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                                        0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
const std::uint8_t w64_wave_guid[16] = {0x77, 0x61, 0x76, 0x65, 0xF3, 0xAC, 0xD3, 0x11,
                                        0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
const std::uint8_t w64_fmt_guid[16] = {0x66, 0x6D, 0x74, 0x20, 0xF3, 0xAC, 0xD3, 0x11,
                                       0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
const std::uint8_t w64_data_guid[16] = {0x64, 0x61, 0x74, 0x61, 0xF3, 0xAC, 0xD3, 0x11,
                                        0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

std::vector<std::uint8_t> w64_header(const PcmLayout &f, std::uint64_t data_bytes) {
    // The fmt chunk's body is WAV's: it follows RIFF, WAVE and the fmt chunk's 8-byte head.
    const std::vector<std::uint8_t> wav = wav_header(f, 0);
    // With no data wav_header picks plain RIFF, so no ds64 chunk moves the fmt size from offset 16
    // or the body from offset 20.
    const std::uint32_t fmt_size = load_le32(wav.data() + 16);
    const std::uint64_t fmt_chunk = 24 + fmt_size;
    const std::uint64_t fmt_padded = (fmt_chunk + 7) & ~std::uint64_t{7};
    HeaderBytes h;
    h.raw(w64_riff_guid, 16);
    // W64 sizes count from the start of their own GUID, so this is the whole file: 104 bytes plus
    // the data for plain 16-bit stereo.
    h.u64(40 + fmt_padded + 24 + data_bytes);
    h.raw(w64_wave_guid, 16);
    h.raw(w64_fmt_guid, 16);
    h.u64(fmt_chunk);
    h.raw(wav.data() + 20, fmt_size);
    static const std::uint8_t zeros[8] = {};
    h.raw(zeros, static_cast<std::size_t>(fmt_padded - fmt_chunk));
    h.raw(w64_data_guid, 16);
    h.u64(24 + data_bytes);
    return h.vector();
}

std::vector<std::uint8_t> aiff_header(const PcmLayout &f, std::uint64_t data_bytes, std::uint64_t trailing_bytes) {
    std::vector<std::uint8_t> h;
    const auto id = [&](const char *t) { h.insert(h.end(), t, t + 4); };
    const auto be = [&](std::uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) h.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const std::uint32_t block = f.channels * f.sample_bytes;
    const std::uint64_t padded = data_bytes + (data_bytes & 1u);
    id("FORM");
    // FORM counts what follows its own 8 bytes: the AIFF id, COMM with its head (8 + 18), the SSND
    // head with offset and block size (8 + 8), then the padded data. One 24-bit mono sample gives
    // 46 + 4 = 50, while SSND's own size is 11, without the pad byte.
    be(4 + 26 + 16 + padded + trailing_bytes, 4);
    id("AIFF");
    id("COMM");
    be(18, 4);
    be(f.channels, 2);
    be(block ? data_bytes / block : 0, 4);
    be(f.bits, 2);
    std::uint8_t rate[10];
    store_extended(rate, f.sample_rate);
    h.insert(h.end(), rate, rate + 10);
    id("SSND");
    be(8 + data_bytes, 4);
    be(0, 4);  // offset
    be(0, 4);  // block size
    return h;
}

void aiff_samples(std::uint8_t *samples, std::size_t count, const PcmLayout &f, bool big_endian) {
    // For 20 bits in 3 bytes the shift is 4: 0x012345 becomes 0x123450, stored as 12 34 50 in
    // big-endian order. Sign bits pushed above the container are dropped by the byte casts.
    const unsigned shift = f.sample_bytes * 8 - f.bits;
    for (std::size_t i = 0; i < count; ++i, samples += f.sample_bytes) {
        std::uint32_t v = samples[0] | samples[1] << 8;
        if (f.sample_bytes == 3) v |= static_cast<std::uint32_t>(samples[2]) << 16;
        v <<= shift;
        if (f.sample_bytes == 3) {
            samples[0] = static_cast<std::uint8_t>(big_endian ? v >> 16 : v);
            samples[1] = static_cast<std::uint8_t>(v >> 8);
            samples[2] = static_cast<std::uint8_t>(big_endian ? v : v >> 16);
        } else {
            samples[0] = static_cast<std::uint8_t>(big_endian ? v >> 8 : v);
            samples[1] = static_cast<std::uint8_t>(big_endian ? v : v >> 8);
        }
    }
}

std::vector<std::uint8_t> wav_header(const PcmLayout &f, std::uint64_t data_bytes, std::uint64_t trailing_bytes,
                                     bool force_rf64) {
    const bool extensible = f.channels > 2 || (f.bits != 16 && f.bits != 24) || f.channel_mask != 0;
    const std::uint32_t fmt_size = extensible ? 40 : 16;
    const std::uint32_t block = f.channels * f.sample_bytes;
    const std::uint64_t padded = data_bytes + (data_bytes & 1u);
    // Counts from the WAVE tag on, so 4 data bytes of 16-bit stereo give 4 + 24 + 8 + 4 = 40.
    const std::uint64_t riff_body = 4 + (8 + fmt_size) + 8 + padded + trailing_bytes;
    const bool rf64 = force_rf64 || riff_body > 0xFFFFFFFFull;  // the RIFF size field is 32 bits

    HeaderBytes h;
    h.tag(rf64 ? "RF64" : "RIFF");
    h.u32(rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(riff_body));
    h.tag("WAVE");
    if (rf64) {
        h.tag("ds64");
        h.u32(28);
        // The ds64 chunk adds 8 + 28 bytes that riff_body does not include.
        h.u64(riff_body + 36);
        h.u64(data_bytes);
        h.u64(block ? data_bytes / block : 0);
        h.u32(0);
    }
    h.tag("fmt ");
    h.u32(fmt_size);
    h.u16(extensible ? 0xFFFE : 1);
    h.u16(f.channels);
    h.u32(f.sample_rate);
    h.u32(f.sample_rate * block);
    h.u16(block);
    // The container width goes here, so 20-bit audio says 24; its valid bits follow in the
    // extension.
    h.u16(f.sample_bytes * 8);
    if (extensible) {
        // Size of the extension: valid bits 2, mask 4, GUID 16.
        h.u16(22);
        h.u16(f.bits);
        h.u32(f.channel_mask ? f.channel_mask : default_channel_mask(f.channels));
        // KSDATAFORMAT_SUBTYPE_PCM
        static const std::uint8_t pcm_guid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        h.raw(pcm_guid, sizeof pcm_guid);
    }
    h.tag("data");
    // The cast loses nothing, as data_bytes is smaller than a riff_body that fits 32 bits.
    h.u32(rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data_bytes));
    return h.vector();
}

void align_for_wav(std::uint8_t *samples, std::size_t count, const PcmLayout &f) {
    // Samples that fill their container are already in place.
    if (f.sample_bytes != 3 || f.bits >= 24) return;
    const unsigned shift = 24 - f.bits;
    for (std::size_t i = 0; i < count; ++i, samples += 3) {
        std::uint32_t v = samples[0] | samples[1] << 8 | static_cast<std::uint32_t>(samples[2]) << 16;
        v <<= shift;
        samples[0] = static_cast<std::uint8_t>(v);
        samples[1] = static_cast<std::uint8_t>(v >> 8);
        samples[2] = static_cast<std::uint8_t>(v >> 16);
    }
}

}  // namespace pelk
