#include "audio_input.h"

#include <sndfile.h>
#include <tta/tta.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "descriptor_io.h"
#include "flac_reader.h"
#include "le_bytes.h"
#include "os/files.h"
#include "os/status.h"
#include "input_stream.h"
#include "pcm_reader.h"
#include "report.h"
#include "sndfile_text.h"
#include "spool_file.h"
#include "w64_chunks.h"
#include "wavpack_reader.h"

namespace pelk {
namespace {

const char *major_name(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV: return "WAV";
    case SF_FORMAT_WAVEX: return "WAV (extensible)";
    case SF_FORMAT_RF64: return "RF64";
    case SF_FORMAT_W64: return "W64";
    case SF_FORMAT_AIFF: return "AIFF";
    case SF_FORMAT_FLAC: return "FLAC";
    case SF_FORMAT_CAF: return "CAF";
    case SF_FORMAT_AU: return "AU";
    case SF_FORMAT_OGG: return "Ogg";
    case SF_FORMAT_MPEG: return "MPEG";
    default: return "audio";
    }
}

bool is_riff_family(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 || major == SF_FORMAT_W64;
}

// Sample width of an integer PCM subformat, 0 for anything else.
unsigned integer_bits(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ALAC_16: return 16;
    case SF_FORMAT_ALAC_20: return 20;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_ALAC_24: return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32: return 32;
    default: return 0;
    }
}

std::string subformat_name(int format) {
    SF_FORMAT_INFO f{};
    f.format = format & SF_FORMAT_SUBMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &f, sizeof f) == 0 && f.name) return f.name;
    return "unknown coding";
}

// Reads size bytes at offset of fd; false when the file ends first.
bool read_at(int fd, std::uint64_t offset, void *buffer, std::size_t size) {
    return os::read_at(fd, buffer, size, offset) == static_cast<std::int64_t>(size);
}

// Finds chunk `id` of a RIFF, RF64 or W64 WAVE file open as fd, searching
// as far as the file goes (each step moves forward, so the search ends
// within the file's size); at: where its body starts, body: its length.
bool find_wave_chunk(int fd, const char *id, std::uint64_t &at, std::uint64_t &body) {
    os::FileStatus st;
    std::uint8_t head[24];
    if (!os::status_of(fd, st) || !read_at(fd, 0, head, 12)) return false;
    const auto file_size = st.size;
    const bool riff = std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0;
    const bool w64 = std::memcmp(head, "riff", 4) == 0;
    if (!(riff && std::memcmp(head + 8, "WAVE", 4) == 0) && !w64) return false;
    std::uint64_t pos = riff ? 12 : 40;  // W64: GUID and size of riff, then the wave GUID
    const std::size_t head_size = riff ? 8 : 24;
    // Chunk heads are read in pieces of the file, not one read each.
    std::vector<std::uint8_t> piece(1u << 16);
    std::uint64_t piece_at = 0, piece_size = 0;
    while (pos + head_size <= file_size) {
        if (pos < piece_at || pos + head_size > piece_at + piece_size) {
            const std::int64_t got = os::read_at(fd, piece.data(), piece.size(), pos);
            if (got < static_cast<std::int64_t>(head_size)) return false;
            piece_at = pos;
            piece_size = static_cast<std::uint64_t>(got);
        }
        std::memcpy(head, piece.data() + (pos - piece_at), head_size);
        const std::uint64_t size =
            riff ? load_le32(head + 4) : (std::uint64_t{load_le32(head + 20)} << 32 | load_le32(head + 16));
        // A W64 size counts the chunk's head: one smaller than that is broken.
        if (!riff && size < head_size) return false;
        body = riff ? size : size - 24;
        at = pos + head_size;
        if (std::memcmp(head, id, 4) == 0) return true;
        const std::uint64_t step = riff ? head_size + body + (body & 1) : ((size + 7) & ~std::uint64_t{7});
        if (step > file_size - pos) return false;
        pos += step;
    }
    return false;
}

const char *const tta_not_audio = "is a TTA stream, not PCM audio (pelk decode turns it into WAV)";

// Why libsndfile could not read the file open as fd (read in place), of
// which head_bytes were read: empty, a TTA stream (as the library finds
// it), or else library_message.
std::string unreadable_text(int fd, std::size_t head_bytes, const std::string &library_message) {
    if (head_bytes == 0) return "is empty";
    os::FileStatus st;
    if (os::status_of(fd, st)) {
        DescriptorReader source{fd, st.size};
        const tta_io io = source.io();
        if (tta_probe(&io, &source) == TTA_OK) return tta_not_audio;
    }
    return "cannot be read as audio: " + library_message;
}

}  // namespace

std::string audio_open_failure(const std::string &path, const std::string &library_message, const os::FileStatus *known) {
    const std::string unreadable = "cannot be read as audio: " + sndfile_text(library_message);
    os::FileStatus st;
    if (known)
        st = *known;
    else if (path == "-" || !os::status_of(path, st))
        return path == "-" ? unreadable : "cannot open: " + system_error_text(errno);
    if (st.kind == os::Kind::folder) return "is a folder, not a file";
    // A pipe or device is not read again: what was read is gone.
    if (!st.regular()) return unreadable;
    if (st.size == 0) return "is empty";
    if (path == "-") return unreadable;
    const tta_status probe = tta_probe_path(path.c_str());
    if (probe == TTA_E_OPEN) return "cannot open: " + system_error_text(errno);
    if (probe == TTA_OK) return tta_not_audio;
    return unreadable;
}

unsigned wav_valid_bits(int fd, std::uint32_t *channel_mask) {
    std::uint64_t at = 0, body = 0;
    std::uint8_t fmt[40];
    if (find_wave_chunk(fd, "fmt ", at, body) && body >= 40 && read_at(fd, at, fmt, 40) && load_le16(fmt) == 0xFFFE) {
        if (channel_mask) *channel_mask = load_le32(fmt + 20);
        return load_le16(fmt + 18);
    }
    return 0;
}

AudioInput::AudioInput(const std::string &path, const InputOptions &options)
    : name_(display_name(path)), file_(nullptr), info_(), description_(), stat_(), shift_(0) {
    in_ = std::make_unique<InputStream>(path);
    stat_ = in_->identity();
    // Tags are read from a named regular file only (see audio_input_tags).
    note_unread_tags_ = options.note_unread_tags && (path == "-" || !stat_.regular());
    if (options.raw) {
        pcm_ = std::make_unique<PcmReader>(*in_, options.raw_format);
        open_pcm();
        return;
    }
    std::uint8_t head[12] = {};
    const std::size_t got = in_->read(head, sizeof head);
#ifdef PELK_HAVE_SNDFILE
    const bool own_w64 = false;  // libsndfile reads W64
#else
    const bool own_w64 = got == sizeof head && is_w64_header(head);
#endif
    if (got == sizeof head && (is_pcm_header(head) || own_w64)) {
        ByteReader *source = in_.get();
        if (options.keep_chunks) {
            chunks_ = std::make_unique<ContainerChunks>();
            // The chunks after the audio and the tags must be known before
            // the stream's tag is written: a pipe is read from a copy, as a file.
            if (!in_->seekable()) {
                spool_ = std::make_unique<SpoolFile>(name_);
                spool_->append(head, sizeof head);
                spool_->append_rest(*in_);
                spooled_ = std::make_unique<InputStream>(spool_->descriptor(), name_);
                spooled_->skip(sizeof head);
                source = spooled_.get();
                note_unread_tags_ = false;
            }
        }
        pcm_ = std::make_unique<PcmReader>(*source, head, options.ignore_length, chunks_.get());
        keep_ = chunks_ && pcm_->keeps_chunks();
        channel_mask_ = pcm_->format().channel_mask;
        open_pcm();
        if (own_w64 && options.keep_chunks) keep_w64_chunks(spool_ ? spool_->descriptor() : in_->descriptor());
        return;
    }
    if (options.ignore_length) report_warning(name_, "--ignore-length applies to WAV, RF64 and AIFF only");
    if (is_wavpack_magic(head, got)) {
        open_wavpack(path, head, got, options.keep_chunks);
        return;
    }
    std::vector<std::uint8_t> start(head, head + got);
    // FLAC may follow an ID3v2 tag, which is read whole to see what follows.
    const bool id3v2 = got >= 10 && std::memcmp(head, "ID3", 3) == 0;
    if (id3v2) {
        const std::uint64_t size = (head[6] & 0x7Fu) << 21 | (head[7] & 0x7Fu) << 14 | (head[8] & 0x7Fu) << 7 |
                                   (head[9] & 0x7Fu);
        const std::uint64_t wanted = 10 + size + ((head[5] & 0x10) ? 10 : 0) + 4;
        std::uint8_t piece[1u << 16];
        while (start.size() < wanted) {
            const std::size_t n = in_->read(piece, static_cast<std::size_t>(
                                                       std::min<std::uint64_t>(sizeof piece, wanted - start.size())));
            if (n == 0) break;
            start.insert(start.end(), piece, piece + n);
        }
    }
    // Ogg FLAC tells itself in its first packet, after the page's segment table.
    if (!id3v2 && got >= 4 && std::memcmp(head, "OggS", 4) == 0) {
        std::uint8_t piece[ogg_flac_magic_size];
        const std::size_t n = in_->read(piece, ogg_flac_magic_size - start.size());
        start.insert(start.end(), piece, piece + n);
    }
    const std::size_t magic_at = id3v2 && start.size() >= 4 ? start.size() - 4 : 0;
    if (is_flac_magic(start.data() + magic_at, start.size() - magic_at))
        open_flac(std::move(start), id3v2, false);
    else if (is_ogg_flac_magic(start.data(), start.size()))
        open_flac(std::move(start), false, true);
    else
        open_libsndfile(start.data(), start.size(), options.keep_chunks);
}

void AudioInput::open_flac(std::vector<std::uint8_t> head, bool id3v2_in_front, bool ogg) {
    flac_ = std::make_unique<FlacReader>(*in_, std::move(head), ogg);
    info_ = flac_->info();
    description_ = std::string(ogg ? "Ogg FLAC, " : "FLAC, ") + std::to_string(info_.bits_per_sample) + "-bit PCM";
    if (id3v2_in_front) flac_->note_id3v2_in_front();
    // STREAMINFO's MD5 is over the samples at the stream's own width.
    if (flac_->metadata().md5_set) {
        std::memcpy(stated_md5_, flac_->metadata().md5.data(), 16);
        has_stated_md5_ = true;
    }
}

const FlacMetadata *AudioInput::flac_metadata() const { return flac_ ? &flac_->metadata() : nullptr; }

const std::vector<std::uint8_t> *AudioInput::trailing_tags() const { return wavpack_ ? &wavpack_->tail() : nullptr; }

const char *AudioInput::stated_md5_source() const {
    return wavpack_ ? "the MD5 the WavPack file holds (a damaged file)"
                    : "the MD5 its STREAMINFO block holds (a damaged FLAC file)";
}

namespace {

// A WAV file as WavPack kept it: its header and trailer around the sample
// bytes, which read as zeros (only the chunks are wanted of it).
class WrappedWav : public ByteReader {
public:
    WrappedWav(const std::vector<std::uint8_t> &header, std::uint64_t audio_bytes,
               const std::vector<std::uint8_t> &trailer)
        : header_(header), trailer_(trailer), audio_(audio_bytes),
          size_(header.size() + audio_bytes + trailer.size()) {}
    std::size_t read(void *buffer, std::size_t size) override {
        auto *out = static_cast<std::uint8_t *>(buffer);
        std::size_t done = 0;
        while (done < size && at_ < size_) {
            const std::uint64_t audio_end = header_.size() + audio_;
            std::size_t n;
            if (at_ < header_.size()) {
                n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, header_.size() - at_));
                std::memcpy(out + done, header_.data() + at_, n);
            } else if (at_ < audio_end) {
                n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, audio_end - at_));
                std::memset(out + done, 0, n);
            } else {
                n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, size_ - at_));
                std::memcpy(out + done, trailer_.data() + (at_ - audio_end), n);
            }
            done += n;
            at_ += n;
        }
        return done;
    }
    bool seek(std::uint64_t position) override {
        if (position > size_) return false;
        at_ = position;
        return true;
    }
    std::uint64_t position() const override { return at_; }
    std::uint64_t remaining() const override { return size_ - at_; }

private:
    const std::vector<std::uint8_t> &header_, &trailer_;
    std::uint64_t audio_, size_, at_ = 0;
};

}  // namespace

void AudioInput::open_wavpack(const std::string &path, const std::uint8_t *head, std::size_t head_bytes,
                              bool keep_chunks) {
    // libwavpack seeks (the tags and the WAV trailer are at the end): a
    // pipe is read from a copy, which has no correction file beside it.
    int fd = in_->descriptor();
    std::string correction;
    if (in_->seekable() && path != "-") {
        correction = path + "c";
    } else {
        spool_ = std::make_unique<SpoolFile>(name_);
        spool_->append(head, head_bytes);
        spool_->append_rest(*in_);
        fd = spool_->descriptor();
        note_unread_tags_ = false;
    }
    wavpack_ = std::make_unique<WavpackReader>(fd, correction);
    info_ = wavpack_->info();
    description_ = wavpack_->description();
    channel_mask_ = wavpack_->channel_mask();
    if (wavpack_->stated_md5()) {
        std::memcpy(stated_md5_, wavpack_->stated_md5(), 16);
        has_stated_md5_ = true;
    }
    if (keep_chunks) keep_wavpack_chunks();
}

// The WAV header and trailer WavPack kept are read by pelk's WAV reader as
// the file they came from, so that they are kept as a WAV input's chunks.
void AudioInput::keep_wavpack_chunks() {
    const std::vector<std::uint8_t> &header = wavpack_->wav_header();
    const std::vector<std::uint8_t> &trailer = wavpack_->wav_trailer();
    if (header.empty() && trailer.empty()) return;
    const std::uint64_t audio_bytes = std::uint64_t{info_.sample_count} * info_.channels *
                                      (info_.bits_per_sample > 16 ? 3u : 2u);
    const std::string what = "the " + std::to_string(header.size() + trailer.size()) +
                             " bytes of its original file's header and trailer that WavPack kept";
    auto chunks = std::make_unique<ContainerChunks>();
    std::string why;
    try {
        WrappedWav wav(header, audio_bytes, trailer);
        std::uint8_t form[12] = {};
        if (wav.read(form, sizeof form) != sizeof form || !is_pcm_header(form) || std::memcmp(form, "RIFF", 4) != 0)
            throw Failure("they are no RIFF WAV header");
        PcmReader reader(wav, form, false, chunks.get());
        reader.begin();
        const tta_format &got = reader.info();
        if (!reader.keeps_chunks() || !reader.note().empty() || !reader.warnings().empty() ||
            got.channels != info_.channels || got.bits_per_sample != info_.bits_per_sample ||
            got.sample_rate != info_.sample_rate || got.sample_count != info_.sample_count)
            throw Failure("they do not describe these samples exactly");
    } catch (const Failure &e) {
        why = e.what();
    }
    if (!why.empty()) {
        container_left_out_.push_back(what + " (" + why + ")");
        return;
    }
    chunks_ = std::move(chunks);
    keep_ = true;
}

void AudioInput::open_pcm() {
    if (pcm_->needs_whole_input() && !spooled_) {
        spool_ = std::make_unique<SpoolFile>(name_);
        spool_->append_rest(*in_);
        spooled_ = std::make_unique<InputStream>(spool_->descriptor(), name_);
        pcm_->set_source(*spooled_);
    }
    pcm_->begin();
    info_ = pcm_->info();
    description_ = pcm_->description();
    if (!pcm_->note().empty()) report_warning(name_, pcm_->note());
    report_layout_warnings();
    note_unread_tags(pcm_->tag_chunks_before(), "");
}

void AudioInput::report_layout_warnings() {
    const std::vector<std::string> &warnings = pcm_->warnings();
    for (; warnings_reported_ < warnings.size(); ++warnings_reported_)
        report_warning(name_, warnings[warnings_reported_]);
}

void AudioInput::note_unread_tags(const std::vector<std::string> &chunks, const char *where) {
    if (!note_unread_tags_ || chunks.empty()) return;
    // A screenful at most: the rest are counted.
    constexpr std::size_t named = 10;
    std::string list;
    for (std::size_t i = 0; i < chunks.size() && i < named; ++i) list += (i ? ", " : "") + chunks[i];
    if (chunks.size() > named) list += " and " + std::to_string(chunks.size() - named) + " more";
    report_warning(name_, std::string("holds tags (") + list + ")" + where +
                              " that are not read from a pipe or standard input; they are not kept "
                              "(name the file to keep them)");
}

void AudioInput::keep_w64_chunks(int fd, unsigned sample_bytes) {
    if (!sample_bytes) sample_bytes = pcm_->format().sample_bytes;
    auto chunks = std::make_unique<ContainerChunks>();
    const std::uint64_t audio_bytes = std::uint64_t{info_.sample_count} * sample_bytes * info_.channels;
    if (read_w64_chunks(fd, audio_bytes, *chunks)) {
        chunks_ = std::move(chunks);
        keep_ = true;
    } else {
        chunks_.reset();
        container_left_out_.push_back(chunks->left_out.empty() ? "its W64 chunks (they cannot be followed to its end)"
                                                               : chunks->left_out.front());
    }
}

void AudioInput::open_libsndfile(const std::uint8_t *head, std::size_t head_bytes, bool keep_chunks) {
    // libsndfile reads a file; a pipe is copied to one first, since most of
    // these formats are read with seeks and all must give their length.
    int fd = -1;
    if (in_->seekable()) {
        fd = os::duplicate(in_->descriptor());
    } else {
        spool_ = std::make_unique<SpoolFile>(name_);
        spool_->append(head, head_bytes);
        spool_->append_rest(*in_);
        fd = os::duplicate(spool_->descriptor());
    }
    if (fd < 0 || !os::seek_to(fd, 0)) {
        const int error = errno;
        if (fd >= 0) os::close_file(fd);
        throw Failure("cannot read: " + system_error_text(error));
    }
    SF_INFO sf{};
    // The descriptor is libsndfile's from here on, whatever happens: it
    // closes it when it fails to open (even when told not to) and in
    // sf_close. pelk never closes it too: a second close could hit the file
    // another thread has just opened under the same number.
    file_ = sf_open_fd(fd, SFM_READ, &sf, SF_TRUE);
    if (!file_) {
        const int source_fd = spool_ ? spool_->descriptor() : in_->descriptor();
        throw Failure(unreadable_text(source_fd, head_bytes, sndfile_text(sf_strerror(nullptr))));
    }

    const unsigned container = integer_bits(sf.format);
    description_ = std::string(major_name(sf.format)) + ", " +
                   (container ? std::to_string(container) + "-bit PCM" : subformat_name(sf.format));
    const auto refuse = [&](const std::string &why) {
        close_sound_file();
        throw Failure(why + "; not encoded");
    };

    const int sub = sf.format & SF_FORMAT_SUBMASK;
    if (sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE)
        refuse("has floating-point samples (" + description_ + "); TTA holds 16- to 24-bit integer PCM only");
    if (!container)
        refuse("is not plain PCM (" + description_ + "); TTA holds 16- to 24-bit integer PCM only");
    unsigned bits = container;
    if (is_riff_family(sf.format)) {
        const unsigned valid = wav_valid_bits(spool_ ? spool_->descriptor() : in_->descriptor(), &channel_mask_);
        if (valid && valid < container) {
            bits = valid < 16 ? 16 : valid;
            description_ += ", " + std::to_string(valid) + " valid bits";
        }
    }
    try {
        check_codec_fit(bits, sf.channels, sf.samplerate);
    } catch (const Failure &) {
        close_sound_file();
        throw;
    }
    if (sf.frames < 0 || sf.frames == SF_COUNT_MAX) refuse("does not declare its length (TTA needs it up front)");
    std::uint64_t at = 0, body = 0;
    if ((sf.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_W64) {
        // Without its data chunk's length a cut-short file cannot be told.
        if (!find_wave_chunk(spool_ ? spool_->descriptor() : in_->descriptor(), "data", at, body))
            refuse("has chunks that do not lead to its data chunk (a broken or cut-short W64 file)");
        // libsndfile quietly shortens a W64 file cut short to what it holds.
        const std::uint64_t declared = body / (std::uint64_t{container / 8} * static_cast<unsigned>(sf.channels));
        if (declared > static_cast<std::uint64_t>(sf.frames))
            refuse("ends after " + std::to_string(sf.frames) + " of the " + std::to_string(declared) +
                   " samples its header declares (truncated?)");
        // libsndfile reads on past the data chunk into the chunks after it:
        // the audio is what the data chunk holds.
        sf.frames = static_cast<sf_count_t>(declared);
    }
    if (sf.frames > 0xFFFFFFFFll)
        refuse("is too long for one TTA stream (more than 4294967295 samples per channel)");
    if (keep_chunks && (sf.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_W64) {
        // W64's chunks are read by pelk, around the samples libsndfile reads.
        info_.sample_count = static_cast<std::uint32_t>(sf.frames);
        info_.channels = static_cast<std::uint32_t>(sf.channels);
        keep_w64_chunks(spool_ ? spool_->descriptor() : in_->descriptor(), container / 8);
    }

    info_.channels = static_cast<std::uint32_t>(sf.channels);
    info_.bits_per_sample = bits;
    info_.sample_rate = static_cast<std::uint32_t>(sf.samplerate);
    info_.sample_count = static_cast<std::uint32_t>(sf.frames);
    sound_frames_left_ = info_.sample_count;
    shift_ = 32 - bits;
}

void AudioInput::close_sound_file() {
    if (file_) sf_close(file_);  // closes its descriptor
    file_ = nullptr;
}

AudioInput::~AudioInput() {
    close_sound_file();
    if (tag_file_) sf_close(tag_file_);
}

// libsndfile reads the copy of a pipe with pread: the reader's own offset
// on that file stays where it was.
struct AudioInput::CopyReader {
    int fd = -1;
    sf_count_t at = 0;
    static CopyReader &of(void *user) { return *static_cast<CopyReader *>(user); }
    static sf_count_t length(void *user) {
        os::FileStatus st;
        return os::status_of(of(user).fd, st) ? static_cast<sf_count_t>(st.size) : 0;
    }
    static sf_count_t seek(sf_count_t offset, int whence, void *user) {
        CopyReader &c = of(user);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? c.at : length(user);
        if (base + offset < 0) return -1;
        return c.at = base + offset;
    }
    static sf_count_t read(void *buffer, sf_count_t count, void *user) {
        CopyReader &c = of(user);
        const std::int64_t got = os::read_at(c.fd, buffer, static_cast<std::size_t>(count), static_cast<std::uint64_t>(c.at));
        if (got <= 0) return 0;
        c.at += got;
        return got;
    }
    static sf_count_t write(const void *, sf_count_t, void *) { return 0; }
    static sf_count_t tell(void *user) { return of(user).at; }
};

SNDFILE *AudioInput::tag_handle() {
    if (file_ || !pcm_ || !spooled_ || !chunks_) return file_;
    if (!tag_file_) {
        copy_reader_ = std::make_unique<CopyReader>();
        copy_reader_->fd = spool_->descriptor();
        SF_VIRTUAL_IO io{CopyReader::length, CopyReader::seek, CopyReader::read, CopyReader::write, CopyReader::tell};
        SF_INFO sf{};
        tag_file_ = sf_open_virtual(&io, SFM_READ, &sf, copy_reader_.get());
    }
    return tag_file_;
}

std::uint32_t AudioInput::read(std::uint8_t *packed, std::uint32_t sample_frames) {
    if (flac_) return flac_->read(packed, sample_frames);
    if (wavpack_) return wavpack_->read(packed, sample_frames);
    if (pcm_) {
        const std::uint32_t got = pcm_->read(packed, sample_frames);
        report_layout_warnings();
        // A stream's chunks after the audio are seen only once it is read.
        if (!noted_after_ && !pcm_->tag_chunks_after().empty()) {
            noted_after_ = true;
            note_unread_tags(pcm_->tag_chunks_after(), " after its audio");
        }
        return got;
    }
    sample_frames = std::min(sample_frames, sound_frames_left_);
    const std::size_t values = std::size_t{sample_frames} * info_.channels;
    if (samples_.size() < values) samples_.resize(values);
    std::uint32_t got = 0;
    while (got < sample_frames) {
        const sf_count_t n = sf_readf_int(file_, samples_.data() + std::size_t{got} * info_.channels,
                                          sample_frames - got);
        if (n <= 0) break;
        got += static_cast<std::uint32_t>(n);
    }
    sound_frames_left_ -= got;
    if (got < sample_frames && sf_error(file_) != SF_ERR_NO_ERROR)
        throw Failure("cannot read: " + sndfile_text(sf_strerror(file_)));

    const std::uint32_t padding = shift_ ? (1u << shift_) - 1 : 0;
    const std::size_t count = std::size_t{got} * info_.channels;
    const bool three = info_.bits_per_sample > 16;
    std::uint8_t *out = packed;
    std::uint32_t stray = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t v = samples_[i];
        stray |= static_cast<std::uint32_t>(v) & padding;
        const auto s = static_cast<std::uint32_t>(v >> shift_);
        out = store_packed_sample(out, s, three);
    }
    if (stray)
        throw Failure("has sample values beyond its declared " + std::to_string(info_.bits_per_sample) +
                      " valid bits; not encoded");
    return got;
}

}  // namespace pelk
