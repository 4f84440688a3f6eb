#include "sndfile_source.h"

#include <sndfile.h>
#include <tta/tta.h>

#include <algorithm>
#include <cerrno>

#include "descriptor_io.h"
#include "input_stream.h"
#include "le_bytes.h"
#include "os/files.h"
#include "pcm_reader.h"
#include "pipe_copy.h"
#include "report.h"
#include "sndfile_text.h"
#include "wave_chunk.h"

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

std::string audio_open_failure(const std::string &path, const std::string &library_message,
                               const os::FileStatus *known) {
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

SndfileSource::SndfileSource(InputStream &in, const std::string &name, const std::uint8_t *head, std::size_t head_bytes,
                             bool keep_chunks) {
    // libsndfile reads a file; a pipe is copied to one first, since most of
    // these formats are read with seeks and all must give their length.
    int fd = -1;
    if (in.seekable()) {
        fd = os::duplicate(in.descriptor());
    } else {
        copy_ = std::make_unique<PipeCopy>(name, in, head, head_bytes);
        fd = os::duplicate(copy_->descriptor());
    }
    // What libsndfile reads, for pelk's own look at the file.
    const int source_fd = copy_ ? copy_->descriptor() : in.descriptor();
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
    if (!file_) throw Failure(unreadable_text(source_fd, head_bytes, sndfile_text(sf_strerror(nullptr))));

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
    if (!container) refuse("is not plain PCM (" + description_ + "); TTA holds 16- to 24-bit integer PCM only");
    unsigned bits = container;
    if (is_riff_family(sf.format)) {
        const unsigned valid = wav_valid_bits(source_fd, &channel_mask_);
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
        if (!find_wave_chunk(source_fd, "data", at, body))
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
    if (sf.frames > 0xFFFFFFFFll) refuse("is too long for one TTA stream (more than 4294967295 samples per channel)");
    if (keep_chunks && (sf.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_W64) {
        // W64's chunks are read by pelk, around the samples libsndfile reads.
        keep_w64_chunks(source_fd,
                        static_cast<std::uint64_t>(sf.frames) * (container / 8) * static_cast<unsigned>(sf.channels));
    }

    info_.channels = static_cast<std::uint32_t>(sf.channels);
    info_.bits_per_sample = bits;
    info_.sample_rate = static_cast<std::uint32_t>(sf.samplerate);
    info_.sample_count = static_cast<std::uint32_t>(sf.frames);
    sound_frames_left_ = info_.sample_count;
    shift_ = 32 - bits;
}

void SndfileSource::close_sound_file() {
    if (file_) sf_close(file_);  // closes its descriptor
    file_ = nullptr;
}

SndfileSource::~SndfileSource() { close_sound_file(); }

std::uint32_t SndfileSource::read(std::uint8_t *packed, std::uint32_t sample_frames) {
    sample_frames = std::min(sample_frames, sound_frames_left_);
    const std::size_t values = std::size_t{sample_frames} * info_.channels;
    if (samples_.size() < values) samples_.resize(values);
    std::uint32_t got = 0;
    while (got < sample_frames) {
        const sf_count_t n =
            sf_readf_int(file_, samples_.data() + std::size_t{got} * info_.channels, sample_frames - got);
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
