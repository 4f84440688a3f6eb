// Tags on the way into and out of streams: encode's tags from the input and
// the command line, decode's LIST/INFO chunk, and the lines of pelk info.
#include "stream_tags.h"

#include <algorithm>
#include <cstdio>

#include "audio_output.h"
#include "audio_tags.h"
#include "container_chunks.h"
#include "descriptor_io.h"
#include "report.h"
#include "stored_tags.h"
#include "tag_edits.h"
#include "tag_listing.h"
#include "tag_options.h"

namespace pelk {

namespace {

// The first call has no buffer and only asks for the size; the second fills a buffer of that size.
// If the first fails the second is skipped, and either failure ends in the same throw.
std::vector<std::uint8_t> rendered(const tta::tag_set &tags, unsigned kind) {
    std::size_t size = 0;
    tta_status status = tta_tags_render(tags.get(), kind, nullptr, 0, &size);
    std::vector<std::uint8_t> out(size);
    if (status == TTA_OK) status = tta_tags_render(tags.get(), kind, out.data(), out.size(), &size);
    if (status != TTA_OK) throw Failure(std::string("cannot write the tags: ") + tta_strerror(status));
    return out;
}

tta_status set_binary(tta_tags *tags, const char *name, const std::vector<std::uint8_t> &bytes) {
    return tta_tags_set_binary(tags, name, bytes.data(), bytes.size());
}

// A null set counts as one without the item, and data and size are then left as they were. Nothing
// is copied here, so the set must outlive the use of data.
bool get_binary(const tta_tags *tags, const char *name, const std::uint8_t *&data, std::size_t &size) {
    const void *p = nullptr;
    std::size_t n = 0;
    if (!tags || tta_tags_binary(tags, name, &p, &n) != TTA_OK) return false;
    data = static_cast<const std::uint8_t *>(p);
    size = n;
    return true;
}

// Whether pelk's own writer gives the input's container back without the
// chunks: then they need not be kept.
bool plain_container(const ContainerChunks &c, std::uint32_t channels) {
    // Chunks foreign to pelk could not be made again by its writer, so their presence settles the
    // question.
    if (c.has_foreign()) return false;
    for (const ContainerChunks::Piece &p : c.pieces) {
        // The first format piece with room for the 8-byte chunk header and 16 bytes of format
        // decides; without such a piece the answer is false.
        if (p.entry != ContainerChunks::Entry::format || p.bytes.size() < 8 + 16) continue;
        const bool wav = c.kind == ContainerChunks::Kind::wav;
        const std::uint8_t *b = p.bytes.data() + 8;
        const unsigned bits = wav ? (b[14] | b[15] << 8) : (b[6] << 8 | b[7]);
        const std::uint32_t rate = wav ? (b[4] | b[5] << 8 | b[6] << 16 | std::uint32_t{b[7]} << 24) : 0;
        // 0xFFFE marks the extensible WAV format, whose valid bits at offset 18 may be fewer than
        // the stored width, such as 20 in 24. They are read only when all 40 bytes of that format
        // are there, and a 0 falls back to the stored width below.
        const std::uint32_t valid = wav && (b[0] | b[1] << 8) == 0xFFFE && p.bytes.size() >= 8 + 40 ? (b[18] | b[19] << 8) : bits;
        // Above 0xFFFFFF00 bytes the audio comes close to the end of WAV's 32-bit size fields, so
        // such a file is not treated as plain.
        if (!wav || c.sizes_reckoned || c.audio_bytes > 0xFFFFFF00u) return false;
        const PcmLayout f{channels, valid ? valid : bits, rate, (bits + 7) / 8u};
        // The stream's width is at least 16 bits: 8-bit input becomes 16 bits here while its
        // sample size stays 1 byte.
        const StreamShape shape{f.channels, std::max(16u, f.bits), f.sample_rate, f.sample_bytes, c.audio_bytes};
        PcmLayout stream = f;
        stream.bits = shape.bits;
        std::vector<std::uint8_t> own = wav_header(stream, c.audio_bytes);
        // WAV chunks are padded to an even length: 5 bytes of audio are followed by one zero byte,
        // which the comparison must include.
        if (c.audio_bytes & 1) own.push_back(0);
        ContainerLayout layout;
        if (!lay_out(c, shape, true, {}, layout)) return false;
        std::vector<std::uint8_t> kept = layout.before;
        kept.insert(kept.end(), layout.after.begin(), layout.after.end());
        // Everything around the audio must match byte for byte; a single difference means that the
        // chunks are kept.
        return kept == own;
    }
    return false;
}

}  // namespace

bool container_chunks_of(const tta_tags *tags, ContainerChunks &chunks) {
    const std::uint8_t *data = nullptr;
    std::size_t size = 0;
    return get_binary(tags, container_chunks_item, data, size) && ContainerChunks::parse(data, size, chunks);
}

// The order matters: the input's fields come first, then the container chunks with a digest of
// those fields, then the user's edits, and last the channel mask. Taking the digest after the
// edits would hide that the fields no longer match the text chunks.
StreamTags stream_tags(const std::string &input, SNDFILE *file, const FlacMetadata *flac,
                       const std::vector<std::uint8_t> *trailing, const TagOptions &options,
                       const ContainerExtras &extras) {
    StreamTags out;
    out.kinds = tag_kinds_of(options.format);
    out.tags = options.no_tags ? tta::tag_set() : audio_input_tags(input, file, flac, out.left_out, trailing);
    // With no_tags the input's tags are still read, into a set that is thrown away, to learn
    // whether anything is dropped. Standard input is left out unless flac or trailing is given.
    if (options.no_tags && (input != "-" || flac || trailing)) {
        std::vector<std::string> ignored;
        out.dropped = !no_fields_or_pictures(audio_input_tags(input, file, flac, ignored, trailing));
    }
    for (const std::string &part : extras.left_out) out.left_out.push_back(part);
    if (extras.chunks) {
        for (const std::string &chunk : extras.chunks->left_out) out.left_out.push_back(chunk);
        ContainerChunks chunks = *extras.chunks;
        // The text chunks come back on decode while the fields are still those they gave.
        chunks.fields_digest = fields_digest(tag_fields(out.tags.get()));
        // Pieces that hold tags must go too, or the container chunks would carry the dropped
        // fields into the stream.
        if (options.no_tags) {
            std::vector<ContainerChunks::Piece> kept;
            for (ContainerChunks::Piece &p : chunks.pieces)
                if (!p.holds_tags) kept.push_back(std::move(p));
            chunks.pieces = std::move(kept);
        }
        if (!plain_container(chunks, extras.channels)) {
            const tta_status status = set_binary(out.tags.get(), container_chunks_item, chunks.serialize());
            // A failure to store the chunks is not fatal, and is reported only when foreign chunks
            // are lost with them.
            if (status != TTA_OK && !chunks.foreign_names().empty())
                out.left_out.push_back("its " + joined_list(chunks.foreign_names()) + " chunks (" + tta_strerror(status) + ")");
        }
    }
    if (!out.left_out.empty()) report_warning(display_name(input), "not carried over: " + joined_list(out.left_out));
    apply_tag_edits(out.tags, options);
    // A mask is stored only when it is non-zero and differs from the default for the channel
    // count. It follows the edits, so they do not act on it.
    if (extras.channel_mask && extras.channel_mask != default_channel_mask(extras.channels))
        set_tag(out.tags, channel_mask_field, channel_mask_text(extras.channel_mask));
    // A digest from the input or from an edit must not pass as that of the new stream, so it is
    // removed last.
    take_audio_md5(out.tags);
    return out;
}

StreamTagBytes stream_tag_bytes(const StreamTags &tags, std::size_t front_room) {
    StreamTagBytes out;
    // A front tag of a given size is rendered before the check for an empty set, since the room
    // has to be filled even when there is nothing to say.
    if (front_room) {
        out.front.resize(front_room);
        const tta_status status = tta_tags_render_id3v2_padded(tags.tags.get(), out.front.data(), front_room);
        if (status != TTA_OK) throw Failure(std::string("cannot write the tag in front again: ") + tta_strerror(status));
    }
    // Binary items count as content: a set with only the container chunks is still written.
    if (no_fields_or_pictures(tags.tags) && tta_tags_binary_count(tags.tags.get()) == 0) return out;
    // With no kind chosen (0) the tags go in front as ID3v2 only; with both kinds set, front and
    // back are each filled.
    if (!front_room && (tags.kinds == 0 || (tags.kinds & TTA_TAG_ID3V2))) out.front = rendered(tags.tags, TTA_TAG_ID3V2);
    if (tags.kinds & TTA_TAG_APEV2) out.back = rendered(tags.tags, TTA_TAG_APEV2);
    return out;
}

tta::tag_set decoded_stream_tags(const std::string &input, bool has_front_tag, AudioMd5 &md5, int descriptor,
                                 std::uint64_t size) {
    md5 = AudioMd5();
    const std::string name = display_name(input);
    // Standard input needs a descriptor that its tags can be read from; without one the result is
    // an empty set, with no warning.
    if (input == "-" && descriptor < 0) return tta::tag_set();
    tta_tags *read = nullptr;
    tta_status status;
    if (input == "-") {
        DescriptorReader source(descriptor, size);
        const tta_io io = source.io();
        status = tta_tags_read(&read, &io, &source);
    } else {
        status = tta_tags_read_path(&read, input.c_str());
    }
    if (status != TTA_OK) {
        // Unreadable tags do not stop the decoding. They are worth a warning only when the stream
        // is known to have a tag in front.
        if (has_front_tag)
            report_warning(name, std::string("its tags cannot be read (") + tta_strerror(status) + "); none are written");
        return tta::tag_set();
    }
    tta::tag_set tags = tta::tag_set::adopt(read);
    // The digest moves out of the set into md5, so that no output format writes it as a field.
    md5 = take_audio_md5(tags);
    return tags;
}

void report_tags_left_out(const std::string &input, const char *format, const std::vector<std::string> &left_out) {
    if (left_out.empty()) return;
    if (std::string(format) == "raw")
        report_warning(display_name(input), "raw PCM holds no tags; left out: " + joined_list(left_out));
    else
        report_warning(display_name(input), std::string("the ") + format + " output has no place for " + joined_list(left_out));
}

void warn_tags_not_carried(const std::string &input) {
    tta_tags *read = nullptr;
    // Tags that cannot be read give no warning, as there are no names to list.
    if (input == "-" || tta_tags_read_path(&read, input.c_str()) != TTA_OK) return;
    const tta::tag_set tags = tta::tag_set::adopt(read);
    if (!no_fields_or_pictures(tags))
        report_warning(display_name(input),
                       "the component's WAV image holds no tags; left out: " + joined_list(tag_names(tags.get())));
}

// Returns the bytes taken by the APEv2 and ID3v1 tags: an APEv2 tag of 300 bytes with an ID3v1
// tag, which is always 128, gives 428. Standard input and unreadable tags give 0, the same as a
// file without these tags.
std::uint64_t print_info_tags(const std::string &input, const StreamSpan &stream) {
    if (input == "-") {
        std::printf("  %-14s %s\n", "tags", "not read from standard input");
        return 0;
    }
    tta_tags *read = nullptr;
    const tta_status status = tta_tags_read_path(&read, input.c_str());
    if (status != TTA_OK) {
        std::printf("  %-14s unreadable: %s\n", "tags", tta_strerror(status));
        return 0;
    }
    const tta::tag_set tags = tta::tag_set::adopt(read);
    tta_tags_layout layout{};
    tta_tags_layout_of(tags.get(), &layout);
    uint8_t md5[16] = {};
    // The status is kept beside the present flag because it tells a stored but malformed value
    // from none at all.
    const tta_status md5_status = tta_tags_audio_md5(tags.get(), md5);
    AudioMd5 shown;
    shown.present = md5_status == TTA_OK;
    std::copy(md5, md5 + 16, shown.digest);
    std::printf("  %-14s %s\n", "audio MD5",
                shown.present                   ? shown.hex().c_str()
                : md5_status == TTA_E_TAG_TEXT ? "unusable (AUDIO_MD5 is not 32 hexadecimal digits)"
                                               : "none stored");
    std::printf("  %-14s %s\n", "tags", tag_kinds_text(layout).c_str());
    print_tags(tags.get(), "    ", &stream);
    for (std::size_t i = 0; i < tta_tags_skipped_count(tags.get()); ++i)
        std::printf("    # not shown: %s\n", tta_tags_skipped(tags.get(), i));
    return layout.apev2_size + (layout.id3v1_offset ? 128 : 0);
}

}  // namespace pelk
