// The decoding loop shared by decode, test, compare and encode --verify, on
// the library's reader: it checks every frame before delivering it, silences
// a damaged one whole and reports it; its threads decode ahead. Without a
// usable seek table nothing after a damaged frame can be found; an input
// that ends early ends the decoding there unless missing frames are padded.
#ifndef PELK_DECODE_CORE_H
#define PELK_DECODE_CORE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input_stream.h"
#include "progress.h"
#include "stored_tags.h"
#include "stream_reader.h"

namespace pelk {

enum class FrameStatus {
    intact,
    damaged,      // CRC mismatch, or coded data that do not fit the frame
    missing,      // the input ends before this frame ends
    unreachable,  // after a damaged frame, with no usable seek table to find it
};

// Receives the decoded frames in order (zeros for frames not intact); a
// frame of more than a few megabytes of PCM comes in pieces.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void frame(std::uint32_t number, std::uint8_t *pcm, std::uint32_t sample_frames, FrameStatus status) = 0;
};

struct DecodeOutcome {
    std::vector<std::uint32_t> damaged;  // frame numbers
    std::uint32_t missing_from = 0;      // first frame cut off by the end of the input
    std::uint32_t missing_count = 0;
    std::uint32_t unreachable_from = 0;  // first frame lost after a damaged one
    std::uint32_t unreachable_count = 0;
    bool intact() const { return damaged.empty() && !missing_count && !unreachable_count; }
};

// Decodes the samples [start_sample, end_sample) (end_sample past the end:
// to the end) block by block and hands them to a sink frame by frame.
// password "" for none; with pad_missing, frames the input lacks come as
// silence. Throws Failure when the input cannot be read.
class StreamDecoder {
public:
    StreamDecoder(StreamReader &stream, const std::string &password, std::uint64_t start_sample,
                  std::uint64_t end_sample = ~std::uint64_t{0}, bool pad_missing = false);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder &) = delete;
    StreamDecoder &operator=(const StreamDecoder &) = delete;

    // The next block; the samples delivered (up to the sample after the
    // block), 0 at the end.
    std::uint64_t next(FrameSink &sink);
    // Checks the frames from the start to the end without handing out
    // samples and without a password (the CRCs cover the coded bytes).
    DecodeOutcome check(Progress *progress);
    // Samples read so far, counted from 0 (those before the start included).
    std::uint64_t position() const { return at_; }
    // What was lost among the frames delivered so far.
    DecodeOutcome outcome() const;

    struct Damage;

private:
    std::uint64_t next_block(FrameSink &sink);

    StreamReader &stream_;
    std::unique_ptr<Damage> damage_;
    std::uint64_t start_, end_, at_ = 0, block_ = 0, piece_limit_ = 0;
    std::vector<std::uint8_t> pcm_;
    bool ended_ = false;
};

// The whole range through one StreamDecoder.
DecodeOutcome decode_frames(StreamReader &stream, const std::string &password, std::uint64_t start_sample,
                            FrameSink &sink, Progress *progress, std::uint64_t end_sample = ~std::uint64_t{0},
                            bool pad_missing = false);

// Every frame checked through one StreamDecoder, keyed streams without their password.
DecodeOutcome check_frames(StreamReader &stream, Progress *progress);

// The audio's MD5 stored with a stream, checked against what its reader
// decodes: on when the stream has one, checking is wanted and the whole
// stream is read from its start. Where the tags were not read before the
// frames (standard input: tags_later), the digest is computed whenever
// checking is wanted and the stored one is looked for in the tags the
// reader reads once the frames are read.
class Md5Check {
public:
    Md5Check(StreamReader &stream, const AudioMd5 &stored, bool wanted, bool tags_later = false);
    // Whether the digest is computed.
    bool on() const { return on_; }
    // Whether the stream is known to store a digest (with tags_later, only
    // once matches() has looked), and whether it is known either way.
    bool stored() const { return stored_.present; }
    bool known() const { return !later_; }
    // After the reading: whether the decoded audio matches; a mismatch is
    // reported as such, and so are tags after the frames that cannot be
    // read. Call only when the frames were intact (damage the CRCs caught is
    // reported as damage).
    bool matches(const std::string &file);
    // Whether a stored digest was set against the decoded audio.
    bool checked() const { return checked_; }

private:
    void find_stored(const std::string &file);

    StreamReader &stream_;
    AudioMd5 stored_;
    bool on_ = false;
    bool later_ = false;
    bool checked_ = false;
};

// The password to decode a stream with: demanded for a protected stream
// (Failure), dropped with a warning for one that is not (it would only
// spoil the audio).
std::string password_for(const tta_stream_info &stream, const std::string &password, const std::string &name);

// Reports the outcome on standard error; silenced says the damaged frames
// were replaced by silence in an output, padded that missing ones were too
// (else they are not in it). Returns whether all was intact.
bool report_outcome(const std::string &file, const StreamReader &stream, const DecodeOutcome &outcome,
                    bool silenced, bool padded);

}  // namespace pelk

#endif  // PELK_DECODE_CORE_H
