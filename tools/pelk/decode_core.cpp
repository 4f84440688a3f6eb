#include "decode_core.h"

#include <tta/tta.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "report.h"
#include "stored_tags.h"
#include "threads.h"

namespace pelk {
namespace {

std::string frame_place(const StreamReader &stream, std::uint32_t frame) {
    return "frame " + std::to_string(frame) + " at " + format_time(stream.frame_time(frame));
}

// How the reader's kinds of damage read in pelk's outcome: with a usable
// table an unreadable frame is damaged like one that fails its CRC; without
// one it is a frame that could not be found after a damaged one.
FrameStatus status_of(tta_damage_kind kind, bool table_usable) {
    if (kind == TTA_DAMAGE_TRUNCATED) return FrameStatus::missing;
    if (kind == TTA_DAMAGE_UNREADABLE && !table_usable) return FrameStatus::unreachable;
    return FrameStatus::damaged;
}

}  // namespace

// The reader's damage reports, by frame.
struct StreamDecoder::Damage {
    std::map<std::uint32_t, tta_damage_kind> kinds;
    static void record(void *user, const tta_damage *d) { static_cast<Damage *>(user)->kinds[d->frame] = d->kind; }
};

StreamDecoder::StreamDecoder(StreamReader &stream, const std::string &password, std::uint64_t start_sample,
                             std::uint64_t end_sample, bool pad_missing)
    : stream_(stream), damage_(std::make_unique<Damage>()), start_(start_sample) {
    const tta_stream_info &info = stream.info();
    tta_reader *reader = stream.reader().get();
    tta_reader_set_damage_callback(reader, &Damage::record, damage_.get());
    tta_reader_set_pad_missing(reader, pad_missing ? 1 : 0);
    if (const tta_status status = tta_reader_set_threads(reader, worker_threads())) stream.fail(status);
    if (!password.empty()) tta_reader_set_password(reader, password.data(), password.size());

    end_ = std::min<std::uint64_t>(end_sample, info.format.sample_count);
    const std::uint32_t fb = stream.sample_frame_bytes();
    const std::uint32_t length = info.frame_length;
    // Whole frames a block, at least 256 K sample frames of them (with the
    // MD5 on, the library hashes all but a block's last frame in place),
    // unless a frame is larger than 4 MB of PCM: then it comes in pieces.
    piece_limit_ = std::max<std::uint64_t>(1, (std::uint64_t{4} << 20) / fb);
    block_ = length > piece_limit_ ? piece_limit_ : std::uint64_t{length} * std::max<std::uint64_t>(1, 262144 / length);
    pcm_.resize(static_cast<std::size_t>(block_) * fb);
    if (start_ > 0 && start_ < end_) {
        // Without a usable table the samples before the start are read and dropped.
        const tta_status seek = tta_reader_seek(reader, start_);
        if (seek == TTA_OK)
            at_ = start_;
        else if (seek != TTA_E_NO_SEEK_TABLE)
            stream.fail(seek);
    }
}

StreamDecoder::~StreamDecoder() { tta_reader_set_damage_callback(stream_.reader().get(), nullptr, nullptr); }

std::uint64_t StreamDecoder::next(FrameSink &sink) {
    // Blocks before the start (read where the table cannot seek) give nothing.
    while (!ended_ && at_ < end_)
        if (const std::uint64_t delivered = next_block(sink)) return delivered;
    return 0;
}

std::uint64_t StreamDecoder::next_block(FrameSink &sink) {
    const std::uint32_t fb = stream_.sample_frame_bytes();
    tta::reader &reader = stream_.reader();
    // Up to a frame's end, so that the sink gets whole frames: a block
    // counts from the start of the frame the position is in.
    tta_frame_entry entry{};
    std::uint32_t frame = 0;
    if (const tta_status status = tta_reader_frame_at(reader.get(), at_, &frame, &entry)) stream_.fail(status);
    const std::uint64_t want = stream_.info().frame_length > piece_limit_
                                   ? std::min(end_ - at_, block_)
                                   : std::min(end_, entry.first_sample + block_) - at_;
    std::uint64_t got = 0;
    while (got < want) {
        std::size_t n = 0;
        const tta_status status =
            tta_reader_read_pcm(reader.get(), pcm_.data() + got * fb, static_cast<std::size_t>(want - got) * fb, &n);
        if (status != TTA_OK) stream_.fail(status);
        if (n == 0) break;
        got += n;
    }
    // The block in frames as the library bounds them, each with its
    // verdict; samples before the start dropped.
    std::uint64_t delivered = 0;
    const bool table_usable = stream_.info().seek_table_usable != 0;
    for (std::uint64_t i = 0; i < got; ++frame) {
        const std::uint64_t sample = at_ + i;
        if (i > 0) entry = reader.frame(frame);
        const std::uint64_t n = std::min<std::uint64_t>(got - i, entry.first_sample + entry.sample_count - sample);
        const auto found = damage_->kinds.find(frame);
        const FrameStatus status =
            found == damage_->kinds.end() ? FrameStatus::intact : status_of(found->second, table_usable);
        if (sample + n > start_) {
            const std::uint64_t skip = sample < start_ ? start_ - sample : 0;
            sink.frame(frame, pcm_.data() + static_cast<std::size_t>(i + skip) * fb, static_cast<std::uint32_t>(n - skip),
                       status);
            delivered += n - skip;
        }
        i += n;
    }
    at_ += got;
    if (got < want) ended_ = true;  // the input ends early
    return delivered;
}

DecodeOutcome StreamDecoder::check(Progress *progress) {
    for (std::uint64_t n = 1; n && at_ < end_;) {
        if (const tta_status status = tta_reader_check(stream_.reader().get(), block_, &n)) stream_.fail(status);
        at_ += n;
        if (progress) progress->update(at_);
    }
    return outcome();
}

DecodeOutcome StreamDecoder::outcome() const {
    const bool table_usable = stream_.info().seek_table_usable != 0;
    DecodeOutcome outcome;
    // The frames up to the one that holds the last sample of the range.
    const std::uint32_t stop = end_ ? stream_.reader().frame_at(end_ - 1) + 1 : 0;
    for (const auto &entry : damage_->kinds) {
        if (entry.first >= stop) break;
        switch (status_of(entry.second, table_usable)) {
        case FrameStatus::damaged: outcome.damaged.push_back(entry.first); break;
        case FrameStatus::missing:
            if (!outcome.missing_count) {
                outcome.missing_from = entry.first;
                outcome.missing_count = stop - entry.first;
            }
            break;
        case FrameStatus::unreachable:
            if (!outcome.unreachable_count) {
                outcome.unreachable_from = entry.first;
                outcome.unreachable_count = stop - entry.first;
            }
            break;
        case FrameStatus::intact: break;
        }
    }
    return outcome;
}

DecodeOutcome decode_frames(StreamReader &stream, const std::string &password, std::uint64_t start_sample,
                            FrameSink &sink, Progress *progress, std::uint64_t end_sample, bool pad_missing) {
    StreamDecoder decoder(stream, password, start_sample, end_sample, pad_missing);
    while (decoder.next(sink))
        if (progress) progress->update(decoder.position());
    return decoder.outcome();
}

DecodeOutcome check_frames(StreamReader &stream, Progress *progress) {
    StreamDecoder decoder(stream, std::string(), 0);
    return decoder.check(progress);
}

Md5Check::Md5Check(StreamReader &stream, const AudioMd5 &stored, bool wanted, bool tags_later)
    : stream_(stream), stored_(stored), later_(tags_later && !stored.present) {
    on_ = wanted && (stored.present || later_);
    if (on_)
        if (const tta_status status = tta_reader_set_md5(stream.reader().get(), 1)) stream.fail(status);
}

void Md5Check::find_stored(const std::string &file) {
    if (!later_) return;
    later_ = false;
    tta_tags *read = nullptr;
    const tta_status status = tta_reader_tags(stream_.reader().get(), &read);
    if (status != TTA_OK) {
        later_ = true;  // still not known
        report_warning(file, std::string("its tags cannot be read (") + tta_strerror(status) +
                                 "): an MD5 of its audio stored there is not checked");
        return;
    }
    const tta::tag_set tags = tta::tag_set::adopt(read);
    stored_ = AudioMd5();
    stored_.present = tta_tags_audio_md5(tags.get(), stored_.digest) == TTA_OK;
}

bool Md5Check::matches(const std::string &file) {
    find_stored(file);
    if (!on_ || !stored_.present) return true;
    std::uint8_t decoded[16];
    const tta_status status = tta_reader_md5(stream_.reader().get(), decoded);
    if (status != TTA_OK) stream_.fail(status);
    checked_ = true;
    if (std::memcmp(decoded, stored_.digest, 16) == 0) return true;
    report_error(file, "the decoded audio does not match its MD5: a wrong password, or damage the frames' CRCs did not catch");
    return false;
}

std::string password_for(const tta_stream_info &stream, const std::string &password, const std::string &name) {
    if (stream.keyed) {
        if (password.empty())
            throw Failure("is password-protected: give the password with --password-file FILE or --ask-password");
        return password;
    }
    if (!password.empty()) report_warning(name, "is not password-protected; the password is not used");
    return {};
}

bool report_outcome(const std::string &file, const StreamReader &stream, const DecodeOutcome &outcome,
                    bool silenced, bool padded) {
    const std::string fate = silenced ? ", silenced" : "";
    // Frames the input lacks: silence only on request, else the output ends.
    const std::string lost_fate = padded ? ", silenced"
                                  : silenced ? "; the output ends before them (--pad-missing writes silence instead)"
                                             : "";
    // Each damaged frame is named; past a screenful the rest are counted.
    constexpr std::size_t named = 20;
    for (std::size_t i = 0; i < outcome.damaged.size() && i < named; ++i)
        report_error(file, frame_place(stream, outcome.damaged[i]) + " is damaged (CRC mismatch)" + fate);
    if (outcome.damaged.size() > named)
        report_error(file, "and " + counted(outcome.damaged.size() - named, "more damaged frame") + ", up to " +
                               frame_place(stream, outcome.damaged.back()) + " (" +
                               std::to_string(outcome.damaged.size()) + " of " +
                               std::to_string(stream.info().frame_count) + " frames damaged)" + fate);
    if (outcome.unreachable_count) {
        report_error(file, "the seek table is unusable, so the " + counted(outcome.unreachable_count, "frame") +
                               " after the damaged one cannot be found (" +
                               format_time(stream.seconds() - stream.frame_time(outcome.unreachable_from)) +
                               " from " + format_time(stream.frame_time(outcome.unreachable_from)) + " lost)" +
                               lost_fate);
    }
    if (outcome.missing_count) {
        report_error(file, "the file is truncated: it ends inside " + frame_place(stream, outcome.missing_from) + "; " +
                               std::to_string(outcome.missing_count) + " of " +
                               std::to_string(stream.info().frame_count) + " frames (" +
                               format_time(stream.seconds() - stream.frame_time(outcome.missing_from)) +
                               ") are missing" + lost_fate);
    }
    return outcome.intact();
}

}  // namespace pelk
