/*
 * Presents a WavPack input as an AudioSource by wrapping a WavpackReader over a seekable
 * descriptor. The constructor picks that descriptor, the input's own or that of a copy, and then
 * takes over the format, description, channel mask and MD5; later reads go straight to the reader.
 * When chunks are to be kept, the stored header and trailer are laid around imaginary sample bytes
 * and parsed by the ordinary WAV reader. They are kept only if that parse agrees exactly with the
 * decoded format, and are otherwise listed as left out while the audio remains usable.
 */
#include "wavpack_source.h"

#include <algorithm>
#include <cstring>

#include "input_stream.h"
#include "pcm_reader.h"
#include "pipe_copy.h"
#include "report.h"
#include "wavpack_reader.h"

namespace pelk {

namespace {

// A WAV file as WavPack kept it: its header and trailer around the sample
// bytes, which read as zeros (only the chunks are wanted of it).
class WrappedWav : public ByteReader {
public:
    // Both vectors are held by reference and must outlive this object.
    WrappedWav(const std::vector<std::uint8_t> &header, std::uint64_t audio_bytes,
               const std::vector<std::uint8_t> &trailer)
        : header_(header),
          trailer_(trailer),
          audio_(audio_bytes),
          size_(header.size() + audio_bytes + trailer.size()) {}
    std::size_t read(void *buffer, std::size_t size) override {
        auto *out = static_cast<std::uint8_t *>(buffer);
        std::size_t done = 0;
        // Each pass copies from one region only. With a header of 44 bytes, 8 of audio and a
        // trailer of 26, a read of 60 from the start takes 44, then 8 zeros, then 8 of the
        // trailer.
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
        // The end itself is a valid position. Refusing anything past it keeps at_ within size_, so
        // remaining() cannot wrap below zero.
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

WavpackSource::WavpackSource(InputStream &in, const std::string &path, const std::string &name,
                             const std::uint8_t *head, std::size_t head_bytes, bool keep_chunks) {
    // libwavpack seeks (the tags and the WAV trailer are at the end): a
    // pipe is read from a copy, which has no correction file beside it.
    int fd = in.descriptor();
    std::string correction;
    // Standard input is copied even when it is a seekable file, as "-" gives no name to derive a
    // correction path from; "a.wv" gives "a.wvc".
    if (in.seekable() && path != "-") {
        correction = path + "c";
    } else {
        // The bytes already taken from the input are passed along as head. copy_ is declared
        // before wavpack_, so the reader is destroyed before the copy whose descriptor it uses.
        copy_ = std::make_unique<PipeCopy>(name, in, head, head_bytes);
        fd = copy_->descriptor();
    }
    wavpack_ = std::make_unique<WavpackReader>(fd, correction);
    info_ = wavpack_->info();
    description_ = wavpack_->description();
    channel_mask_ = wavpack_->channel_mask();
    if (wavpack_->stated_md5()) state_md5(wavpack_->stated_md5(), "the MD5 the WavPack file holds (a damaged file)");
    // Comes last because the check compares the chunks with info_.
    if (keep_chunks) keep_wavpack_chunks();
}

WavpackSource::~WavpackSource() = default;

std::uint32_t WavpackSource::read(std::uint8_t *packed, std::uint32_t sample_frames) {
    return wavpack_->read(packed, sample_frames);
}

// The pointer is never null, though the vector may be empty, and it is valid only as long as this
// source.
const std::vector<std::uint8_t> *WavpackSource::trailing_tags() const { return &wavpack_->tail(); }

// The WAV header and trailer WavPack kept are read by pelk's WAV reader as
// the file they came from, so that they are kept as a WAV input's chunks.
void WavpackSource::keep_wavpack_chunks() {
    const std::vector<std::uint8_t> &header = wavpack_->wav_header();
    const std::vector<std::uint8_t> &trailer = wavpack_->wav_trailer();
    if (header.empty() && trailer.empty()) return;
    // Widened to 64 bits before multiplying, as long streams pass 4 GiB. 44100 stereo samples of
    // 16 bits give 176400 bytes.
    const std::uint64_t audio_bytes =
        std::uint64_t{info_.sample_count} * info_.channels * (info_.bits_per_sample > 16 ? 3u : 2u);
    const std::string what = "the " + std::to_string(header.size() + trailer.size()) +
                             " bytes of its original file's header and trailer that WavPack kept";
    auto chunks = std::make_unique<ContainerChunks>();
    std::string why;
    try {
        WrappedWav wav(header, audio_bytes, trailer);
        std::uint8_t form[12] = {};
        // These 12 bytes are consumed here and handed to PcmReader as form, so it goes on from the
        // first chunk. With an empty header they are not "RIFF", and the trailer alone is refused.
        if (wav.read(form, sizeof form) != sizeof form || !is_pcm_header(form) || std::memcmp(form, "RIFF", 4) != 0)
            throw Failure("they are no RIFF WAV header");
        PcmReader reader(wav, form, false, chunks.get());
        reader.begin();
        const tta_format &got = reader.info();
        // Even a note or warning from the WAV reader rejects the chunks, as does a difference in
        // any of the four format fields.
        if (!reader.keeps_chunks() || !reader.note().empty() || !reader.warnings().empty() ||
            got.channels != info_.channels || got.bits_per_sample != info_.bits_per_sample ||
            got.sample_rate != info_.sample_rate || got.sample_count != info_.sample_count)
            throw Failure("they do not describe these samples exactly");
    } catch (const Failure &e) {
        why = e.what();
    }
    if (!why.empty()) {
        // Chunks that cannot be kept do not fail the input; only a Failure is handled this way,
        // and other exceptions pass through.
        container_left_out_.push_back(what + " (" + why + ")");
        return;
    }
    // Handed over only after every check, so a rejected set leaves chunks_ and keep_ untouched.
    chunks_ = std::move(chunks);
    keep_ = true;
}

}  // namespace pelk
