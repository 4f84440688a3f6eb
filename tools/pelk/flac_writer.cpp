/*
 * Encodes packed PCM into FLAC or Ogg FLAC by driving libFLAC's stream encoder, whose callbacks
 * store the bytes in the OutputFile. The constructor builds the metadata blocks, configures the
 * encoder and starts it. write() then widens the samples to 32-bit integers and passes them on,
 * and finish(), called after the last write(), lets libFLAC complete the headers before a supplied
 * MD5 is put in. All three work on one Encoder, which owns the libFLAC objects and carries errors
 * out of the callbacks.
 */
#include "flac_writer.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cstring>
#include <exception>

#include "flac_cue_sheet.h"
#include "positioned_output.h"
#include "report.h"

namespace pelk {

namespace {

constexpr unsigned seek_point_seconds = 10;
constexpr unsigned padding_bytes = 8192, long_padding_bytes = 65536, long_seconds = 20 * 60;
// STREAMINFO's MD5: after "fLaC", the block's header and 18 bytes of it.
constexpr std::uint64_t md5_offset = 4 + 4 + 18;

}  // namespace

// libFLAC's encoder and the blocks it writes. The callbacks are C: what the
// OutputFile throws is kept and thrown again once libFLAC has returned.
struct FlacWriter::Encoder {
    explicit Encoder(OutputFile &file) : out(file) {}
    // libFLAC keeps pointers to the metadata blocks but does not own them, so the encoder is
    // deleted first and the blocks after it.
    ~Encoder() {
        if (encoder) FLAC__stream_encoder_delete(encoder);
        for (FLAC__StreamMetadata *b : blocks) FLAC__metadata_object_delete(b);
    }
    PositionedOutput out;
    // The exception caught in a callback. Once it is set, write() and read() refuse further work
    // without touching the output.
    std::exception_ptr failure;
    FLAC__StreamEncoder *encoder = nullptr;
    // Owned here, and handed to libFLAC in this order. The blocks must live until the encoder has
    // finished.
    std::vector<FLAC__StreamMetadata *> blocks;
    std::vector<FLAC__int32> samples;
    // Whether finish() replaces libFLAC's digest with md5.
    bool own_md5 = false;
    std::array<std::uint8_t, 16> md5{};

    static Encoder &of(void *user) { return *static_cast<Encoder *>(user); }
    static FLAC__StreamEncoderWriteStatus write(const FLAC__StreamEncoder *, const FLAC__byte buffer[], size_t bytes,
                                                uint32_t, uint32_t, void *user) {
        Encoder &e = of(user);
        if (e.failure) return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        try {
            e.out.write(buffer, bytes);
            return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
        } catch (...) {
            e.failure = std::current_exception();
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
    }
    // Ogg FLAC reads its first pages back to set their final contents and CRCs.
    static FLAC__StreamEncoderReadStatus read(const FLAC__StreamEncoder *, FLAC__byte buffer[], size_t *bytes,
                                              void *user) {
        Encoder &e = of(user);
        if (e.failure) return FLAC__STREAM_ENCODER_READ_STATUS_ABORT;
        try {
            // read_at() takes an explicit offset, so the position is moved on by hand; the next
            // callback then continues after the bytes just read.
            const std::size_t got = e.out.file().read_at(e.out.position(), buffer, *bytes);
            e.out.seek(e.out.position() + got);
            *bytes = got;
            return got ? FLAC__STREAM_ENCODER_READ_STATUS_CONTINUE : FLAC__STREAM_ENCODER_READ_STATUS_END_OF_STREAM;
        } catch (...) {
            e.failure = std::current_exception();
            return FLAC__STREAM_ENCODER_READ_STATUS_ABORT;
        }
    }
    static FLAC__StreamEncoderSeekStatus seek(const FLAC__StreamEncoder *, FLAC__uint64 offset, void *user) {
        of(user).out.seek(offset);
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }
    static FLAC__StreamEncoderTellStatus tell(const FLAC__StreamEncoder *, FLAC__uint64 *offset, void *user) {
        *offset = of(user).out.position();
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    // Once a block is in the list the destructor frees it, even if a later step of FlacWriter's
    // constructor throws.
    FLAC__StreamMetadata *add(FLAC__MetadataType type) {
        FLAC__StreamMetadata *block = FLAC__metadata_object_new(type);
        if (!block) throw Failure("out of memory");
        blocks.push_back(block);
        return block;
    }
    void rethrow() {
        if (failure) std::rethrow_exception(failure);
    }
    // An exception kept from a callback wins over the general message, since it names the real
    // cause. Otherwise libFLAC's state is added in brackets when there is one.
    [[noreturn]] void fail(const std::string &what) {
        rethrow();
        const char *state = encoder ? FLAC__stream_encoder_get_resolved_state_string(encoder) : "";
        throw Failure(what + (state && *state ? std::string(" (") + state + ")" : std::string()));
    }
};

FlacWriter::FlacWriter(OutputFile &out, const PcmLayout &pcm, std::uint64_t sample_frames,
                       const FlacMetadata &metadata, bool ogg)
    : encoder_(std::make_unique<Encoder>(out)), pcm_(pcm) {
    Encoder &e = *encoder_;
    e.encoder = FLAC__stream_encoder_new();
    if (!e.encoder) throw Failure("out of memory");

    FLAC__StreamMetadata *table = nullptr;
    // Without a rate or a length no points can be spaced, and the table is left out. At 44100 Hz
    // the points are 441000 sample frames apart, so 25 seconds (1102500 sample frames) get points
    // at 0, 441000 and 882000.
    if (pcm.sample_rate && sample_frames) {
        table = e.add(FLAC__METADATA_TYPE_SEEKTABLE);
        if (!FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
                table, pcm.sample_rate * seek_point_seconds, sample_frames))
            throw Failure("out of memory");
    }
    // A copy, because a cue sheet that fits no block is appended to it as a comment.
    std::vector<std::string> comments = metadata.comments;
    if (!metadata.cue_sheet.empty()) {
        FLAC__StreamMetadata *sheet =
            flac_cue_sheet_block(metadata.cue_sheet, pcm.sample_rate, pcm.bits, sample_frames, cue_sheet_note_);
        if (sheet) {
            e.blocks.push_back(sheet);
            // A seek point at each index point too, as flac sets them.
            const FLAC__StreamMetadata_CueSheet &cs = sheet->data.cue_sheet;
            // The last track is the lead-out, which has no index points, so the loop stops before
            // it. Index offsets count from their track's start, hence the sum.
            for (FLAC__uint32 t = 0; table && t + 1 < cs.num_tracks; ++t)
                for (FLAC__byte i = 0; i < cs.tracks[t].num_indices; ++i)
                    if (!FLAC__metadata_object_seektable_template_append_point(
                            table, cs.tracks[t].offset + cs.tracks[t].indices[i].offset))
                        throw Failure("out of memory");
        } else {
            comments.push_back("CUESHEET=" + metadata.cue_sheet);
            if (cue_sheet_note_.empty()) cue_sheet_note_ = "it cannot be a CUESHEET block";
        }
    }
    // The index points were appended after the spaced ones and may repeat them, as a first track
    // starting at sample 0 does. A seek table must be ascending without duplicates, so it is
    // sorted and compacted.
    if (table && !FLAC__metadata_object_seektable_template_sort(table, true)) throw Failure("out of memory");
    FLAC__StreamMetadata *vorbis = e.add(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    for (const std::string &c : comments) {
        // The entry only borrows the string's bytes. The true passed below makes libFLAC copy
        // them, so the const_cast leads to no write and the block does not depend on comments.
        FLAC__StreamMetadata_VorbisComment_Entry entry{static_cast<FLAC__uint32>(c.size()),
                                                       reinterpret_cast<FLAC__byte *>(const_cast<char *>(c.data()))};
        if (!FLAC__metadata_object_vorbiscomment_append_comment(vorbis, entry, true)) throw Failure("out of memory");
    }
    for (const FlacPicture &p : metadata.pictures) {
        FLAC__StreamMetadata *block = e.add(FLAC__METADATA_TYPE_PICTURE);
        block->data.picture.type = static_cast<FLAC__StreamMetadata_Picture_Type>(p.type);
        block->data.picture.width = p.width;
        block->data.picture.height = p.height;
        block->data.picture.depth = p.depth;
        block->data.picture.colors = p.colours;
        if (!FLAC__metadata_object_picture_set_mime_type(block, const_cast<char *>(p.mime.c_str()), true) ||
            !FLAC__metadata_object_picture_set_description(
                block, reinterpret_cast<FLAC__byte *>(const_cast<char *>(p.description.c_str())), true) ||
            !FLAC__metadata_object_picture_set_data(
                block, reinterpret_cast<FLAC__byte *>(const_cast<char *>(p.data.data())),
                static_cast<FLAC__uint32>(p.data.size()), true))
            throw Failure("out of memory");
    }
    FLAC__StreamMetadata *padding = e.add(FLAC__METADATA_TYPE_PADDING);
    // The division drops part seconds: at 44100 Hz, 52919999 sample frames give 1199 and the short
    // padding, 52920000 give 1200 and the long one. The rate is tested first to avoid dividing by
    // zero.
    padding->length = pcm.sample_rate && sample_frames / pcm.sample_rate >= long_seconds ? long_padding_bytes
                                                                                           : padding_bytes;

    e.own_md5 = metadata.md5_set;
    e.md5 = metadata.md5;
    FLAC__StreamEncoder *enc = e.encoder;
    // libFLAC accepts settings only before the encoder is started, so all of them, the finished
    // block list included, come ahead of the init call.
    const bool set = FLAC__stream_encoder_set_channels(enc, pcm.channels) &&
                     FLAC__stream_encoder_set_bits_per_sample(enc, pcm.bits) &&
                     FLAC__stream_encoder_set_sample_rate(enc, pcm.sample_rate) &&
                     FLAC__stream_encoder_set_compression_level(enc, 5) &&
                     FLAC__stream_encoder_set_total_samples_estimate(enc, sample_frames) &&
                     FLAC__stream_encoder_set_metadata(enc, e.blocks.data(), static_cast<unsigned>(e.blocks.size()));
    if (!set) throw Failure("FLAC cannot hold this stream");
    if (ogg) {
        // A serial number of the stream's own, the same for the same audio and blocks.
        std::uint32_t serial = 2166136261u;
        // Folds all eight bytes of v into the serial, lowest first. The order of the calls
        // matters, as each step multiplies what came before.
        const auto mix = [&serial](std::uint64_t v) {
            for (int i = 0; i < 8; ++i) serial = (serial ^ static_cast<std::uint8_t>(v >> (8 * i))) * 16777619u;
        };
        mix(sample_frames);
        mix(pcm.sample_rate);
        // Channels and width share one value: 2 channels of 16 bits give 2 * 256 + 16 = 528.
        mix(pcm.channels * 256u + pcm.bits);
        for (const std::string &c : metadata.comments)
            for (unsigned char ch : c) mix(ch);
        // The mask clears the top bit, which keeps the number non-negative where long has 32 bits.
        if (!FLAC__stream_encoder_set_ogg_serial_number(enc, static_cast<long>(serial & 0x7FFFFFFF)))
            throw Failure("Ogg FLAC cannot hold this stream");
        e.own_md5 = false;
        if (FLAC__stream_encoder_init_ogg_stream(enc, Encoder::read, Encoder::write, Encoder::seek, Encoder::tell,
                                                 nullptr, &e) != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
            e.fail("cannot write Ogg FLAC: the encoder cannot start (this libFLAC may lack Ogg support)");
    } else if (FLAC__stream_encoder_init_stream(enc, Encoder::write, Encoder::seek, Encoder::tell, nullptr, &e) !=
               FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        e.fail("cannot write FLAC: the encoder cannot start");
    }
    // Starting the encoder already writes through the callbacks, so an exception may have been
    // kept by now.
    e.rethrow();
}

FlacWriter::~FlacWriter() = default;

void FlacWriter::write(const std::uint8_t *pcm, std::uint32_t sample_frames) {
    Encoder &e = *encoder_;
    const std::size_t count = std::size_t{sample_frames} * pcm_.channels;
    e.samples.resize(count);
    const unsigned bytes = pcm_.sample_bytes;
    // Moves the container's top bit to bit 31: 16 for two bytes, 8 for three. The bytes FF FF
    // become 0xFFFF0000 and, shifted back arithmetically, -1.
    const unsigned shift = 32 - 8 * bytes;
    for (std::size_t i = 0; i < count; ++i, pcm += bytes) {
        std::uint32_t u = pcm[0] | std::uint32_t{pcm[1]} << 8;
        if (bytes > 2) u |= std::uint32_t{pcm[2]} << 16;
        // Sign-extended from the container's width.
        e.samples[i] = static_cast<FLAC__int32>(u << shift) >> shift;
    }
    // The count is in sample frames, not single values: 1000 stereo frames are 2000 entries in
    // samples.
    if (!FLAC__stream_encoder_process_interleaved(e.encoder, e.samples.data(), sample_frames))
        e.fail("cannot write " + e.out.file().name());
}

void FlacWriter::finish() {
    Encoder &e = *encoder_;
    // Finishing writes STREAMINFO's final counts and the seek table.
    const bool ok = FLAC__stream_encoder_finish(e.encoder);
    // Comes before the test of ok so that the callback's own exception is the one reported.
    e.rethrow();
    if (!ok) e.fail("cannot complete " + e.out.file().name());
    // Must come after libFLAC's finish, which writes its own digest to the same place. The 16
    // bytes start at offset 4 + 4 + 18 = 26.
    if (e.own_md5) e.out.file().write_at(md5_offset, e.md5.data(), e.md5.size());
}

}  // namespace pelk
