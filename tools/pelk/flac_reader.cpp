/*
 * Recognises FLAC and Ogg FLAC by their first bytes and decodes them into packed samples. The
 * FlacReader constructor runs libFLAC through the metadata, and read() then runs it one step at a
 * time whenever its buffer is empty. During those calls libFLAC calls the static functions of
 * Decoder, which fill the metadata and the sample buffer they share with the reader. Problems are
 * stored as text there, so check() has to follow each processing call before its results are used.
 */
#include "flac_reader.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>

#include "byte_reader.h"
#include "flac_cue_sheet.h"
#include "le_bytes.h"
#include "pcm_reader.h"
#include "report.h"

namespace pelk {

bool is_flac_magic(const std::uint8_t *bytes, std::size_t size) {
    return size >= 4 && std::memcmp(bytes, "fLaC", 4) == 0;
}

bool is_ogg_flac_magic(const std::uint8_t *bytes, std::size_t size) {
    // The page header is 27 bytes and its segment table; the packet follows.
    if (size < 27 || std::memcmp(bytes, "OggS", 4) != 0) return false;
    // Byte 26 is the number of segments, with one table byte each. A value of 1 puts the packet at
    // 28, so 33 bytes are needed; the largest, 255, needs 287, which is ogg_flac_magic_size.
    const std::size_t packet = 27 + std::size_t{bytes[26]};
    // The literal is split because a hex escape takes every hex digit that follows, and the F of
    // FLAC is one.
    return size >= packet + 5 && std::memcmp(bytes + packet, "\x7F" "FLAC", 5) == 0;
}

// libFLAC's decoder over the input: the bytes already read come first. The
// callbacks are C; a failure is noted and reported once libFLAC returns.
struct FlacReader::Decoder {
    ByteReader &in;
    std::vector<std::uint8_t> head;
    // Next byte of head to hand out; at head.size() reading moves on to in.
    std::size_t head_at = 0;
    FLAC__StreamDecoder *decoder = nullptr;
    // Points to the reader's metadata_. metadata_block uses it unchecked, so it must be set before
    // any processing.
    FlacMetadata *metadata = nullptr;
    bool have_info = false;
    FLAC__StreamMetadata_StreamInfo info{};
    // Empty of pending values exactly when taken equals its size; read() decodes more only then.
    std::vector<FLAC__int32> samples;  // decoded, interleaved, not yet handed out
    std::size_t taken = 0;             // of samples, in values
    std::string damage;                // the first problem the decoder met
    std::string refused;               // what the frames hold that the header did not say

    Decoder(ByteReader &input, std::vector<std::uint8_t> bytes) : in(input), head(std::move(bytes)) {}
    // Also runs when the FlacReader constructor throws, since decoder_ is by then a finished
    // member.
    ~Decoder() {
        if (decoder) FLAC__stream_decoder_delete(decoder);
    }

    static Decoder &of(void *user) { return *static_cast<Decoder *>(user); }

    // One call draws on head or on in, never on both, so it may deliver fewer bytes than asked for
    // while more are to come.
    static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes,
                                              void *user) {
        Decoder &d = of(user);
        std::size_t got = 0;
        if (d.head_at < d.head.size()) {
            got = std::min(*bytes, d.head.size() - d.head_at);
            std::memcpy(buffer, d.head.data() + d.head_at, got);
            d.head_at += got;
        } else {
            try {
                // The exception must not travel through libFLAC's C code, so its text is kept and
                // the decoder told to abort.
                got = d.in.read(buffer, *bytes);
            } catch (const Failure &e) {
                if (d.damage.empty()) d.damage = e.what();
                return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
            }
        }
        *bytes = got;
        // No bytes from either source means the end of the input.
        return got ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                                const FLAC__int32 *const buffer[], void *user) {
        Decoder &d = of(user);
        const unsigned channels = frame->header.channels;
        // The reader's info_ is fixed after the header, and read() packs by its channel count and
        // width. A frame with others would be split up wrongly.
        if (!d.have_info || channels != d.info.channels || frame->header.bits_per_sample != d.info.bits_per_sample) {
            d.refused = "a frame's channel count or sample width differs from the stream's";
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        const std::size_t n = frame->header.blocksize;
        // Both are reset together, and only once everything was handed out; otherwise the new
        // frame is appended to the values still waiting.
        if (d.taken == d.samples.size()) {
            d.samples.clear();
            d.taken = 0;
        }
        const std::size_t at = d.samples.size();
        d.samples.resize(at + n * channels);
        // libFLAC gives one array per channel. In stereo, value 2 of channel 1 lands at at + 2 * 2
        // + 1.
        for (std::size_t i = 0; i < n; ++i)
            for (unsigned c = 0; c < channels; ++c) d.samples[at + i * channels + c] = buffer[c][i];
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata_block(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *block, void *user) {
        Decoder &d = of(user);
        FlacMetadata &m = *d.metadata;
        switch (block->type) {
        case FLAC__METADATA_TYPE_STREAMINFO: {
            d.info = block->data.stream_info;
            d.have_info = true;
            static const std::uint8_t zeros[16] = {};
            m.md5_set = std::memcmp(d.info.md5sum, zeros, 16) != 0;
            std::memcpy(m.md5.data(), d.info.md5sum, 16);
            break;
        }
        case FLAC__METADATA_TYPE_VORBIS_COMMENT: {
            const FLAC__StreamMetadata_VorbisComment &vc = block->data.vorbis_comment;
            // Built from pointer and length, so a zero byte inside a comment does not cut it
            // short.
            for (FLAC__uint32 i = 0; i < vc.num_comments; ++i)
                m.comments.emplace_back(reinterpret_cast<const char *>(vc.comments[i].entry), vc.comments[i].length);
            break;
        }
        case FLAC__METADATA_TYPE_PICTURE: {
            const FLAC__StreamMetadata_Picture &p = block->data.picture;
            FlacPicture picture;
            picture.type = static_cast<std::uint32_t>(p.type);
            picture.mime = p.mime_type;
            picture.description = reinterpret_cast<const char *>(p.description);
            picture.width = p.width;
            picture.height = p.height;
            picture.depth = p.depth;
            picture.colours = p.colors;
            // The block belongs to libFLAC and is valid only during the callback, hence the copy.
            picture.data.assign(reinterpret_cast<const char *>(p.data), p.data_length);
            m.pictures.push_back(std::move(picture));
            break;
        }
        case FLAC__METADATA_TYPE_CUESHEET:
            // The first block that yields text is kept. Its conversion needs the rate and width
            // from STREAMINFO, which FLAC puts ahead of the other blocks.
            if (m.cue_sheet.empty())
                m.cue_sheet = flac_cue_sheet_text(block->data.cue_sheet, d.info.sample_rate, d.info.bits_per_sample,
                                                  m.cue_sheet_rounded);
            break;
        default: break;
        }
    }

    static void error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus status, void *user) {
        Decoder &d = of(user);
        // libFLAC goes on searching for frames after an error, so more reports can follow; the
        // first is the one shown.
        if (!d.damage.empty()) return;
        switch (status) {
        case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
            d.damage = "its FLAC data are damaged (the decoder lost its place)";
            break;
        case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
            d.damage = "its FLAC data are damaged (a frame's CRC does not match)";
            break;
        default: d.damage = "its FLAC data are damaged (a frame header cannot be read)"; break;
        }
    }

    // Throws Failure when the decoder met damage or stopped.
    void check() const {
        // Comes before damage, so a stream that changed its format is reported as that.
        if (!refused.empty()) throw Failure("cannot be read: " + refused);
        if (!damage.empty()) throw Failure(damage);
    }
};

// On return the metadata are complete and info_ is filled, but no samples have been asked for.
// Whatever makes the stream unusable for TTA throws here, before any audio is decoded.
FlacReader::FlacReader(ByteReader &in, std::vector<std::uint8_t> head, bool ogg)
    : decoder_(std::make_unique<Decoder>(in, std::move(head))), info_() {
    Decoder &d = *decoder_;
    d.metadata = &metadata_;
    d.decoder = FLAC__stream_decoder_new();
    if (!d.decoder) throw Failure("out of memory");
    // The MD5 is only passed on in metadata_; decoding here does not compare the samples with it.
    FLAC__stream_decoder_set_md5_checking(d.decoder, false);
    // By default libFLAC reports STREAMINFO alone, and comments, pictures and cue sheets would
    // never reach metadata_block.
    FLAC__stream_decoder_set_metadata_respond_all(d.decoder);
    const auto init = ogg ? FLAC__stream_decoder_init_ogg_stream : FLAC__stream_decoder_init_stream;
    // The four null callbacks are seek, tell, length and end-of-file. Without them libFLAC reads
    // strictly forward, as a pipe requires.
    if (init(d.decoder, Decoder::read, nullptr, nullptr, nullptr, nullptr, Decoder::write, Decoder::metadata_block,
             Decoder::error, &d) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        throw Failure(ogg ? "cannot read Ogg FLAC: this libFLAC has no Ogg support"
                          : "cannot read FLAC: the decoder cannot start");
    const bool ok = FLAC__stream_decoder_process_until_end_of_metadata(d.decoder);
    // Ahead of the general test, so that a specific reason noted by a callback wins over the
    // general message.
    d.check();
    if (!ok || !d.have_info) throw Failure("cannot be read as FLAC: its metadata are damaged or cut short");

    const FLAC__StreamMetadata_StreamInfo &s = d.info;
    check_codec_fit(s.bits_per_sample, s.channels, s.sample_rate);
    // FLAC uses 0 for an unknown length.
    if (s.total_samples == 0) throw Failure("does not declare its length (TTA needs it up front); not encoded");
    // FLAC's count is wider than 32 bits; this limit keeps the cast to sample_count below from
    // losing any.
    if (s.total_samples > 0xFFFFFFFFull)
        throw Failure("is too long for one TTA stream (more than 4294967295 samples per channel); not encoded");
    info_.channels = s.channels;
    info_.bits_per_sample = s.bits_per_sample;
    info_.sample_rate = s.sample_rate;
    info_.sample_count = static_cast<std::uint32_t>(s.total_samples);
}

FlacReader::~FlacReader() = default;

// Alternates between copying out pending values and decoding more, until the request is met or the
// stream ends. What is left of a decoded frame waits in samples for the next call.
std::uint32_t FlacReader::read(std::uint8_t *packed, std::uint32_t sample_frames) {
    Decoder &d = *decoder_;
    const unsigned channels = info_.channels;
    // Widths from 17 bits up take 3 bytes a sample.
    const bool three = info_.bits_per_sample > 16;
    std::uint32_t got = 0;
    while (got < sample_frames) {
        if (d.taken == d.samples.size()) {
            if (FLAC__stream_decoder_get_state(d.decoder) == FLAC__STREAM_DECODER_END_OF_STREAM) break;
            // A step may succeed without yielding samples, so the loop tests the buffer again
            // instead of assuming that it was filled.
            const bool ok = FLAC__stream_decoder_process_single(d.decoder);
            d.check();
            if (!ok) throw Failure("its FLAC data cannot be decoded (damaged or cut short?)");
            continue;
        }
        // Counted in whole sample frames. With 4096 stereo frames pending (8192 values) and 1000
        // wanted, 1000 are copied and taken advances by 2000.
        const std::size_t frames = std::min<std::size_t>(sample_frames - got, (d.samples.size() - d.taken) / channels);
        for (std::size_t i = 0; i < frames * channels; ++i)
            packed = store_packed_sample(packed, static_cast<std::uint32_t>(d.samples[d.taken + i]), three);
        d.taken += frames * channels;
        got += static_cast<std::uint32_t>(frames);
    }
    return got;
}

}  // namespace pelk
