/*
 * Turns WAV, RF64, W64, AIFF and raw PCM input into packed samples of the stream's width. The
 * constructor parses the header up to the first sample, and settle_format derives the stream's
 * width and the shift that reaches it. begin must run before read, as it fixes the number of
 * sample frames; read then delivers them and counts them in frames_done_. The chunks after the
 * audio are checked in begin when the input's size is known, otherwise after the last sample is
 * read. When the caller passes keep, the chunks on the way are recorded through begin_piece, take
 * and pass.
 */
#include "pcm_reader.h"

#include <tta/tta.h>  // TTA_MAX_CHANNELS

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "le_bytes.h"
#include "report.h"
#include "wav_writer.h"  // W64's GUIDs

namespace pelk {
namespace {

const char *const no_data = "cannot be read as audio: it holds no audio data (no 'data' chunk: cut short?)";
const char *const no_sound = "cannot be read as audio: it holds no audio data (no SSND chunk: cut short?)";
const char *const holds_only = "TTA holds 16- to 24-bit integer PCM only";
// The largest rate whose frame length the format reckons without wrapping
// (see tta_frame_length).
constexpr long long max_rate = 16777215;

// Adds the closing words itself, so why must end without punctuation.
[[noreturn]] void refuse(const std::string &why) { throw Failure(why + "; not encoded"); }

// The bytes are widened before the shift; as an int, a first byte of 0x80 or more would be shifted
// into the sign bit.
std::uint32_t load_be32(const std::uint8_t *p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint16_t load_be16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint64_t load_le64(const std::uint8_t *p) { return std::uint64_t{load_le32(p + 4)} << 32 | load_le32(p); }

// A chunk id for a message: printable characters as they are, others as \xNN.
std::string chunk_name(const std::uint8_t *id) {
    std::string name;
    for (int i = 0; i < 4; ++i) {
        if (id[i] >= 0x20 && id[i] < 0x7F) {
            name += static_cast<char>(id[i]);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", id[i]);
            name += hex;
        }
    }
    return name;
}

// An 80-bit IEEE extended number (AIFF's sample rate) in whole Hz; -1 for
// not a number, infinity or a negative value. fraction: whether the value
// has a part below 1 Hz that whole Hz cannot hold.
long long extended_to_rate(const std::uint8_t *p, bool &fraction) {
    // For 44100 Hz the first two bytes are 0x400E, so power is 15 and shift 48, and the mantissa
    // 0xAC44000000000000 >> 48 gives 0xAC44 = 44100.
    fraction = false;
    const bool negative = (p[0] & 0x80) != 0;
    const int exponent = (p[0] & 0x7F) << 8 | p[1];
    std::uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i) mantissa = mantissa << 8 | p[2 + i];
    if (exponent == 0x7FFF) return -1;
    // Zero is settled before the sign, so that a negative zero counts as 0 and not as an
    // impossible rate.
    if (mantissa == 0) return 0;
    if (negative) return -1;
    const int power = exponent - 16383;  // value = mantissa * 2^(power - 63)
    if (power < 0) {
        fraction = true;
        return 0;
    }
    // Any result above max_rate is refused later, so huge powers need no exact value; stopping
    // here also keeps shift at 23 or more.
    if (power > 40) return max_rate + 1;
    const int shift = 63 - power;  // 23 to 63
    // The bits below the shift are the part under 1 Hz. For 8000.5 power is 12 and shift 51, and
    // the half sits in bit 50, so fraction is true.
    fraction = (mantissa & ((std::uint64_t{1} << shift) - 1)) != 0;
    return static_cast<long long>(mantissa >> shift);
}

// "8000.5" for a message.
std::string extended_text(const std::uint8_t *p) {
    // Used for rates that extended_to_rate found to have a fraction. Those lie below 2^41, so the
    // text fits the buffer.
    std::uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i) mantissa = mantissa << 8 | p[2 + i];
    const int power = ((p[0] & 0x7F) << 8 | p[1]) - 16383;
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", std::ldexp(static_cast<double>(mantissa), power - 63));
    std::string t = text;
    while (t.back() == '0') t.pop_back();
    // A fraction too small for six decimals leaves just the point once the zeros are gone.
    if (t.back() == '.') t.pop_back();
    return t;
}

// Null for a tag without a name here; apply_fmt then shows the tag's number instead.
const char *wav_format_name(unsigned tag) {
    switch (tag) {
    case 0x0002: return "Microsoft ADPCM";
    case 0x0006: return "A-law";
    case 0x0007: return "U-law";
    case 0x0011: return "IMA ADPCM";
    case 0x0055: return "MPEG layer 3";
    default: return nullptr;
    }
}

// A length that a writer which could not seek back put in its place.
bool placeholder32(std::uint32_t size) { return size == 0 || size == 0xFFFFFFFFu || size == 0x7FFFF000u; }

}  // namespace

// Needs 12 readable bytes. Bytes 4 to 7 hold the container's length and play no part in the
// decision.
bool is_pcm_header(const std::uint8_t head[12]) {
    const bool riff = std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0 ||
                      std::memcmp(head, "BW64", 4) == 0;
    if (riff) return std::memcmp(head + 8, "WAVE", 4) == 0;
    return std::memcmp(head, "FORM", 4) == 0 &&
           (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0);
}

// The GUID has 16 bytes but head holds 12 of them; read_w64_header checks the last four.
bool is_w64_header(const std::uint8_t head[12]) { return std::memcmp(head, w64_riff_guid, 12) == 0; }

// The order of the tests chooses the message: zero channels or a zero rate is told as an
// unreadable header before the range tests see it. The header parsers call this with 16 bits and 0
// channels to reach the channel message.
void check_codec_fit(unsigned bits, long long channels, long long rate) {
    if (bits < 16 || bits > 24)
        refuse("has " + std::to_string(bits) + "-bit samples; TTA holds 16- to 24-bit PCM only");
    if (channels == 0) refuse("cannot be read as audio: its header gives no channels");
    if (channels < 1 || channels > TTA_MAX_CHANNELS)
        refuse("has " + std::to_string(channels) + " channels; TTA holds 1 to 6");
    if (rate < 0) refuse("has an impossible sample rate (negative or not a number)");
    if (rate == 0)
        refuse("cannot be read as audio: its header is incomplete (it gives no sample rate, channel count or sample "
               "format)");
    if (rate < 1 || rate > max_rate)
        refuse("has a sample rate of " + std::to_string(rate) + " Hz, which TTA cannot hold");
}

// head is the 12 bytes already taken from in, so the parsers go on from byte 12. They leave the
// input at the first sample. For containers other than W64, keep is reset here and then filled
// with the pieces met on the way.
PcmReader::PcmReader(ByteReader &in, const std::uint8_t head[12], bool ignore_length, ContainerChunks *keep)
    : data_(&in), ignore_length_(ignore_length), raw_(false), info_(), keep_(keep) {
    // W64's 24-byte chunk heads are kept by read_w64_chunks, not here.
    if (is_w64_header(head)) {
        keep_ = nullptr;
        read_w64_header();
        settle_format();
        return;
    }
    if (keep_) {
        *keep_ = ContainerChunks();
        std::memcpy(keep_->form, head, 12);
        keep_->kind = std::memcmp(head, "RIFF", 4) == 0        ? ContainerChunks::Kind::wav
                      : std::memcmp(head, "FORM", 4) != 0       ? ContainerChunks::Kind::rf64
                      : std::memcmp(head + 8, "AIFC", 4) == 0 ? ContainerChunks::Kind::aifc
                                                              : ContainerChunks::Kind::aiff;
    }
    if (std::memcmp(head, "FORM", 4) == 0)
        read_aiff_header(head);
    else
        read_wav_header(head);
    settle_format();
}

// Raw input declares no length, so length_known is false and begin counts the samples from the
// input's size. A 20-bit value takes (20 + 7) / 8 = 3 bytes and sits in their low bits, which
// right_aligned tells read.
PcmReader::PcmReader(ByteReader &in, const RawFormat &raw) : data_(&in), ignore_length_(false), raw_(true), info_() {
    format_.container = "raw PCM";
    format_.channels = raw.channels;
    format_.valid_bits = raw.bits;
    format_.sample_bytes = (raw.bits + 7) / 8;
    format_.big_endian = raw.big_endian;
    format_.right_aligned = true;
    format_.sample_rate = raw.sample_rate;
    format_.length_known = false;
    description_ = "raw PCM, " + std::to_string(raw.bits) + "-bit " + (raw.big_endian ? "big" : "little") + "-endian";
    check_codec_fit(raw.bits, raw.channels, raw.sample_rate);
    info_.channels = raw.channels;
    info_.bits_per_sample = raw.bits;
    info_.sample_rate = raw.sample_rate;
}

void PcmReader::read_wav_header(const std::uint8_t head[12]) {
    // True for BW64 as well, which is read and named as RF64.
    const bool rf64 = std::memcmp(head, "RIFF", 4) != 0;
    format_.container = rf64 ? "RF64" : "WAV";
    format_.audio_chunk = "data";
    bool have_fmt = false, have_ds64 = false;
    std::uint64_t ds64_data = 0;
    std::uint8_t fmt[40] = {};
    for (;;) {
        std::uint8_t chunk[8];
        if (!next_chunk_head(chunk)) refuse(have_fmt ? no_data : "has no fmt chunk (not a complete WAV file)");
        const std::uint32_t size = load_le32(chunk + 4);
        // Just the first ds64 chunk of an RF64 file is read for its length; a later one, or one in
        // a plain WAV, is passed over like an unknown chunk.
        if (std::memcmp(chunk, "ds64", 4) == 0 && rf64 && !have_ds64) {
            std::uint8_t body[16];
            if (size < 16) refuse("has a broken ds64 chunk");
            // Kept as it stood; its sizes are set again on decode when they change.
            begin_piece(ContainerChunks::Entry::chunk, chunk);
            if (take(body, 16) != 16) refuse("ends inside its ds64 chunk");
            // The first 8 bytes are the length of the whole file's RIFF part; the audio's length
            // is in the next 8.
            ds64_data = load_le64(body + 8);
            have_ds64 = true;
            if (!pass(std::uint64_t{size} - 16)) refuse("ends inside its ds64 chunk");
            pad_after(chunk, size);
        } else if (std::memcmp(chunk, "fmt ", 4) == 0 && !have_fmt) {
            if (size < 16) refuse("has a broken fmt chunk (" + std::to_string(size) + " bytes)");
            // The extensible form needs 40 bytes. A shorter chunk leaves the rest of fmt zero,
            // which apply_fmt relies on when it looks at the extension's size; a longer one is
            // passed over to its end.
            const std::size_t keep = std::min<std::uint32_t>(size, sizeof fmt);
            begin_piece(ContainerChunks::Entry::format, chunk);
            if (take(fmt, keep) != keep) refuse("ends inside its fmt chunk");
            if (keep < sizeof fmt) std::memset(fmt + keep, 0, sizeof fmt - keep);
            have_fmt = true;
            if (!pass(std::uint64_t{size} - keep)) refuse("ends inside its fmt chunk");
            pad_after(chunk, size);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_fmt) refuse("has its data chunk before its fmt chunk");
            begin_piece(ContainerChunks::Entry::audio, chunk);
            audio_lead();
            // In RF64 a 32-bit length of all ones refers to ds64. Another value is used as it
            // stands, even when a ds64 chunk was read.
            if (rf64 && size == 0xFFFFFFFFu) {
                if (!have_ds64) refuse("is RF64 without the ds64 chunk that gives its length");
                // Zero and all ones in ds64 are placeholders as well; begin then counts the
                // samples to the end of the input.
                format_.length_known = ds64_data != 0 && ds64_data != ~std::uint64_t{0};
                format_.chunk_bytes = ds64_data;
            } else {
                format_.length_known = !placeholder32(size);
                format_.chunk_bytes = size;
            }
            break;
        } else if (!skip_chunk(chunk, size, tag_chunks_before_)) {
            refuse(have_fmt ? no_data : "has no fmt chunk (not a complete WAV file)");
        }
    }

    // Left until the data chunk is found, since apply_fmt divides chunk_bytes into sample frames.
    apply_fmt(fmt, !rf64);
}

void PcmReader::read_w64_header() {
    format_.container = "W64";
    format_.audio_chunk = "data";
    w64_ = true;
    // The 12 bytes of head leave 28 of the 40-byte file head: the last 4 of the RIFF GUID, 8 of
    // length and the 16 of the WAVE GUID, hence the offset 12 below.
    std::uint8_t rest[28];
    if (data_->read(rest, sizeof rest) != sizeof rest || std::memcmp(rest, w64_riff_guid + 12, 4) != 0 ||
        std::memcmp(rest + 12, w64_wave_guid, 16) != 0)
        refuse("has a broken W64 header");
    bool have_fmt = false;
    std::uint8_t fmt[40] = {};
    for (;;) {
        std::uint8_t chunk[24];
        if (data_->read(chunk, sizeof chunk) != sizeof chunk)
            refuse(have_fmt ? no_data : "has no fmt chunk (not a complete W64 file)");
        // W64 sizes include the chunk's own 24-byte head, so anything less is broken and would
        // make body wrap.
        const std::uint64_t size = load_le64(chunk + 16);
        if (size < 24) refuse("has a broken W64 chunk (" + std::to_string(size) + " bytes with its head)");
        const std::uint64_t body = size - 24;
        // Bytes up to the next multiple of 8: for a size of 35 this is 5, and the next chunk
        // starts 40 bytes after this one.
        const std::uint64_t pad = -size & 7u;
        if (std::memcmp(chunk, w64_data_guid, 16) == 0) {
            if (!have_fmt) refuse("has its data chunk before its fmt chunk");
            format_.chunk_bytes = body;
            break;
        }
        if (std::memcmp(chunk, w64_fmt_guid, 16) == 0 && !have_fmt) {
            if (body < 16) refuse("has a broken fmt chunk (" + std::to_string(body) + " bytes)");
            const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(body, sizeof fmt));
            if (data_->read(fmt, keep) != keep) refuse("ends inside its fmt chunk");
            have_fmt = true;
            if (!data_->skip(body - keep + pad)) refuse("ends inside its fmt chunk");
        } else if (!data_->skip(body + pad)) {
            refuse(have_fmt ? no_data : "has no fmt chunk (not a complete W64 file)");
        }
    }
    apply_fmt(fmt, false);
    // apply_fmt sets this by the rule that odd chunks get one pad byte, which does not hold for
    // W64.
    format_.chunk_padded = false;
}

// The fmt chunk WAV, RF64 and W64 share. extensible_named: the container is
// called "WAV (extensible)" for WAVE_FORMAT_EXTENSIBLE.
void PcmReader::apply_fmt(const std::uint8_t fmt[40], bool extensible_named) {
    unsigned tag = load_le16(fmt);
    const unsigned channels = load_le16(fmt + 2);
    const std::uint32_t rate = load_le32(fmt + 4);
    const unsigned block = load_le16(fmt + 12);
    const unsigned bits = load_le16(fmt + 14);
    unsigned valid = bits;
    // Sample sizes are rounded up to whole bytes: 20 bits take 3 bytes, 12 bits take 2.
    unsigned width = (bits + 7) / 8;
    if (tag == 0xFFFE) {
        static const std::uint8_t guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        // The extension's size. A chunk too short to hold it reads as 0 from the zeroed buffer and
        // is refused here.
        if (load_le16(fmt + 16) < 22) refuse("has a broken WAVE_FORMAT_EXTENSIBLE header");
        if (extensible_named) format_.container = "WAV (extensible)";
        valid = load_le16(fmt + 18);
        format_.channel_mask = load_le32(fmt + 20);
        // With the expected tail, the first two bytes of the GUID are an ordinary format tag and
        // are judged as one below. Another tail keeps 0xFFFE, which is refused as not plain PCM.
        tag = std::memcmp(fmt + 26, guid_tail, sizeof guid_tail) == 0 ? load_le16(fmt + 24) : 0xFFFE;
        if (bits % 8 != 0) refuse("has a broken WAVE_FORMAT_EXTENSIBLE header (" + std::to_string(bits) + "-bit containers)");
        // Zero valid bits are read as not filled in, and the container's width is used.
        if (valid == 0) valid = bits;
        if (valid > bits)
            refuse("has a broken WAVE_FORMAT_EXTENSIBLE header (" + std::to_string(valid) + " valid bits in " +
                   std::to_string(bits) + ")");
    }
    const std::string coding = std::to_string(width * 8) + "-bit";
    if (tag == 3) refuse("has floating-point samples (" + format_.container + ", " + coding + " float); " + holds_only);
    if (tag != 1) {
        const char *known = wav_format_name(tag);
        char code[16];
        std::snprintf(code, sizeof code, "format 0x%04X", tag);
        refuse("is not plain PCM (" + format_.container + ", " + (known ? known : code) + "); " + holds_only);
    }
    if (bits == 0 || bits > 32) refuse("has " + std::to_string(bits) + "-bit samples; TTA holds 16- to 24-bit PCM only");
    // This call throws. Going on with 0 channels and a block of 0 would pass the next test and
    // divide by zero further down.
    if (channels == 0) check_codec_fit(16, 0, rate);
    if (block != channels * width)
        refuse("has an inconsistent fmt chunk (" + std::to_string(block) + " bytes a sample frame for " +
               std::to_string(channels) + " channels of " + std::to_string(bits) + " bits)");
    format_.channels = channels;
    format_.sample_bytes = width;
    format_.valid_bits = valid;
    format_.sample_rate = rate;
    // A chunk of 1003 bytes with 4-byte sample frames declares 250 of them and has 3 bytes of
    // padding, which check_after_audio passes over before it looks for the next chunk.
    format_.declared_frames = format_.chunk_bytes / block;
    format_.chunk_padding = format_.chunk_bytes % block;
    format_.chunk_padded = (format_.chunk_bytes & 1) != 0;
    header_rate_ = rate;
}

void PcmReader::read_aiff_header(const std::uint8_t head[12]) {
    const bool aifc = std::memcmp(head + 8, "AIFC", 4) == 0;
    format_.container = aifc ? "AIFF-C" : "AIFF";
    format_.audio_chunk = "SSND";
    format_.big_endian = true;
    bool have_comm = false;
    long long rate = 0;
    unsigned bits = 0;
    for (;;) {
        std::uint8_t chunk[8];
        if (!next_chunk_head(chunk)) refuse(have_comm ? no_sound : "has no COMM chunk (not a complete AIFF file)");
        const std::uint32_t size = load_be32(chunk + 4);
        if (std::memcmp(chunk, "COMM", 4) == 0 && !have_comm) {
            std::uint8_t comm[22] = {};
            // AIFF-C adds the 4-byte compression id to the 18 bytes that both forms share.
            if (size < (aifc ? 22u : 18u)) refuse("has a broken COMM chunk (" + std::to_string(size) + " bytes)");
            const std::size_t keep = aifc ? 22 : 18;
            begin_piece(ContainerChunks::Entry::format, chunk);
            if (take(comm, keep) != keep) refuse("ends inside its COMM chunk");
            if (!pass(size - keep)) refuse("ends inside its COMM chunk");
            pad_after(chunk, size);
            have_comm = true;
            format_.channels = load_be16(comm);
            // AIFF states its length here, apart from the size of the SSND chunk, so the two can
            // differ: read stops at the end of the chunk, and check_after_audio skips samples
            // beyond the declared ones.
            format_.declared_frames = load_be32(comm + 2);
            bits = load_be16(comm + 6);
            bool fraction = false;
            rate = extended_to_rate(comm + 8, fraction);
            if (fraction)
                refuse("has a sample rate of " + extended_text(comm + 8) +
                       " Hz, not a whole number; TTA holds whole Hz only");
            const std::uint8_t *compression = comm + 18;
            if (aifc && std::memcmp(compression, "NONE", 4) != 0 && std::memcmp(compression, "twos", 4) != 0) {
                if (std::memcmp(compression, "sowt", 4) == 0) {
                    // sowt is plain PCM with the bytes of each sample swapped. The chunk heads
                    // stay big-endian, which is why check_after_audio does not go by this flag.
                    format_.big_endian = false;
                } else if (std::memcmp(compression, "fl32", 4) == 0 || std::memcmp(compression, "FL32", 4) == 0 ||
                           std::memcmp(compression, "fl64", 4) == 0 || std::memcmp(compression, "FL64", 4) == 0) {
                    refuse("has floating-point samples (AIFF-C, " + chunk_name(compression) + "); " + holds_only);
                } else {
                    refuse("is not plain PCM (AIFF-C, " + chunk_name(compression) + " compression); " + holds_only);
                }
            }
        } else if (std::memcmp(chunk, "SSND", 4) == 0) {
            if (!have_comm) refuse("has its sound data (SSND) before its COMM chunk; pelk cannot read that");
            std::uint8_t ssnd[8];
            if (size < 8) refuse("has a broken SSND chunk (" + std::to_string(size) + " bytes)");
            begin_piece(ContainerChunks::Entry::audio, chunk);
            if (take(ssnd, 8) != 8) refuse("ends inside its SSND chunk");
            // Bytes between the 8-byte SSND fields and the first sample.
            const std::uint32_t offset = load_be32(ssnd);
            // size - 8 cannot wrap after the test above, and this one keeps chunk_bytes below from
            // wrapping.
            if (offset > size - 8) refuse("has a broken SSND chunk (its samples start beyond its end)");
            if (!pass(offset)) refuse("ends inside its SSND chunk");
            audio_lead();
            format_.chunk_bytes = std::uint64_t{size} - 8 - offset;
            // The pad byte goes by the size of the whole chunk, not by the audio in it: with size
            // 1009 and offset 1 the audio has 1000 bytes, yet a pad byte follows.
            format_.chunk_padded = (size & 1) != 0;
            break;
        } else if (!skip_chunk(chunk, size, tag_chunks_before_)) {
            refuse(have_comm ? no_sound : "has no COMM chunk (not a complete AIFF file)");
        }
    }
    if (bits == 0 || bits > 32) refuse("has " + std::to_string(bits) + "-bit samples; TTA holds 16- to 24-bit PCM only");
    // Refused before the remainder below, which divides by the size of a sample frame.
    if (format_.channels == 0) check_codec_fit(16, 0, rate);
    format_.sample_bytes = (bits + 7) / 8;
    format_.valid_bits = bits;
    const std::uint64_t block = format_.block();
    format_.chunk_padding = format_.chunk_bytes % block;
    header_rate_ = rate;
    // A rate that does not fit is stored as 0, while header_rate_ keeps the value as read so that
    // settle_format can refuse it with the right message.
    format_.sample_rate = rate > 0 && rate <= max_rate ? static_cast<std::uint32_t>(rate) : 0;
}

// The stream's width: the valid bits, at least 16; samples wider than their
// valid bits are shifted down, and what is shifted out must be zero.
void PcmReader::settle_format() {
    // 20 valid bits in 3 bytes give a 20-bit stream and a shift of 4; 24 in 4 bytes give 24 and 8.
    // With 12 valid bits in 2 bytes the stream gets 16 bits and the shift is 0, so the values pass
    // unchanged. 8-bit samples stay at 8 and are refused.
    const unsigned width = format_.sample_bytes * 8;
    // Samples in fewer than 16 bits are refused as what they are.
    const unsigned bits = format_.valid_bits < width && width >= 16 ? std::max(16u, format_.valid_bits)
                                                                     : format_.valid_bits;
    description_ = format_.container + ", " + std::to_string(width) + "-bit PCM";
    if (format_.valid_bits < width) description_ += ", " + std::to_string(format_.valid_bits) + " valid bits";
    // header_rate_ is passed, not format_.sample_rate, because the latter is already 0 for an AIFF
    // rate out of range.
    check_codec_fit(bits, format_.channels, header_rate_);
    shift_ = width - bits;
    info_.channels = format_.channels;
    info_.bits_per_sample = bits;
    info_.sample_rate = format_.sample_rate;
}

// True when the input has to be copied to its end before begin can run. It looks at nothing but
// the header and the input's size, so it can be asked right after construction.
bool PcmReader::needs_whole_input() const {
    if (data_->remaining() != ByteReader::unknown) return false;
    // The number of samples then comes from the size of the input, which a pipe does not show
    // before its end.
    if (raw_ || !format_.length_known || ignore_length_) return true;
    // A header cannot make pelk write a large seek table before the input
    // shows it holds the audio: a long declared length at a low rate is
    // taken from the copy of a pipe instead.
    const std::uint32_t frame_length = tta_frame_length(format_.sample_rate);
    // 1 << 18 is 262144 TTA frames, or 1 MiB of table at 4 bytes a frame. A frame length of 0 is
    // caught first, as it could not be divided by.
    return frame_length == 0 || format_.declared_frames / frame_length > (1u << 18);
}

void PcmReader::truncated(std::uint64_t frames_there) const {
    throw Failure("ends after " + std::to_string(frames_there) + " of the " + std::to_string(format_.declared_frames) +
                  " samples its header declares (truncated?); not encoded (--ignore-length encodes what is there)");
}

// Fixes frames_ and with it info_.sample_count. Either the input's size decides (raw PCM,
// placeholder or ignored lengths), or the header's count does, checked against the size where that
// is known.
void PcmReader::begin() {
    const std::uint64_t block = format_.block();
    const std::uint64_t left = data_->remaining();
    if (raw_ || !format_.length_known || ignore_length_) {
        // needs_whole_input is true in this case, so a caller that follows it arrives here with a
        // copy whose size is known.
        if (left == ByteReader::unknown) throw Failure("the length of a pipe is not known before it ends");
        frames_ = left / block;
        const std::uint64_t stray = left % block;
        // For raw PCM a remainder hints at wrong options, so it is refused; behind a header it is
        // dropped and mentioned in the note.
        if (raw_ && stray)
            refuse("holds " + std::to_string(left) + " bytes, not a whole number of " + std::to_string(block) +
                   "-byte sample frames (are --channels and --bits right?)");
        if (!raw_ && (frames_ || format_.declared_frames)) {
            note_ = !format_.length_known
                        ? "its length field is a placeholder (written where the length was not known); "
                        : "its header declares " + std::to_string(format_.declared_frames) + " samples (--ignore-length); ";
            note_ += "encoded the " + std::to_string(frames_) + " there, to the end of the input";
            if (stray) note_ += ", less " + std::to_string(stray) + " bytes at the end that are no whole sample frame";
        }
        rest_checked_ = true;  // everything up to the end is audio
    } else {
        frames_ = format_.declared_frames;
        // Tested here, before frames_ * block is used as a seek offset; the same test further down
        // serves the counted lengths.
        if (frames_ > 0xFFFFFFFFu) refuse("is too long for one TTA stream (more than 4294967295 samples per channel)");
        if (left != ByteReader::unknown) {
            // A file: its size shows now what a pipe shows at its end.
            const std::uint64_t there = std::min(format_.chunk_bytes, left) / block;
            // The shorter of chunk and input decides: 1000 declared frames of 4 bytes with 3000
            // bytes left make there 750, and the input is refused as truncated before anything is
            // read.
            if (there < frames_) truncated(there);
            const std::uint64_t start = data_->position();
            // Goes to the end of the declared audio, checks the chunks there and returns to the
            // first sample, so that a second audio chunk is refused before encoding starts.
            if (data_->seek(start + frames_ * block)) {
                check_after_audio();
                if (!data_->seek(start)) throw Failure("cannot go back to the start of its audio");
            }
            rest_checked_ = true;
        } else if (frames_ == 0) {
            check_after_audio();  // no read() comes to do it
        }
    }
    if (frames_ > 0xFFFFFFFFu) refuse("is too long for one TTA stream (more than 4294967295 samples per channel)");
    info_.sample_count = static_cast<std::uint32_t>(frames_);
    if (keep_) {
        keep_->audio_bytes = frames_ * block;
        // Tells the holder of the chunks that the audio's length was counted from the input and
        // not taken from its header.
        keep_->sizes_reckoned = raw_ || !format_.length_known || ignore_length_;
    }
}

// Skips the body of a chunk whose 8-byte head was read, noting in found the
// text chunks that hold tags (WAV LIST/INFO; AIFF NAME, AUTH, (c) and ANNO).
// Its pad byte, if its size is odd, is left to next_chunk_head.
bool PcmReader::skip_chunk(const std::uint8_t head[8], std::uint32_t size, std::vector<std::string> &found) {
    static const char *const aiff_text[] = {"NAME", "AUTH", "(c) ", "ANNO"};
    bool skipped;
    if (std::memcmp(head, "LIST", 4) == 0 && size >= 4) {
        std::uint8_t type[4];
        begin_piece(ContainerChunks::Entry::chunk, head);
        // The chunk ended within its type, so what was read of it becomes stray bytes at the end,
        // and false stops the caller's loop.
        if (take(type, 4) != 4) return cut_piece();
        if (std::memcmp(type, "INFO", 4) == 0) {
            found.push_back("LIST/INFO");
            mark_tags();
        }
        skipped = pass(size - 4);
    } else {
        begin_piece(ContainerChunks::Entry::chunk, head);
        // The audio chunk's name tells AIFF from WAV; these ids mean tags in AIFF alone.
        if (format_.audio_chunk == "SSND")
            for (const char *id : aiff_text)
                if (std::memcmp(head, id, 4) == 0) {
                    found.push_back(id);
                    mark_tags();
                }
        skipped = pass(size);
    }
    if (!skipped) return cut_piece();
    pad_after(head, size);
    return skipped;
}

void PcmReader::pad_after(const std::uint8_t head[8], std::uint32_t size) {
    // The pad byte is just noted as due, not read: next_chunk_head has to see its value to tell
    // whether the writer left it out.
    pad_due_ = (size & 1) != 0;
    if (pad_due_) pad_chunk_ = chunk_name(head);
}

// The head of the next chunk. After an odd-sized chunk its pad byte comes
// first; a writer that left it out put the next chunk's id there instead,
// which is read as such (ids are printable, pad bytes zero) and named, so
// that a file and a pipe read the same chunks. False at the end.
bool PcmReader::next_chunk_head(std::uint8_t head[8]) {
    std::size_t have = 0;
    if (pad_due_) {
        pad_due_ = false;
        std::uint8_t pad = 0;
        // The input ends where the pad byte should be, which counts as the normal end of the
        // chunks.
        if (data_->read(&pad, 1) != 1) return stop_recording(), false;
        if (pad < 0x21 || pad >= 0x7F) {
            // Recording is still on from the chunk before, so its pad byte is kept as the last
            // byte of that piece. This is why stop_recording comes after the pad is dealt with.
            if (recording_) keep_->pieces.back().bytes.push_back(pad);
        } else {
            warnings_.push_back("its " + pad_chunk_ +
                                " chunk has an odd size and no pad byte after it; the next chunk is read where it "
                                "starts");
            // The byte read as padding is the first letter of the next id, so 7 more bytes
            // complete the head.
            head[0] = pad;
            have = 1;
        }
    }
    stop_recording();
    const std::size_t got = data_->read(head + have, 8 - have);
    if (got + have == 8) return true;
    // Stray bytes after the last chunk are kept as they are.
    if (keep_ && got + have > 0) {
        ContainerChunks::Piece rest;
        rest.entry = ContainerChunks::Entry::rest;
        rest.bytes.assign(head, head + have + got);
        keep_->pieces.push_back(std::move(rest));
    }
    return false;
}

void PcmReader::begin_piece(ContainerChunks::Entry entry, const std::uint8_t head[8]) {
    // Turned off first, so that without keep the other helpers record nothing; they test
    // recording_ and do not look at keep_ themselves. While it is true, the last piece is the
    // chunk being read.
    recording_ = false;
    if (!keep_) return;
    ContainerChunks::Piece piece;
    piece.entry = entry;
    piece.bytes.assign(head, head + 8);
    keep_->pieces.push_back(std::move(piece));
    kept_bytes_ += 8;
    recording_ = true;
}

void PcmReader::mark_tags() {
    if (recording_) keep_->pieces.back().holds_tags = true;
}

void PcmReader::stop_recording() { recording_ = false; }

// A chunk cut short by the end of the input: what there was of it is kept
// as bytes after the last whole chunk.
bool PcmReader::cut_piece() {
    // Returns false so that skip_chunk can pass the result straight on to its caller.
    if (recording_) keep_->pieces.back().entry = ContainerChunks::Entry::rest;
    recording_ = false;
    return false;
}

void PcmReader::audio_lead() {
    if (!recording_) return;
    ContainerChunks::Piece &audio = keep_->pieces.back();
    // The bytes that stand before the first sample: 8 for WAV, and 16 plus the offset for AIFF.
    audio.lead = static_cast<std::uint32_t>(audio.bytes.size());
    recording_ = false;
    // Remembered so that check_after_audio can go on with this piece for the bytes between the
    // last sample and the next chunk.
    audio_piece_ = keep_->pieces.size() - 1;
}

// Reads like data_->read and also adds what it got to the piece being recorded. On a short read
// just the bytes that came are added, so a cut chunk is kept as far as it goes.
std::size_t PcmReader::take(void *buffer, std::size_t size) {
    const std::size_t got = data_->read(buffer, size);
    if (recording_) {
        const auto *p = static_cast<const std::uint8_t *>(buffer);
        keep_->pieces.back().bytes.insert(keep_->pieces.back().bytes.end(), p, p + got);
        kept_bytes_ += got;
    }
    return got;
}

// Skips n bytes; a chunk being kept is read instead, in pieces, so that what
// is held grows with what the input holds, up to the item's limit.
bool PcmReader::pass(std::uint64_t n) {
    if (!recording_) return data_->skip(n);
    constexpr std::uint64_t limit = 16u << 20;
    // The limit of 16 MiB is shared by the pieces kept so far: with 10 MiB held, a chunk of 7 MiB
    // is left out and a later one of 5 MiB still fits. The min keeps the subtraction from
    // wrapping.
    if (n > limit - std::min(limit, kept_bytes_)) {
        ContainerChunks::Piece &piece = keep_->pieces.back();
        const std::string id = chunk_name(piece.bytes.data());
        keep_->left_out.push_back("its " + id + " chunk (" + std::to_string(n) + " bytes, more than is kept)");
        // The head and the bytes already taken go with the piece, so their share of the limit is
        // given back.
        kept_bytes_ -= piece.bytes.size();
        keep_->pieces.pop_back();
        recording_ = false;
        return data_->skip(n);
    }
    std::uint8_t part[1 << 14];
    while (n) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof part));
        const std::size_t got = take(part, want);
        n -= got;
        if (got < want) return false;
    }
    return true;
}

// The chunks after the audio: another audio chunk makes the input ambiguous.
// Whatever else follows, even cut short, is not audio and is left alone.
void PcmReader::check_after_audio() {
    // Set before the early returns, since read calls this until the flag is true and then relies
    // on it to report stray bits.
    rest_checked_ = true;
    // W64's chunks after the audio are not looked at here (read_w64_chunks keeps them).
    if (!format_.length_known || ignore_length_ || raw_ || w64_) return;
    // Whole sample frames in the chunk beyond the declared count: 4000 bytes of 4-byte frames with
    // 900 declared leave (1000 - 900) * 4 = 400 bytes. The input must stand right after the
    // declared audio.
    const std::uint64_t unread = (format_.chunk_bytes / format_.block() - frames_) * format_.block();
    if (!data_->skip(unread)) return;
    // Holds just when no piece was added since the audio's, so that the bytes recorded next go to
    // the right piece.
    if (keep_ && audio_piece_ + 1 == keep_->pieces.size()) recording_ = true;  // the audio chunk's tail
    if (!pass(format_.chunk_padding)) return stop_recording();
    // Set by hand, as the head of the audio chunk is no longer at hand for pad_after.
    pad_due_ = format_.chunk_padded;
    pad_chunk_ = format_.audio_chunk;
    // Chunk sizes follow the container, not the samples: little-endian AIFF-C audio still has
    // big-endian sizes.
    const bool big = format_.container.compare(0, 4, "AIFF") == 0;
    for (;;) {
        std::uint8_t chunk[8];
        if (!next_chunk_head(chunk)) return;
        if (std::memcmp(chunk, format_.audio_chunk.data(), 4) == 0)
            refuse("has two " + format_.audio_chunk + " chunks (which holds the audio is not clear)");
        const std::uint32_t size = big ? load_be32(chunk + 4) : load_le32(chunk + 4);
        // A chunk cut short ends the check without a refusal, since the audio itself is whole.
        if (!skip_chunk(chunk, size, tag_chunks_after_)) return;
    }
}

// Delivers up to sample_frames frames at packed, as 2-byte samples for a 16-bit stream and 3-byte
// ones above that. begin must have set frames_. It returns fewer than asked just at the end of the
// audio, then 0; an input that runs out earlier throws.
std::uint32_t PcmReader::read(std::uint8_t *packed, std::uint32_t sample_frames) {
    const std::uint64_t left = frames_ - frames_done_;
    const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(sample_frames, left));
    // Samples the audio chunk holds: what a header declares beyond them is not read from the next chunk.
    const std::uint64_t in_chunk = rest_checked_ ? frames_ : format_.chunk_bytes / format_.block();
    const unsigned block = format_.block();
    const unsigned width = format_.sample_bytes;
    const bool three = info_.bits_per_sample > 16;
    // The bits that the shift drops: a shift of 4 gives 0xF.
    const std::uint32_t low_mask = shift_ ? (1u << shift_) - 1 : 0;
    const unsigned top = 32 - width * 8;  // from the file's width to 32 bits
    // Raw PCM holds values in the low bits; they must fit the declared bits.
    const unsigned raw_spare = format_.right_aligned ? 32 - format_.valid_bits : 0;
    // Pieces of 64 KiB stay in the processor's caches from the read to the packing.
    const std::uint32_t frames_per_piece = std::max(1u, (1u << 16) / block);
    if (staging_.size() < std::size_t{frames_per_piece} * block) staging_.resize(std::size_t{frames_per_piece} * block);

    std::uint32_t done = 0;
    std::uint32_t stray = 0;
    std::uint8_t *out = packed;
    // Little-endian samples of the stream's own width with nothing to shift
    // or check (16-bit and 24-bit WAV, raw PCM) are already packed.
    const bool as_is = !format_.big_endian && shift_ == 0 && width == (three ? 3u : 2u) &&
                       (!format_.right_aligned || format_.valid_bits == width * 8);
    // Reads straight into the caller's buffer, without staging_. When this loop ran, done equals
    // wanted and the converting loop below does nothing.
    while (as_is && done < wanted) {
        if (frames_done_ >= in_chunk) truncated(frames_done_);
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted - done, in_chunk - frames_done_));
        const std::size_t got = data_->read(out, std::size_t{n} * block);
        const auto whole = static_cast<std::uint32_t>(got / block);
        out += std::size_t{whole} * block;
        done += whole;
        frames_done_ += whole;
        // A sample frame cut in the middle does not count, so the message gives the whole frames
        // that were there.
        if (whole < n) truncated(frames_done_);
    }
    while (done < wanted) {
        if (frames_done_ >= in_chunk) truncated(frames_done_);
        const std::uint32_t n = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::min(frames_per_piece, wanted - done), in_chunk - frames_done_));
        const std::size_t bytes = std::size_t{n} * block;
        const std::size_t got = data_->read(staging_.data(), bytes);
        const std::uint32_t whole = static_cast<std::uint32_t>(got / block);
        const std::uint8_t *in = staging_.data();
        for (std::size_t i = 0; i < std::size_t{whole} * format_.channels; ++i, in += width) {
            std::uint32_t u = 0;
            // Big-endian bytes push the earlier ones up; little-endian bytes go in at their own
            // place. Both leave the value in the low width * 8 bits.
            for (unsigned b = 0; b < width; ++b) u = format_.big_endian ? u << 8 | in[b] : u | std::uint32_t{in[b]} << (8 * b);
            // Sign-extended from the file's width: the value at the top of 32 bits, shifted back down.
            const std::int32_t v = static_cast<std::int32_t>(u << top) >> top;
            std::int32_t s;
            if (format_.right_aligned) {
                s = v;
                // Zero when v survives being cut to the valid bits and sign-extended again. With
                // 20 bits raw_spare is 12: 524287 comes back unchanged, while 524288 comes back as
                // -524288 and leaves bits in stray.
                stray |= static_cast<std::uint32_t>(v ^ (static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << raw_spare) >> raw_spare));
            } else {
                // With a shift of 4, 0x123450 becomes 0x12345, while 0x123451 leaves a 1 in stray,
                // because shifting it would lose a bit.
                stray |= static_cast<std::uint32_t>(v) & low_mask;
                s = v >> shift_;
            }
            out = store_packed_sample(out, static_cast<std::uint32_t>(s), three);
        }
        done += whole;
        frames_done_ += whole;
        if (whole < n) truncated(frames_done_);
    }
    // From a pipe, an input cut short or with a second audio chunk is told
    // so first, as it is from a file, whose size and chunks are known up front.
    stray_seen_ = stray_seen_ || stray;
    // On a pipe this is the first moment the chunks after the audio can be reached. With a file
    // begin has already done it.
    if (frames_done_ == frames_ && !rest_checked_) check_after_audio();
    // With a known size this refuses in the call that met the stray bits; on a pipe the flag is
    // carried along until the last sample frame has been read.
    if (stray_seen_ && rest_checked_)
        refuse("has sample values beyond its declared " + std::to_string(info_.bits_per_sample) + " valid bits");
    return done;
}

}  // namespace pelk
