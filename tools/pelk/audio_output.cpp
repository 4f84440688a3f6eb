/*
 * Writes PCM blocks as an audio file in a format chosen by name or file extension. The constructor
 * picks the way and starts the output: bare samples, a header of pelk's own, the kept chunks of
 * the input's container, the FLAC writer, or libsndfile through callbacks. write() converts each
 * block for that way, and finish() must follow the last block, as it adds trailing chunks and
 * settles the sizes. flac_ and library_ record the choice; with both null, samples go straight to
 * out_. Names of tags and chunks the output cannot hold are gathered for the caller along the way.
 */
#include "audio_output.h"

#include <sndfile.h>

#include <cstring>
#include <exception>

#include "audio_tags.h"
#include "flac_writer.h"
#include "positioned_output.h"
#include "report.h"
#include "sndfile_text.h"
#include "stream_tags.h"
#include "tag_listing.h"
#include "wav_info.h"

namespace pelk {
namespace {

// One row per output format. The first extension must not be null, since format_extension() builds
// file names from it; unused places are null and skipped in the search.
struct FormatEntry {
    OutputFormat format;
    const char *name;
    int library;  // libsndfile's major format; 0 for pelk's own writers
    const char *extensions[3];
};

// The order shows: messages list the names in it, and entry() falls back to the first row, so WAV
// has to stay on top. A format without a row here would be treated as WAV.
const FormatEntry formats[] = {
    {OutputFormat::wav, "wav", 0, {"wav", "wave", nullptr}},
    {OutputFormat::raw, "raw", 0, {"raw", "pcm", nullptr}},
    {OutputFormat::aiff, "aiff", 0, {"aiff", "aif", nullptr}},
    {OutputFormat::w64, "w64", SF_FORMAT_W64, {"w64", nullptr, nullptr}},
    {OutputFormat::rf64, "rf64", SF_FORMAT_RF64, {"rf64", nullptr, nullptr}},
    {OutputFormat::caf, "caf", SF_FORMAT_CAF, {"caf", nullptr, nullptr}},
    {OutputFormat::flac, "flac", SF_FORMAT_FLAC, {"flac", nullptr, nullptr}},
    {OutputFormat::oga, "oga", SF_FORMAT_OGG, {"oga", nullptr, nullptr}},  // Ogg FLAC, through libFLAC too
};

const FormatEntry &entry(OutputFormat format) {
    for (const FormatEntry &e : formats)
        if (e.format == format) return e;
    return formats[0];
}

// Changes ASCII letters only and does not depend on the locale, so the bytes of UTF-8 names pass
// unchanged.
std::string lower(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// AIFF counts its bytes in 32 bits.
constexpr std::uint64_t aiff_limit = 0xFFFFFFFFull - 1024;

}  // namespace

const char *format_name(OutputFormat format) { return entry(format).name; }

// Leaves format as it was when the name is unknown. Case does not matter: "FLAC" and "flac" are
// the same.
bool parse_output_format(const std::string &name, OutputFormat &format) {
    const std::string wanted = lower(name);
    for (const FormatEntry &e : formats)
        if (wanted == e.name) {
            format = e.format;
            return true;
        }
    return false;
}

std::string format_extension(OutputFormat format) { return std::string(".") + entry(format).extensions[0]; }

std::string format_names() {
    std::string names;
    for (const FormatEntry &e : formats) names += std::string(names.empty() ? "" : ", ") + e.name;
    return names;
}

// A format asked for by name wins over the path. Without one, standard output and names without an
// extension give WAV, "take.FLAC" gives FLAC, and an unknown extension such as "take.xyz" throws
// rather than writing WAV under a misleading name.
OutputFormat output_format_for(const std::string &path, const std::string &asked) {
    OutputFormat format = OutputFormat::wav;
    if (!asked.empty()) {
        if (!parse_output_format(asked, format)) throw Failure("--format " + asked + ": no such format (" + format_names() + ")");
        return format;
    }
    if (path == "-") return format;
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // The names that count as having no extension: no dot at all, a dot only in a directory
    // ("a.b/take"), a dot at the end ("take.") and a dot that starts the file name (".wav" or
    // "dir/.wav").
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size() ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        return format;
    const std::string extension = lower(path.substr(dot + 1));
    for (const FormatEntry &e : formats)
        for (const char *known : e.extensions)
            if (known && extension == known) return e.format;
    throw Failure("cannot tell the output format from the name " + path + " (pelk writes " + format_names() +
                  "; name the file so or give --format)");
}

// Goes by the table alone, so it is true for W64, RF64, CAF, FLAC and Ogg FLAC, whichever way the
// constructor then writes them.
bool format_rewrites(OutputFormat format) { return entry(format).library != 0; }

// Moves each little-endian sample to the top of an int, the full scale libsndfile expects. At 16
// bits the bytes 34 12 give 0x1234 and, shifted by 16, 0x12340000. At 12 bits in two bytes 0xF801
// shifts by 20 to 0x80100000, which drops the repeated sign. format.bits must be 1 to 32, or the
// shift is undefined.
void to_left_aligned(const std::uint8_t *pcm, std::size_t count, const PcmLayout &format, int *out) {
    const unsigned shift = 32 - format.bits;
    const std::uint32_t bytes = format.sample_bytes;
    for (std::size_t i = 0; i < count; ++i, pcm += bytes) {
        std::uint32_t u = pcm[0];
        if (bytes > 1) u |= std::uint32_t{pcm[1]} << 8;
        if (bytes > 2) u |= std::uint32_t{pcm[2]} << 16;
        // The bits above the sample's own (its sign, repeated) shift out.
        out[i] = static_cast<int>(u << shift);
    }
}

// libsndfile writes through these callbacks onto the OutputFile. The
// callbacks are C: what the OutputFile throws is kept and thrown again once
// libsndfile has returned.
struct AudioOutput::Library {
    explicit Library(OutputFile &file) : out(file) {}
    PositionedOutput out;
    std::exception_ptr failure;
    SNDFILE *file = nullptr;
    // Kept between blocks so that its memory is used again.
    std::vector<int> samples;

    // user is the Library given to sf_open_virtual(), so that object must keep its address while
    // the file is open; library_ holds it on the heap.
    static Library &of(void *user) { return *static_cast<Library *>(user); }
    static sf_count_t length(void *user) { return static_cast<sf_count_t>(of(user).out.file().size()); }
    static sf_count_t seek(sf_count_t offset, int whence, void *user) {
        Library &l = of(user);
        const std::int64_t base = whence == SEEK_SET   ? 0
                                  : whence == SEEK_CUR ? static_cast<std::int64_t>(l.out.position())
                                                       : static_cast<std::int64_t>(l.out.file().size());
        // A place before the start is refused and the position stays where it was.
        if (base + offset < 0) return -1;
        l.out.seek(static_cast<std::uint64_t>(base + offset));
        return static_cast<sf_count_t>(l.out.position());
    }
    static sf_count_t read(void *, sf_count_t, void *) { return 0; }  // writing only
    static sf_count_t write(const void *data, sf_count_t count, void *user) {
        Library &l = of(user);
        // After the first failure each further write reports nothing written, so the first
        // exception is the one kept and no more bytes follow it.
        if (l.failure) return 0;
        try {
            l.out.write(data, static_cast<std::uint64_t>(count));
            return count;
        } catch (...) {
            l.failure = std::current_exception();
            return 0;
        }
    }
    static sf_count_t tell(void *user) { return static_cast<sf_count_t>(of(user).out.position()); }

    // To be called after libsndfile returns and before its own status is looked at, so that the
    // OutputFile's reason is reported and not the library's general one. The failure is not
    // cleared and would be thrown again.
    void rethrow() {
        if (failure) std::rethrow_exception(failure);
    }
};

AudioOutput::AudioOutput(OutputFile &out, OutputFormat format, const PcmLayout &pcm, std::uint64_t sample_frames,
                         const tta_tags *tags, const ContainerChunks *chunks)
    : out_(out), format_(format), pcm_(pcm), data_bytes_(sample_frames * pcm.channels * pcm.sample_bytes) {
    // Named for every output that does not lay them out again.
    if (chunks && !chunks->foreign_names().empty())
        chunks_left_out_ = "its input's " + joined_list(chunks->foreign_names()) +
                           " chunks are not in the output: they come back only when the whole stream is decoded to " +
                           chunks->container_name();
    // Raw output has no header and no place for tags, so all their names are reported as left out.
    if (format_ == OutputFormat::raw) {
        if (tags) tags_left_out_ = tag_names(tags);
        return;
    }
    // Checked before the first byte is written, so a stream that is too long leaves no partial
    // output. The limit keeps 1024 bytes back from the 32-bit maximum.
    if (format_ == OutputFormat::aiff && data_bytes_ > aiff_limit)
        throw Failure("AIFF holds at most 4 GiB of audio; write W64, RF64, CAF or FLAC instead");
    // An RF64 or W64 stream's own chunks are laid out by pelk; else libsndfile writes the format.
    const bool rf64_kept = format_ == OutputFormat::rf64 && chunks && chunks->kind == ContainerChunks::Kind::rf64;
    const bool w64_kept = format_ == OutputFormat::w64 && chunks && chunks->kind == ContainerChunks::Kind::w64;
    if (format_ == OutputFormat::wav || format_ == OutputFormat::aiff || rf64_kept || w64_kept) {
        const bool wav = format_ != OutputFormat::aiff;  // WAV or RF64
        // WAV keeps the channel mask; AIFF names it as a field it cannot hold.
        if (wav && tags) pcm_.channel_mask = parse_channel_mask(tta_tags_get(tags, channel_mask_field));
        // Kept chunks go back only into their own kind of container. An RF64 input written as WAV,
        // for one, gets a new header instead.
        const bool own_kind = chunks && (format_ == OutputFormat::aiff ? !chunks->riff_like()
                                         : format_ == OutputFormat::wav ? chunks->kind == ContainerChunks::Kind::wav
                                                                        : rf64_kept || w64_kept);
        if (own_kind) {
            // The text chunks come back as they were while the fields are theirs.
            const bool fields_theirs = fields_digest(tag_fields(tags)) == chunks->fields_digest;
            // Local on purpose: if lay_out() declines below, these names are dropped and the way
            // taken instead makes its own list.
            std::vector<std::string> left_out;
            // W64 holds no fields of its own (its chunks come back as they were).
            if (w64_kept && tags)
                for (const std::string &n : tag_names(tags))
                    if (n != channel_mask_field) left_out.push_back(n);
            // Empty when the kept text chunks can go back as they are. Otherwise a new chunk is
            // built from the changed fields, and building it also notes in left_out what it cannot
            // hold.
            const std::vector<std::uint8_t> own =
                fields_theirs || !tags || w64_kept ? std::vector<std::uint8_t>()
                : wav                              ? wav_info_chunk(tags, left_out)
                                                   : aiff_text_chunks(tags, left_out);
            const StreamShape shape{pcm_.channels, pcm_.bits, pcm_.sample_rate, pcm_.sample_bytes, data_bytes_};
            // May decline, and then nothing has been written yet: WAV and AIFF go on to a new
            // header, RF64 and W64 to the code further down.
            if (lay_out(*chunks, shape, fields_theirs, own, layout_)) {
                restored_ = true;
                chunks_left_out_.clear();
                tags_left_out_ = left_out;
                // With unchanged fields no chunk was built, so left_out says nothing about
                // pictures yet; the last of tag_names() is added for them. For W64 the loop above
                // has already listed the names.
                if (fields_theirs && tags && tta_tags_picture_count(tags) && !w64_kept)
                    tags_left_out_.push_back(tag_names(tags).back());
                // Only the part before the samples; finish() writes layout_.after once they are
                // all out.
                out_.write(layout_.before.data(), layout_.before.size());
                return;
            }
        }
        if (!rf64_kept && !w64_kept) {
            // Built now because the header must state its size, but written by finish(), after the
            // samples.
            if (tags) tag_chunk_ = wav ? wav_info_chunk(tags, tags_left_out_) : aiff_text_chunks(tags, tags_left_out_);
            const std::vector<std::uint8_t> header = wav ? wav_header(pcm_, data_bytes_, tag_chunk_.size())
                                                         : aiff_header(pcm_, data_bytes_, tag_chunk_.size());
            out_.write(header.data(), header.size());
            return;
        }
    }
#ifndef PELK_HAVE_SNDFILE
    if (format_ == OutputFormat::w64) {
        // Without libsndfile W64 is pelk's own: it keeps the channel mask and no other field.
        if (tags) {
            pcm_.channel_mask = parse_channel_mask(tta_tags_get(tags, channel_mask_field));
            for (const std::string &n : tag_names(tags))
                if (n != channel_mask_field) tags_left_out_.push_back(n);
        }
        // Tells finish() that this header is pelk's own and may need its sizes written again.
        own_w64_ = true;
        const std::vector<std::uint8_t> header = w64_header(pcm_, data_bytes_);
        out_.write(header.data(), header.size());
        return;
    }
#endif
    if (format_ == OutputFormat::flac || format_ == OutputFormat::oga) {
        flac_ = std::make_unique<FlacWriter>(out_, pcm_, sample_frames, flac_metadata_of(tags),
                                             format_ == OutputFormat::oga);
        // FLAC holds every field and picture; the ID3v2 frames kept whole only an ID3v2 tag holds.
        for (std::size_t i = 0; tags && i < tta_tags_frame_count(tags); ++i) {
            const char *id;
            const void *data;
            std::size_t size;
            tta_tags_frame(tags, i, &id, &data, &size);
            tags_left_out_.push_back(std::string("the ID3v2 frame ") + id);
        }
        if (!flac_->cue_sheet_note().empty())
            report_warning(out_.name(), "the cue sheet is kept as a CUESHEET comment: " + flac_->cue_sheet_note());
        return;
    }
    SF_INFO info{};
    info.channels = static_cast<int>(pcm_.channels);
    info.samplerate = static_cast<int>(pcm_.sample_rate);
    // The next width that holds the sample: 12 bits go into 16 and 20 into 24. As
    // to_left_aligned() puts samples at the top, the extra low bits are zero.
    const int width = pcm_.bits <= 8 ? SF_FORMAT_PCM_S8 : pcm_.bits <= 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24;
    info.format = entry(format_).library | width;
    if (!sf_format_check(&info))
        throw Failure(std::string(format_name(format_)) + " cannot hold this stream (" + std::to_string(pcm_.channels) +
                      " channels, " + std::to_string(pcm_.bits) + " bit, " + std::to_string(pcm_.sample_rate) + " Hz)");
    library_ = std::make_unique<Library>(out_);
    SF_VIRTUAL_IO io{Library::length, Library::seek, Library::read, Library::write, Library::tell};
    library_->file = sf_open_virtual(&io, SFM_WRITE, &info, library_.get());
    // Opening may already write through the callbacks, so what they caught comes before the check
    // for a null file.
    library_->rethrow();
    if (!library_->file)
        throw Failure("cannot write " + std::string(format_name(format_)) + ": " + sndfile_text(sf_strerror(nullptr)));
    if (tags) set_sndfile_strings(library_->file, entry(format_).library, tags, tags_left_out_);
}

// Also runs when finish() was not reached. sf_close() may still call the callbacks, so it must
// come while library_ is alive; what they catch here is dropped. After finish() the file is null
// and is not closed twice.
AudioOutput::~AudioOutput() {
    flac_.reset();
    if (library_ && library_->file) sf_close(library_->file);
}

// Takes packed samples as the codec gives them. The buffer is not const because WAV and AIFF
// samples are converted in place, so the caller must not count on its contents afterwards.
void AudioOutput::write(std::uint8_t *pcm, std::uint32_t sample_frames) {
    if (flac_) return flac_->write(pcm, sample_frames);
    // Samples over all channels; widened before multiplying so that large blocks do not overflow
    // 32 bits.
    const std::size_t count = std::size_t{sample_frames} * pcm_.channels;
    if (!library_) {
        if (format_ == OutputFormat::wav || format_ == OutputFormat::rf64 || format_ == OutputFormat::w64)
            align_for_wav(pcm, count, pcm_);
        // A new AIFF file is big-endian, while a restored one keeps the byte order its kept chunks
        // state.
        if (format_ == OutputFormat::aiff) aiff_samples(pcm, count, pcm_, !restored_ || layout_.big_endian);
        out_.write(pcm, count * pcm_.sample_bytes);
        // finish() compares this count with the length the header promised.
        written_bytes_ += count * pcm_.sample_bytes;
        return;
    }
    std::vector<int> &v = library_->samples;
    v.resize(count);
    to_left_aligned(pcm, count, pcm_, v.data());
    // Counts sample frames, not single samples, unlike the vector's size: 1000 stereo frames are
    // 2000 ints.
    const sf_count_t written = sf_writef_int(library_->file, v.data(), sample_frames);
    library_->rethrow();
    if (written != sample_frames)
        throw Failure("cannot write " + out_.name() + ": " + sndfile_text(sf_strerror(library_->file)));
}

// Completes the output and must be called once, after the last write(). The order inside matters:
// the header is settled first, then the pad byte and the trailing chunks follow the samples.
void AudioOutput::finish() {
    if (flac_) return flac_->finish();
    if (!library_) {
        if (format_ == OutputFormat::raw) return;
        // The input ended early or ran on. With 1000 frames of 16-bit stereo promised, data_bytes_
        // is 4000; if 3600 bytes came, the warning states 1000 frames and 900 held. A new AIFF
        // header is written again where the output allows it, but restored chunks are left as laid
        // out.
        if (written_bytes_ != data_bytes_) {
            const std::vector<std::uint8_t> header = aiff_header(pcm_, written_bytes_, tag_chunk_.size());
            if (format_ == OutputFormat::aiff && !restored_ && out_.can_rewrite())
                out_.write_at(0, header.data(), header.size());
            else if (restored_ || format_ == OutputFormat::aiff)
                // Chunks laid out around a length the output does not reach misstate it.
                report_warning(out_.name(), std::string("its ") + (format_ == OutputFormat::aiff   ? "AIFF"
                                                                   : format_ == OutputFormat::rf64 ? "RF64"
                                                                   : format_ == OutputFormat::w64  ? "W64"
                                                                                                   : "WAV") +
                                                " header states " +
                                                std::to_string(data_bytes_ / (pcm_.channels * pcm_.sample_bytes)) +
                                                " sample frames, but the input held only " +
                                                std::to_string(written_bytes_ / (pcm_.channels * pcm_.sample_bytes)));
        }
        // The chunks that followed the samples in the input; they go out even when the length
        // differs.
        if (restored_) {
            out_.write(layout_.after.data(), layout_.after.size());
            return;
        }
        if (own_w64_) {
            if (written_bytes_ != data_bytes_) {
                const std::vector<std::uint8_t> header = w64_header(pcm_, written_bytes_);
                const std::uint32_t frame_bytes = pcm_.channels * pcm_.sample_bytes;
                if (out_.can_rewrite())
                    out_.write_at(0, header.data(), header.size());
                else
                    report_warning(out_.name(), "its W64 header states " + std::to_string(data_bytes_ / frame_bytes) +
                                                    " sample frames, but the input held only " +
                                                    std::to_string(written_bytes_ / frame_bytes));
            }
            return;
        }
        if (format_ == OutputFormat::aiff) {
            // AIFF chunks start at even offsets, so an odd length, such as three mono 24-bit
            // frames of 9 bytes, needs a zero byte before the text chunks.
            if (written_bytes_ & 1) {
                const std::uint8_t pad = 0;
                out_.write(&pad, 1);
            }
            out_.write(tag_chunk_.data(), tag_chunk_.size());
            return;
        }
        if (written_bytes_ != data_bytes_) {
            // The same form as the header written first, so that it fits its place.
            const std::vector<std::uint8_t> stated = wav_header(pcm_, data_bytes_, tag_chunk_.size());
            // A length near the 4 GiB limit can be promised as RF64 and end up short enough for
            // plain WAV. Asking for the form already written keeps the header's size the same.
            const bool rf64 = std::memcmp(stated.data(), "RF64", 4) == 0;
            const std::vector<std::uint8_t> header = wav_header(pcm_, written_bytes_, tag_chunk_.size(), rf64);
            const std::uint32_t frame_bytes = pcm_.channels * pcm_.sample_bytes;
            // A header of another size would run into the samples or leave a gap before them, so
            // then only the warning is given.
            if (out_.can_rewrite() && header.size() == stated.size())
                out_.write_at(0, header.data(), header.size());
            else
                report_warning(out_.name(), "its WAV header states " + std::to_string(data_bytes_ / frame_bytes) +
                                                " sample frames, but the input held only " +
                                                std::to_string(written_bytes_ / frame_bytes));
        }
        // The padding goes by the bytes really written, not the promised ones, since it must bring
        // the tag chunk to its proper place.
        if (wav_trailer_bytes(written_bytes_)) {
            const std::uint8_t pad = 0;
            out_.write(&pad, 1);
        }
        out_.write(tag_chunk_.data(), tag_chunk_.size());
        return;
    }
    // Closing writes the header's final sizes.
    const int status = sf_close(library_->file);
    // Cleared before anything below can throw, or the destructor would close the same file a
    // second time.
    library_->file = nullptr;
    // Closing writes through the callbacks too, so a full disk may show only now.
    library_->rethrow();
    if (status != 0) throw Failure("cannot complete " + out_.name() + ": " + sndfile_text(sf_error_number(status)));
}

}  // namespace pelk
