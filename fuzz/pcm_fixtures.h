// Small WAV, RF64 and AIFF files built byte by byte, honest ones and ones
// whose headers lie: the table that pelk must read with the same verdict
// from a file and from a pipe (tests/hostile), and the seeds of the fuzz
// target of pelk's own header reader.
#ifndef PELK_PCM_FIXTURES_H
#define PELK_PCM_FIXTURES_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fixtures {

using bytes = std::vector<std::uint8_t>;

// Appends the low n bytes of v, lowest first, and drops the rest without a check: 0xFFFE in 2
// bytes gives FE FF. n may be at most 8, since a shift by 64 bits is undefined.
inline void put_le(bytes &b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The same with the highest byte first, so 0xFFFE in 2 bytes gives FF FE.
inline void put_be(bytes &b, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Copies exactly four characters and no terminator. A shorter id would be read past its end, so
// three-letter ones carry a space, as "fmt " does.
inline void put_id(bytes &b, const char *id) { b.insert(b.end(), id, id + 4); }
// The left side is taken by value, so neither operand changes. bytes is only an alias of a
// std::vector, so argument lookup does not find this operator from outside the namespace.
inline bytes operator+(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Interleaved samples, little-endian (or big-endian) in `width` bytes,
// using the top `valid` bits only.
inline bytes samples(unsigned channels, unsigned frames, unsigned width, unsigned valid, bool big = false) {
    bytes out;
    // The fixed seed makes each call with the same shape give the same samples, whatever the byte
    // order. That is what lets one layout be compared with another through same_as.
    std::uint32_t state = 12345;
    for (unsigned i = 0; i < frames * channels; ++i) {
        state = state * 1664525u + 1013904223u;
        // Takes the top `valid` bits of the state and moves them to the top of the sample. With
        // width 3 and valid 20 it shifts right by 12, then left by 4, so the low 4 bits are zero.
        // valid must be from 1 to 32 and no more than width * 8, or a shift goes out of range.
        const std::uint32_t v = (state >> (32 - valid)) << (width * 8 - valid);
        if (big)
            put_be(out, v, static_cast<int>(width));
        else
            put_le(out, v, static_cast<int>(width));
    }
    return out;
}

// A RIFF chunk: id, little-endian size (the body's, unless given), body, pad byte.
inline bytes riff_chunk(const char *id, const bytes &body, std::int64_t size = -1) {
    // Only a negative size means the true one. A size of 0 is written as given, which is how the
    // zero placeholder is made.
    bytes b;
    put_id(b, id);
    put_le(b, size < 0 ? body.size() : static_cast<std::uint64_t>(size), 4);
    b.insert(b.end(), body.begin(), body.end());
    // The pad byte follows the real body, not the declared size, and neither counts it: a body of
    // 3 bytes declares 3 and takes 12 with its head.
    if (body.size() & 1) b.push_back(0);
    return b;
}

inline bytes fmt_pcm(unsigned channels, std::uint32_t rate, unsigned bits, unsigned block = 0) {
    bytes b;
    // Bits are rounded up to whole bytes, so 20 bits take 3.
    const unsigned width = (bits + 7) / 8;
    put_le(b, 1, 2);
    put_le(b, channels, 2);
    put_le(b, rate, 4);
    // Multiplied in 64 bits so that a high rate does not wrap before the value is cut to its
    // 4-byte field.
    put_le(b, std::uint64_t{rate} * channels * width, 4);
    // A block of 0 asks for the true value. Stereo at 16 bits gives 4, so passing 6 makes a header
    // that contradicts itself.
    put_le(b, block ? block : channels * width, 2);
    put_le(b, bits, 2);
    return riff_chunk("fmt ", b);
}

// WAVE_FORMAT_EXTENSIBLE; subformat 1 is integer PCM, 3 floating point.
inline bytes fmt_extensible(unsigned channels, std::uint32_t rate, unsigned container, unsigned valid,
                            unsigned subformat = 1) {
    bytes b;
    put_le(b, 0xFFFE, 2);
    put_le(b, channels, 2);
    put_le(b, rate, 4);
    put_le(b, std::uint64_t{rate} * channels * container / 8, 4);
    put_le(b, channels * container / 8, 2);
    put_le(b, container, 2);
    // The size of the extension after this field: valid bits 2, channel mask 4 and subformat 2 +
    // 14, which make 22. The whole body is 40 bytes.
    put_le(b, 22, 2);
    put_le(b, valid, 2);
    // The mask is front left and right for stereo, and front centre for any other channel count,
    // so it fits the count only for mono and stereo.
    put_le(b, channels == 2 ? 3 : 4, 4);
    // These two bytes begin the 16-byte subformat GUID, and the 14 of tail complete it.
    put_le(b, subformat, 2);
    const std::uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), tail, tail + 14);
    return riff_chunk("fmt ", b);
}

inline bytes wav(const bytes &chunks) {
    bytes b;
    put_id(b, "RIFF");
    // Counts the "WAVE" id and the chunks, but not the 8 bytes before it. The size is taken from
    // the bytes really there, so it stays true when a chunk inside lies about its own, and goes
    // stale once cut() shortens the file.
    put_le(b, 4 + chunks.size(), 4);
    put_id(b, "WAVE");
    return b + chunks;
}

// RF64: the data chunk's size is in ds64 (data_size there).
inline bytes rf64(const bytes &fmt, const bytes &data, std::uint64_t data_size, const bytes &after = {}) {
    bytes ds64;
    put_le(ds64, 0, 8);  // RIFF size (not read)
    put_le(ds64, data_size, 8);
    put_le(ds64, 0, 8);  // sample count (not read)
    put_le(ds64, 0, 4);  // table length
    bytes b;
    put_id(b, "RF64");
    put_le(b, 0xFFFFFFFF, 4);
    put_id(b, "WAVE");
    b = b + riff_chunk("ds64", ds64) + fmt;
    // Written by hand instead of with riff_chunk, so no pad byte is added: data of odd length
    // would leave `after` at an odd offset.
    put_id(b, "data");
    put_le(b, 0xFFFFFFFF, 4);
    return b + data + after;
}

// An 80-bit extended number for AIFF's sample rate.
inline bytes extended(std::uint32_t whole) {
    bytes b;
    // Zero has no highest set bit, so the search below would run on to negative shifts. Its
    // encoding is ten zero bytes.
    if (whole == 0) return bytes(10, 0);
    int exponent = 31;
    while (!(whole >> exponent)) --exponent;
    // The exponent is that of the highest set bit, biased by 16383, and the mantissa is shifted
    // until that bit is its top one, which this format stores explicitly. For 8000 the bit is 12,
    // which gives 16395 (40 0B) and a mantissa that starts with FA.
    put_be(b, 16383 + exponent, 2);
    put_be(b, std::uint64_t{whole} << (63 - exponent), 8);
    return b;
}
inline bytes extended_nan() {
    // The exponent bits are all ones, and a set bit below the mantissa's top one makes this not a
    // number instead of infinity.
    bytes b = {0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0};
    return b;
}

// As riff_chunk, but with a big-endian size. The pad byte is again left out of the size, and a
// negative size means the true one.
inline bytes aiff_chunk(const char *id, const bytes &body, std::int64_t size = -1) {
    bytes b;
    put_id(b, id);
    put_be(b, size < 0 ? body.size() : static_cast<std::uint64_t>(size), 4);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
    return b;
}
// frames is written as given and never compared with the sound data, so a case can claim more than
// it holds. A compression id belongs to the AIFC form, so a caller that gives one also passes aifc
// = true to aiff().
inline bytes comm(unsigned channels, std::uint32_t frames, unsigned bits, const bytes &rate,
                  const char *compression = nullptr) {
    bytes b;
    put_be(b, channels, 2);
    put_be(b, frames, 4);
    put_be(b, bits, 2);
    b = b + rate;
    if (compression) {
        put_id(b, compression);
        b.push_back(0);  // empty name
        b.push_back(0);
    }
    return aiff_chunk("COMM", b);
}
inline bytes ssnd(const bytes &data, std::int64_t size = -1) {
    // These 8 bytes are part of the body, so 2400 bytes of samples declare 2408. An explicit size
    // has to include them to be true.
    bytes b(8, 0);  // offset, block size
    return aiff_chunk("SSND", b + data, size < 0 ? -1 : size);
}
inline bytes aiff(const bytes &chunks, bool aifc = false) {
    bytes b;
    put_id(b, "FORM");
    put_be(b, 4 + chunks.size(), 4);
    put_id(b, aifc ? "AIFC" : "AIFF");
    return b + chunks;
}

// Sony Wave64: GUIDs for ids, 64-bit sizes that count the 24-byte head,
// chunks padded to 8 bytes.
inline bytes w64_guid(const char *id) {
    bytes b;
    put_id(b, id);
    static const std::uint8_t riff_tail[12] = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    static const std::uint8_t wave_tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    // "riff" has a tail of its own, and every other id, "wave" among them, shares the second. The
    // comparison is case-sensitive, so the id must be in lower case.
    const std::uint8_t *tail = std::memcmp(id, "riff", 4) == 0 ? riff_tail : wave_tail;
    b.insert(b.end(), tail, tail + 12);
    return b;
}
inline bytes w64_chunk(const char *id, const bytes &body, std::int64_t size = -1) {
    bytes b = w64_guid(id);
    // The true size counts the 16-byte GUID and these 8 bytes, but not the padding: a body of 3
    // declares 27 and fills 32. A given size is written whole, so 0 makes a chunk smaller than its
    // own head.
    put_le(b, size < 0 ? 24 + body.size() : static_cast<std::uint64_t>(size), 8);
    b.insert(b.end(), body.begin(), body.end());
    while (b.size() % 8) b.push_back(0);
    return b;
}
inline bytes w64(const bytes &chunks) {
    bytes b = w64_guid("riff");
    // The 40 are the "riff" GUID, this size field and the "wave" GUID. Unlike a RIFF size, this
    // one covers the whole file.
    put_le(b, 40 + chunks.size(), 8);
    return b + w64_guid("wave") + chunks;
}
// The body of a RIFF fmt chunk, for W64.
inline bytes fmt_body(unsigned channels, std::uint32_t rate, unsigned bits) {
    bytes chunk = fmt_pcm(channels, rate, bits);
    // Drops the 8-byte id and size. The body is 16 bytes, so no pad byte is left at the end.
    return bytes(chunk.begin() + 8, chunk.end());
}

inline bytes cut(bytes b, std::size_t drop) {
    // Dropping more than there is leaves an empty file instead of wrapping the size round.
    b.resize(b.size() > drop ? b.size() - drop : 0);
    return b;
}

// The rows of cases() fill this by position, so the order of the members matters. A message may go
// with status 0 too, as a warning does. same_as may be left out of a row, as it has a default.
struct Case {
    std::string name;
    bytes file;
    int status;           // pelk encode's exit status
    std::string message;  // part of its message ("" for none)
    std::vector<std::string> options;
    std::string same_as = {};  // an earlier case whose samples these are, in another layout
};

// 600 stereo sample frames at 8000 Hz, unless the case says otherwise.
inline std::vector<Case> cases() {
    const unsigned frames = 600;
    const bytes s16 = samples(2, frames, 2, 16);
    const bytes s16be = samples(2, frames, 2, 16, true);
    const bytes fmt16 = fmt_pcm(2, 8000, 16);
    bytes stray = samples(2, frames, 3, 20);
    // Byte 300 is the lowest byte of sample 100. It comes early enough to survive a cut of 1000
    // bytes from the end, so the case that is both stray and truncated still has both faults.
    stray[3 * 100] |= 0x01;  // a bit below the 20 valid ones, early in the file
    // A frame is 4 bytes, so 600 take 2400, and a cut of 1000 leaves 1400, or 350 frames. This
    // holds only where the samples end the file.
    const std::string truncated = "ends after 350 of the 600 samples its header declares (truncated?)";
    const std::string cut_aiff = "of the 4294967295 samples its header declares (truncated?)";
    const bytes aiff_comm = comm(2, frames, 16, extended(8000));
    const bytes after = riff_chunk("LIST", bytes(10, 'x'));
    bytes many_w64;
    for (int i = 0; i < 70; ++i) many_w64 = many_w64 + w64_chunk("junk", bytes(3, 'j'));
    const bytes w64_fmt = w64_chunk("fmt ", fmt_body(2, 8000, 16));
    bytes zero_chunks;
    for (int i = 0; i < 20000; ++i) zero_chunks = zero_chunks + riff_chunk("JUNK", {});
    bytes guid_off = fmt_extensible(2, 8000, 16, 16);
    // Skips the 8-byte chunk head to the last of the body's 40 bytes.
    guid_off[8 + 39] ^= 0x01;  // the subformat's last byte
    bytes aiff_rate_half = extended(8000);
    // The mantissa holds 8000 shifted left by 51, so one half is bit 50. Byte 3 of the number
    // holds bits 55 to 48, where that bit is 0x04.
    aiff_rate_half[3] |= 0x04;  // 8000.5 Hz: the bit of one half
    // 601 samples of 3 bytes make 1803, an odd length, so the chunk gets a pad byte that its case
    // then cuts off.
    const bytes mono24_odd = samples(1, 601, 3, 24);
    const bytes info_list = riff_chunk("LIST", bytes{'I', 'N', 'F', 'O'} + riff_chunk("INAM", bytes{'T', 'i', 't', 0}));
    bytes no_pad_anno = aiff_chunk("ANNO", bytes(3, 'a'));
    // Takes off the pad byte alone; the chunk still declares its 3 bytes correctly.
    no_pad_anno.pop_back();
    // A row that uses same_as must come after the row it names. In rf64_too_long, 4 << 34 bytes
    // are 2^34 frames of 4 bytes, more than 32 bits can count. In wav_chunk_claims_4_gib the false
    // size reaches over the data chunk, which is why the message says there is none.
    return {
        {"wav", wav(fmt16 + riff_chunk("data", s16) + after), 0, "", {}},
        {"wav_truncated", cut(wav(fmt16 + riff_chunk("data", s16)), 1000), 1, truncated, {}},
        {"wav_truncated_ignore_length", cut(wav(fmt16 + riff_chunk("data", s16)), 1000), 0,
         "its header declares 600 samples (--ignore-length); encoded the 350 there", {"--ignore-length"}},
        {"wav_placeholder_ffffffff", wav(fmt16 + riff_chunk("data", s16, 0xFFFFFFFF)), 0,
         "its length field is a placeholder", {}},
        {"wav_placeholder_zero", wav(fmt16 + riff_chunk("data", s16, 0)), 0, "encoded the 600 there", {}},
        {"wav_two_data_chunks", wav(fmt16 + riff_chunk("data", s16) + after + riff_chunk("data", s16)), 1,
         "has two data chunks", {}},
        {"wav_rate_zero", wav(fmt_pcm(2, 0, 16) + riff_chunk("data", s16)), 1, "gives no sample rate", {}},
        {"wav_rate_too_high", wav(fmt_pcm(2, 20000000, 16) + riff_chunk("data", s16)), 1,
         "sample rate of 20000000 Hz, which TTA cannot hold", {}},
        {"wav_no_channels", wav(fmt_pcm(0, 8000, 16) + riff_chunk("data", s16)), 1, "gives no channels", {}},
        {"wav_block_lies", wav(fmt_pcm(2, 8000, 16, 6) + riff_chunk("data", s16)), 1, "inconsistent fmt chunk", {}},
        {"wav_data_before_fmt", wav(riff_chunk("data", s16) + fmt16), 1, "data chunk before its fmt chunk", {}},
        {"wav_no_data", wav(fmt16 + after), 1, "no 'data' chunk", {}},
        {"wav_float", wav(fmt_extensible(2, 8000, 32, 32, 3) + riff_chunk("data", samples(2, 10, 4, 32))), 1,
         "floating-point", {}},
        {"wavex_20_bits", wav(fmt_extensible(2, 8000, 24, 20) + riff_chunk("data", samples(2, frames, 3, 20))), 0, "",
         {}},
        {"wavex_beyond_valid_bits", wav(fmt_extensible(2, 8000, 24, 20) + riff_chunk("data", stray)), 1,
         "beyond its declared 20 valid bits", {}},
        // Which fault is named does not depend on the path: truncation and a
        // second data chunk are told before stray bits.
        {"wavex_beyond_valid_bits_and_truncated", cut(wav(fmt_extensible(2, 8000, 24, 20) + riff_chunk("data", stray)), 1000),
         1, "samples its header declares (truncated?)", {}},
        {"wavex_beyond_valid_bits_and_two_data",
         wav(fmt_extensible(2, 8000, 24, 20) + riff_chunk("data", stray) + riff_chunk("data", stray)), 1,
         "has two data chunks", {}},
        {"rf64", rf64(fmt16, s16, s16.size(), after), 0, "", {}},
        {"rf64_truncated", cut(rf64(fmt16, s16, s16.size()), 1000), 1, truncated, {}},
        {"rf64_placeholder", rf64(fmt16, s16, ~std::uint64_t{0}), 0, "its length field is a placeholder", {}},
        {"rf64_too_long", rf64(fmt16, s16, std::uint64_t{4} << 34), 1, "too long for one TTA stream", {}},
        {"aiff", aiff(aiff_comm + ssnd(s16be) + aiff_chunk("ANNO", bytes(3, 'a'))), 0, "", {}},
        {"aifc_sowt", aiff(comm(2, frames, 16, extended(8000), "sowt") + ssnd(s16), true), 0, "", {}, "aiff"},
        {"aiff_truncated", cut(aiff(aiff_comm + ssnd(s16be)), 1000), 1, truncated, {}},
        {"aiff_claims_ffffffff_frames", aiff(comm(2, 0xFFFFFFFF, 16, extended(8000)) + ssnd(s16be)), 1, cut_aiff, {}},
        {"aiff_claims_ffffffff_frames_at_1_hz", aiff(comm(2, 0xFFFFFFFF, 16, extended(1)) + ssnd(s16be)), 1, cut_aiff,
         {}},
        {"aiff_claims_ffffffff_frames_ignore_length", aiff(comm(2, 0xFFFFFFFF, 16, extended(8000)) + ssnd(s16be)), 0,
         "encoded the 600 there", {"--ignore-length"}},
        {"aiff_rate_zero", aiff(comm(2, frames, 16, extended(0)) + ssnd(s16be)), 1, "gives no sample rate", {}},
        {"aiff_rate_not_a_number", aiff(comm(2, frames, 16, extended_nan()) + ssnd(s16be)), 1,
         "impossible sample rate", {}},
        {"aiff_rate_too_high", aiff(comm(2, frames, 16, extended(0x40000000)) + ssnd(s16be)), 1,
         "which TTA cannot hold", {}},
        {"aiff_two_ssnd_chunks", aiff(aiff_comm + ssnd(s16be) + ssnd(s16be)), 1, "has two SSND chunks", {}},
        {"aiff_ssnd_before_comm", aiff(ssnd(s16be) + aiff_comm), 1, "before its COMM chunk", {}},
        // A W64 file cut short is refused however many chunks come before its data.
        {"w64_truncated_after_70_chunks", cut(w64(w64_fmt + many_w64 + w64_chunk("data", s16)), 1000), 1, truncated, {}},
        {"w64_after_70_chunks", w64(w64_fmt + many_w64 + w64_chunk("data", s16)), 0, "", {}, "wav"},
        {"w64_chunk_claims_terabytes", w64(w64_fmt + w64_chunk("junk", bytes(8, 0), std::int64_t{1} << 42) + w64_chunk("data", s16)),
         1, "cannot be read as audio", {}},
        {"w64_data_claims_terabytes", w64(w64_fmt + w64_chunk("data", s16, std::int64_t{1} << 42)), 1, "truncated?", {}},
        {"w64_zero_sized_chunk", w64(w64_fmt + w64_chunk("junk", {}, 0) + w64_chunk("data", s16)), 1, "broken", {}},
        {"wav_20000_empty_chunks", wav(fmt16 + zero_chunks + riff_chunk("data", s16)), 0, "", {}, "wav"},
        {"wav_chunk_claims_4_gib", wav(fmt16 + riff_chunk("JUNK", bytes(4, 0), 0xFFFFFFF0) + riff_chunk("data", s16)), 1,
         "no 'data' chunk", {}},
        {"wavex_foreign_guid", wav(guid_off + riff_chunk("data", s16)), 1, "format 0xFFFE", {}},
        {"aiff_rate_not_whole", aiff(comm(2, frames, 16, aiff_rate_half) + ssnd(s16be)), 1, "not a whole number", {}},
        // An odd-sized chunk without its pad byte reads the same from a file and a pipe, and is named.
        {"aiff_odd_chunk_without_pad", aiff(aiff_comm + no_pad_anno + ssnd(s16be)), 0, "no pad byte after it", {}, "aiff"},
        {"aiff_odd_chunk_without_pad_at_end", aiff(aiff_comm + ssnd(s16be) + no_pad_anno), 0, "", {}},
        {"wav_list_after_odd_data_without_pad",
         wav(fmt_pcm(1, 8000, 24) + cut(riff_chunk("data", mono24_odd), 1) + info_list), 0, "no pad byte after it", {}},
        {"aifc_float", aiff(comm(2, frames, 32, extended(8000), "fl32") + ssnd(samples(2, frames, 4, 32)), true), 1,
         "floating-point", {}},
    };
}

}  // namespace fixtures

#endif  // PELK_PCM_FIXTURES_H
