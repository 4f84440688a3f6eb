#include "wav_writer.h"

#include <cstring>

#include "crc32.h"

namespace pelk {
namespace {

void put4(std::vector<std::uint8_t> &v, const char *tag) { v.insert(v.end(), tag, tag + 4); }
void put16(std::vector<std::uint8_t> &v, std::uint32_t x) {
    std::uint8_t b[2];
    store_le16(b, x);
    v.insert(v.end(), b, b + 2);
}
void put32(std::vector<std::uint8_t> &v, std::uint32_t x) {
    std::uint8_t b[4];
    store_le32(b, x);
    v.insert(v.end(), b, b + 4);
}
void put64(std::vector<std::uint8_t> &v, std::uint64_t x) {
    std::uint8_t b[8];
    store_le64(b, x);
    v.insert(v.end(), b, b + 8);
}

// The usual speaker layouts for 1 to 6 channels.
std::uint32_t channel_mask(std::uint32_t channels) {
    static const std::uint32_t masks[7] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F};
    return channels <= 6 ? masks[channels] : 0;
}

}  // namespace

std::vector<std::uint8_t> wav_header(const PcmFormat &f, std::uint64_t data_bytes) {
    const bool extensible = f.channels > 2 || (f.bits != 16 && f.bits != 24);
    const std::uint32_t fmt_size = extensible ? 40 : 16;
    const std::uint32_t block = f.channels * f.sample_bytes;
    const std::uint64_t padded = data_bytes + (data_bytes & 1u);
    const std::uint64_t riff_body = 4 + (8 + fmt_size) + 8 + padded;
    const bool rf64 = riff_body + 36 > 0xFFFFFFFFull;  // with room for the ds64 chunk

    std::vector<std::uint8_t> h;
    put4(h, rf64 ? "RF64" : "RIFF");
    put32(h, rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(riff_body));
    put4(h, "WAVE");
    if (rf64) {
        put4(h, "ds64");
        put32(h, 28);
        put64(h, riff_body + 36);
        put64(h, data_bytes);
        put64(h, block ? data_bytes / block : 0);
        put32(h, 0);
    }
    put4(h, "fmt ");
    put32(h, fmt_size);
    put16(h, extensible ? 0xFFFE : 1);
    put16(h, f.channels);
    put32(h, f.sample_rate);
    put32(h, f.sample_rate * block);
    put16(h, block);
    put16(h, f.sample_bytes * 8);
    if (extensible) {
        put16(h, 22);
        put16(h, f.bits);
        put32(h, channel_mask(f.channels));
        // KSDATAFORMAT_SUBTYPE_PCM
        static const std::uint8_t pcm_guid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        h.insert(h.end(), pcm_guid, pcm_guid + 16);
    }
    put4(h, "data");
    put32(h, rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data_bytes));
    return h;
}

void align_for_wav(std::uint8_t *samples, std::size_t count, const PcmFormat &f) {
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
