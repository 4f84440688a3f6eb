// pelk compare: whether two audio files hold the same samples (after a
// round trip, say), whatever their container and header layout. Either may
// be a TTA stream, decoded on the way.
#include <sndfile.h>
#include <tta/tta.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "audio_input.h"
#include "audio_output.h"
#include "commands.h"
#include "decode_core.h"
#include "os/files.h"
#include "report.h"
#include "sndfile_source.h"
#include "stored_tags.h"
#include "stream_reader.h"
#include "wave_chunk.h"
#include "wavpack_reader.h"

namespace pelk {
namespace {

// Interleaved 32-bit samples with the sample at the top (libsndfile's way),
// read in order.
class SampleSource {
public:
    virtual ~SampleSource() = default;
    virtual std::size_t read(int *samples, std::size_t sample_frames) = 0;
    // After the last read: whether every sample was read intact (a stream's
    // damaged frames are compared as silence); reports what was not.
    virtual bool intact(const std::string &) { return true; }
    int channels = 0;
    int rate = 0;
    int bits = 32;  // of a sample (a float file's: 32, as libsndfile scales it)
    std::uint64_t frames = 0;
};

class SoundFileSource : public SampleSource {
public:
    explicit SoundFileSource(const std::string &path) {
        os::FileStatus in;
        const bool known = path == "-" && os::status_of(os::standard_input, in);
        SF_INFO info{};
        file_ = sf_open(path.c_str(), SFM_READ, &info);
        if (!file_) throw Failure(audio_open_failure(path, sf_strerror(nullptr), known ? &in : nullptr));
        channels = info.channels;
        rate = info.samplerate;
        frames = static_cast<std::uint64_t>(info.frames);
        switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: bits = 8; break;
        case SF_FORMAT_PCM_16: bits = 16; break;
        case SF_FORMAT_PCM_24: bits = 24; break;
        default: bits = 32;
        }
        // A WAV file's valid bits, where it states fewer than its container's.
        const int major = info.format & SF_FORMAT_TYPEMASK;
        if (path != "-" && (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64)) {
            const int fd = os::open_for_reading(path);
            if (fd >= 0) {
                const unsigned valid = wav_valid_bits(fd);
                if (valid >= 8 && int(valid) < bits) bits = int(valid);
                os::close_file(fd);
            }
        }
    }
    ~SoundFileSource() override { sf_close(file_); }
    std::size_t read(int *samples, std::size_t sample_frames) override {
        const sf_count_t n = sf_readf_int(file_, samples, static_cast<sf_count_t>(sample_frames));
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

private:
    SNDFILE *file_ = nullptr;
};

// An input read as encode reads it: a pipe (or another input that is not a
// regular file) read once, WAV, RF64 and AIFF by pelk's own reader, the
// other formats libsndfile reads from a copy; and WavPack files, which
// libsndfile does not read. Samples come packed as the codec takes them.
class PipeSource : public SampleSource {
public:
    PipeSource(const std::string &path, bool pipe) try : audio_(path) {
        const tta_format &info = audio_.info();
        channels = static_cast<int>(info.channels);
        rate = static_cast<int>(info.sample_rate);
        frames = info.sample_count;
        sample_bytes_ = info.bits_per_sample > 16 ? 3 : 2;
        shift_ = 32 - info.bits_per_sample;
        bits = static_cast<int>(info.bits_per_sample);
    } catch (const Failure &e) {
        throw for_compare(e, pipe);
    }
    std::size_t read(int *samples, std::size_t sample_frames) override {
        const std::size_t values_per_frame = std::size_t(channels) * sample_bytes_;
        const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(sample_frames, 1u << 16));
        packed_.resize(std::size_t{want} * values_per_frame);
        std::uint32_t got = 0;
        try {
            got = audio_.read(packed_.data(), want);
        } catch (const Failure &e) {
            throw for_compare(e, false);
        }
        const std::uint8_t *p = packed_.data();
        for (std::size_t i = 0; i < std::size_t{got} * std::size_t(channels); ++i, p += sample_bytes_) {
            std::uint32_t u = p[0] | std::uint32_t{p[1]} << 8;
            if (sample_bytes_ > 2) u |= std::uint32_t{p[2]} << 16;
            samples[i] = static_cast<int>(u << shift_);  // the sample at the top, as libsndfile gives it
        }
        return got;
    }

private:
    // The reader speaks for encode ("...; not encoded (--ignore-length ...)").
    static Failure for_compare(const Failure &e, bool pipe) {
        std::string why = e.what();
        const std::size_t encode_part = why.find("; not encoded");
        if (encode_part != std::string::npos) why.erase(encode_part);
        if (!pipe) return Failure(why);
        return Failure(why + " (pelk compare reads a pipe as encode does; name the file to compare it as it is)");
    }

    AudioInput audio_;
    unsigned sample_bytes_ = 2;
    unsigned shift_ = 16;
    std::vector<std::uint8_t> packed_;
};

// A TTA stream decoded block by block as the comparison asks for samples;
// frames the input lacks are compared as silence.
class StreamSource : public SampleSource, private FrameSink {
public:
    StreamSource(const std::string &path, bool check_md5)
        : in_(path), tta_(in_), stream_(tta_.info()),
          md5_(tta_, check_md5 ? stored_audio_md5(path) : AudioMd5(), check_md5, check_md5 && path == "-") {
        if (stream_.keyed)
            throw Failure("is password-protected; pelk compare has no password to decode it with");
        channels = static_cast<int>(stream_.format.channels);
        bits = static_cast<int>(stream_.format.bits_per_sample);
        rate = static_cast<int>(stream_.format.sample_rate);
        frames = stream_.format.sample_count;
        decoder_ = std::make_unique<StreamDecoder>(tta_, "", 0, ~std::uint64_t{0}, true);
    }

    std::size_t read(int *samples, std::size_t sample_frames) override {
        if (taken_ == ready_.size()) {
            ready_.clear();
            taken_ = 0;
            if (!decoder_->next(*this)) {
                completed_ = true;
                return 0;
            }
        }
        const std::size_t left = (ready_.size() - taken_) / std::size_t(channels);
        const std::size_t n = std::min(left, sample_frames);
        std::memcpy(samples, ready_.data() + taken_, n * std::size_t(channels) * sizeof(int));
        taken_ += n * std::size_t(channels);
        return n;
    }

    bool intact(const std::string &name) override {
        if (completed_) return report_outcome(name, tta_, decoder_->outcome(), false, true) && md5_.matches(name);
        if (lost_ == FrameStatus::missing)
            report_error(name, "the file is truncated: its missing frames were compared as silence");
        else if (lost_ != FrameStatus::intact)
            report_error(name, "damaged frames were compared as silence; 'pelk test' names them");
        return lost_ == FrameStatus::intact;
    }

private:
    void frame(std::uint32_t, std::uint8_t *pcm, std::uint32_t sample_frames, FrameStatus status) override {
        const std::uint32_t bytes = stream_.sample_bytes;
        const unsigned shift = 32 - stream_.format.bits_per_sample;
        const std::size_t from = ready_.size();
        ready_.resize(from + std::size_t{sample_frames} * stream_.format.channels);
        for (std::size_t i = from; i < ready_.size(); ++i, pcm += bytes) {
            std::uint32_t u = pcm[0];
            if (bytes > 1) u |= std::uint32_t{pcm[1]} << 8;
            if (bytes > 2) u |= std::uint32_t{pcm[2]} << 16;
            ready_[i] = static_cast<int>(u << shift);  // the sign bits above the sample shift out
        }
        if (status != FrameStatus::intact && lost_ == FrameStatus::intact) lost_ = status;
    }

    InputStream in_;
    StreamReader tta_;
    tta_stream_info stream_;
    Md5Check md5_;
    std::unique_ptr<StreamDecoder> decoder_;
    std::vector<int> ready_;
    std::size_t taken_ = 0;
    bool completed_ = false;  // every sample was read
    FrameStatus lost_ = FrameStatus::intact;
};

// A file read in place from an offset, for the library's reader.
struct FileWindow {
    int fd;
    std::int64_t start;
    std::uint64_t at = 0;
    static std::int64_t read(void *user, void *buffer, std::size_t size) {
        auto *w = static_cast<FileWindow *>(user);
        const std::int64_t got = os::read_at(w->fd, buffer, size, static_cast<std::uint64_t>(w->start) + w->at);
        if (got > 0) w->at += static_cast<std::uint64_t>(got);
        return got;
    }
    static int seek(void *user, std::uint64_t offset) {
        static_cast<FileWindow *>(user)->at = offset;
        return 0;
    }
};

// Whether the input starts as a TTA stream (after an ID3v2 tag, if any), as
// the library finds it: one it opens, or one with a TTA header it refuses.
// Standard input is looked at only when it is a file, read in place.
bool is_stream(const std::string &path) {
    int fd = os::standard_input;
    if (path != "-") {
        fd = os::open_for_reading(path);
        if (fd < 0) return false;
    }
    os::FileStatus st;
    bool stream = false;
    const std::int64_t start = os::status_of(fd, st) && st.regular() ? os::position_of(fd) : -1;
    if (start >= 0) {
        FileWindow window{fd, start};
        tta_io io{};
        io.read = &FileWindow::read;
        io.seek = &FileWindow::seek;
        tta_status status = TTA_OK;
        try {
            const tta::reader reader(io, &window);
        } catch (const tta::error &e) {
            status = e.status();
        }
        stream = status != TTA_E_NOT_TTA && status != TTA_E_TRUNCATED_HEADER && status != TTA_E_BAD_TAG &&
                 status != TTA_E_READ && status != TTA_E_SEEK;
    }
    if (path != "-") os::close_file(fd);
    return stream;
}

// Whether the file at path begins a WavPack block.
bool starts_wavpack(const std::string &path) {
    const int fd = os::open_for_reading(path);
    if (fd < 0) return false;
    std::uint8_t head[4] = {};
    const bool wavpack = os::read_at(fd, head, sizeof head, 0) == sizeof head && is_wavpack_magic(head, sizeof head);
    os::close_file(fd);
    return wavpack;
}

std::unique_ptr<SampleSource> open_source(const std::string &path, bool check_md5) {
    if (is_stream(path)) return std::make_unique<StreamSource>(path, check_md5);
    os::FileStatus st;
    const bool got = path == "-" ? os::status_of(os::standard_input, st) : os::status_of(path, st);
    // What is read once goes through the reader encode uses, which copies
    // what it must seek in.
    // A build without libsndfile reads every other input that way too.
#ifdef PELK_HAVE_SNDFILE
    if (got && st.kind == os::Kind::pipe) return std::make_unique<PipeSource>(path, true);
    if (got && st.kind == os::Kind::regular && starts_wavpack(path)) return std::make_unique<PipeSource>(path, false);
    return std::make_unique<SoundFileSource>(path);
#else
    if (got && st.kind == os::Kind::regular && starts_wavpack(path)) return std::make_unique<PipeSource>(path, false);
    return std::make_unique<PipeSource>(path, got && st.kind == os::Kind::pipe);
#endif
}

}  // namespace

int run_compare(const CompareOptions &options) {
    const std::string a_name = display_name(options.first), b_name = display_name(options.second);
    std::string current = a_name;
    try {
        std::unique_ptr<SampleSource> a = open_source(options.first, !options.no_md5_check);
        current = b_name;
        std::unique_ptr<SampleSource> b = open_source(options.second, !options.no_md5_check);
        current = "";
        const auto differ = [&](const std::string &what) {
            report_verdict(a_name + " and " + b_name + " differ: " + what);
            return 1;
        };
        // Channels that differ leave no sample to set against another.
        if (a->channels != b->channels)
            return differ(std::to_string(a->channels) + " against " + std::to_string(b->channels) + " channels");
        // Otherwise every sample is set against its fellow, the narrower
        // width's scaled to the wider (as libsndfile gives them, the value at
        // the top of 32 bits), over the length both have.
        const int width = std::max(a->bits, b->bits);
        const bool widths_differ = a->bits != b->bits;
        std::string before;  // what differs besides the samples
        if (a->rate != b->rate) before += std::to_string(a->rate) + " Hz against " + std::to_string(b->rate) + " Hz; ";
        if (widths_differ)
            before += std::to_string(a->bits) + " against " + std::to_string(b->bits) + " bits per sample; ";
        if (a->frames != b->frames)
            before += std::to_string(a->frames) + " against " + std::to_string(b->frames) + " samples per channel; ";
        const int channels = a->channels;
        const std::size_t block = 65536;
        std::vector<int> x(block * std::size_t(channels)), y(x.size());
        std::uint64_t done = 0;
        int status = 0;
        for (;;) {
            // Either side may give fewer than asked (a stream a frame at a time).
            current = a_name;
            const std::size_t n = a->read(x.data(), block);
            current = b_name;
            std::size_t m = 0;
            while (m < n) {
                const std::size_t got = b->read(y.data() + m * std::size_t(channels), n - m);
                if (!got) break;
                m += got;
            }
            const std::size_t count = std::min(n, m) * std::size_t(channels);
            if (std::memcmp(x.data(), y.data(), count * sizeof(int)) != 0) {
                std::size_t i = 0;
                while (x[i] == y[i]) ++i;
                const std::uint64_t frame = done + i / std::size_t(channels);
                const auto value = [width](int v) { return std::to_string(v >> (32 - width)); };
                std::string what = before + "first at sample " + std::to_string(frame) + " (" +
                                   format_time(double(frame) / a->rate) + "), channel " +
                                   std::to_string(i % std::size_t(channels)) + ": " + value(x[i]) + " against " +
                                   value(y[i]);
                if (widths_differ) what += " (at " + std::to_string(width) + " bits)";
                status = differ(what);
                break;
            }
            done += std::min(n, m);
            // One ended: the other may still hold more.
            const bool a_longer = m < n;
            const bool b_longer = n == 0 && b->read(y.data(), 1) != 0;
            if (a_longer || b_longer) {
                // The lengths are in before when the headers told them.
                const std::string longer = a->frames != b->frames ? "" : (a_longer ? a_name : b_name) + " is longer; ";
                status = differ(before + longer + "the first " + counted(done, "sample") + " are the same");
                break;
            }
            if (n == 0) break;
        }
        if (!status && !before.empty())
            status = differ(before + "the samples are the same at " + std::to_string(width) + " bits");
        const bool a_intact = a->intact(a_name);
        const bool b_intact = b->intact(b_name);
        if (status) return status;
        if (!a_intact || !b_intact) return 1;
        report_note(a_name + " and " + b_name + ": the same " + counted(done, "sample") + " in each of " +
                    counted(channels, "channel"));
        return 0;
    } catch (const Failure &e) {
        report_error(current, e.what());
        return 1;
    }
}

}  // namespace pelk
