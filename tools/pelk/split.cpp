/*
 * Decodes one stream into one file for each track of its cue sheet. split_one first settles what
 * can refuse the job (password, cue sheet, target names), then decodes once to measure loudness if
 * asked, and once more to write the tracks. Both passes hand their frames to a sink that walks the
 * track spans and cuts frames at their borders. The sinks ignore the frame index and count samples
 * themselves, so frames have to come in order and the spans have to follow each other without
 * gaps. Files of a batch share the list of outputs, which is used under outputs_lock.
 */
#include "split.h"

#include <algorithm>
#include <cstdio>

#include "container_chunks.h"
#include "decode_core.h"
#include "flac_reader.h"
#include "gain.h"
#include "input_stream.h"
#include "os/files.h"
#include "os/identity.h"
#include "output_file.h"
#include "progress.h"
#include "report.h"
#include "stored_tags.h"
#include "stream_tags.h"
#include "tag_edits.h"
#include "tag_listing.h"
#include "track_files.h"

namespace pelk {
namespace {

// Tells a FLAC file by its first four bytes, not its name. A file that cannot be opened or is
// shorter than that counts as not FLAC, so stream_tracks goes on to read it as text.
bool is_flac_file(const std::string &path) {
    std::FILE *file = os::open_stream_for_reading(path);
    if (!file) return false;
    char magic[4] = {};
    const bool read = std::fread(magic, 1, 4, file) == 4;
    std::fclose(file);
    return read && std::equal(magic, magic + 4, "fLaC");
}

// Routes the samples of a run of parts to each part's loudness.
class MeasureSink : public FrameSink {
public:
    // parts must not be empty, and the first frame handed in must start at the first part's first
    // sample, since at_ starts there. Both vectors are kept by reference and have to outlive the
    // sink.
    MeasureSink(const std::vector<TrackSpan> &parts, std::vector<std::unique_ptr<Loudness>> &loudness,
                std::size_t frame_bytes)
        : parts_(parts), loudness_(loudness), frame_bytes_(frame_bytes), at_(parts.front().first) {}
    void frame(std::uint32_t, std::uint8_t *pcm, std::uint32_t count, FrameStatus) override {
        // One frame can span several parts: with at_ at 900, part ends at 1000 and 2000 and a
        // frame of 300 samples, 100 go to the first part and 200 to the second. Samples after the
        // last part are ignored.
        while (count && part_ < parts_.size()) {
            const std::uint64_t left = parts_[part_].end - at_;
            // The minimum is taken in 64 bits because left may not fit in 32; the result is at
            // most count, so narrowing it loses nothing.
            const auto take = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, left));
            loudness_[part_]->add_pcm(pcm, take);
            pcm += std::size_t{take} * frame_bytes_;
            count -= take;
            at_ += take;
            if (at_ == parts_[part_].end) ++part_;
        }
    }

private:
    const std::vector<TrackSpan> &parts_;
    std::vector<std::unique_ptr<Loudness>> &loudness_;
    std::size_t frame_bytes_;
    std::uint64_t at_;
    std::size_t part_ = 0;
};

// One decoding of the whole stream, each track's samples to its own file:
// a track's file is made when its first sample comes and put in place
// (committed) after its last; one cut short by an error is dropped whole.
class SplitSink : public FrameSink {
public:
    // split_one fills in both members before decoding starts; open() reads them when the track's
    // turn comes.
    struct Track {
        std::string target;
        tta::tag_set tags;
    };
    SplitSink(const std::string &input, const os::FileStatus *identity, const StreamReader &stream,
              OutputFormat format, bool force, const std::vector<TrackSpan> &spans, std::vector<Track> &tracks)
        : input_(input), identity_(identity), stream_(stream), format_(format), force_(force), spans_(spans),
          tracks_(tracks) {}

    void frame(std::uint32_t, std::uint8_t *pcm, std::uint32_t count, FrameStatus) override {
        const std::size_t frame_bytes = stream_.sample_frame_bytes();
        while (count && track_ < spans_.size()) {
            // Opening waits for a sample in hand, so a track the stream never reaches leaves no
            // file behind.
            if (!audio_) open();
            const std::uint64_t left = spans_[track_].end - at_;
            const auto take = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, left));
            audio_->write(pcm, take);
            pcm += std::size_t{take} * frame_bytes;
            count -= take;
            at_ += take;
            if (at_ == spans_[track_].end) close();
        }
    }
    // Puts the track being written in place (the stream ended inside it).
    void close() {
        // No open track is the normal case after a complete stream, as frame() has already closed
        // the last one at its end.
        if (!audio_) return;
        // The output has to be finished before the commit, since it may still have something to
        // write to the file.
        audio_->finish();
        file_->commit();
        out_bytes_ += double(file_->size());
        // Counted from what came, so a track the stream ended in shows its real length, not that
        // of its span.
        const std::uint64_t samples = at_ - spans_[track_].first;
        if (!quiet())
            report_note(display_name(input_) + " -> " + display_name(tracks_[track_].target, true) + ": " +
                        format_time(double(samples) / stream_.info().format.sample_rate));
        // audio_ was built on *file_, so it goes first. The members are declared in the order that
        // gives the same when an exception destroys the sink.
        audio_.reset();
        file_.reset();
        ++track_;
        // Tracks are closed in order, so the first written() entries of tracks_ are exactly the
        // ones put in place; split_one relies on this.
        ++written_;
    }
    std::size_t written() const { return written_; }
    double out_bytes() const { return out_bytes_; }

private:
    void open() {
        const TrackSpan &span = spans_[track_];
        // With spans that touch, this changes nothing except for the first track, where at_ takes
        // its starting value.
        at_ = span.first;
        file_ = std::make_unique<OutputFile>(tracks_[track_].target, force_, format_rewrites(format_), identity_);
        file_->expect_size((span.end - span.first) * stream_.sample_frame_bytes());
        const tta_stream_info &info = stream_.info();
        const PcmLayout pcm{info.format.channels, info.format.bits_per_sample, info.format.sample_rate,
                            info.sample_bytes};
        // The output is told the full length of the span before any sample, though a stream that
        // ends early will deliver less.
        audio_ = std::make_unique<AudioOutput>(*file_, format_, pcm, span.end - span.first,
                                               tracks_[track_].tags.get(), nullptr);
        // What the format cannot hold is the same for every track: told once.
        if (track_ == 0) report_tags_left_out(input_, format_name(format_), audio_->tags_left_out());
    }

    const std::string &input_;
    const os::FileStatus *identity_;
    const StreamReader &stream_;
    OutputFormat format_;
    bool force_;
    const std::vector<TrackSpan> &spans_;
    std::vector<Track> &tracks_;
    std::unique_ptr<OutputFile> file_;
    std::unique_ptr<AudioOutput> audio_;
    std::size_t track_ = 0, written_ = 0;
    std::uint64_t at_ = 0;
    double out_bytes_ = 0;
};

}  // namespace

// Finds the cue sheet and turns it into sample spans. A --cue file wins over the stream's own
// CUESHEET field, which is then not looked at. source names where the text came from, so that each
// later Failure can say which sheet is at fault.
StreamTracks stream_tracks(const std::string &cue_file, const tta_tags *tags, const tta_stream_info &stream) {
    std::string text, source;
    if (!cue_file.empty()) {
        source = "--cue " + cue_file;
        text = is_flac_file(cue_file)
                   ? flac_file_cue_sheet(cue_file, stream.format.sample_rate, stream.format.bits_per_sample)
                   : file_contents(cue_file, "--cue");
    } else {
        const char *field = tags ? tta_tags_get(tags, "CUESHEET") : nullptr;
        // Null tags, a missing field and an empty one are treated alike.
        if (!field || !*field)
            throw Failure("holds no cue sheet (CUESHEET field); give one with --cue FILE");
        text = field;
        source = "its cue sheet (CUESHEET)";
    }
    StreamTracks tracks;
    std::string why;
    if (!parse_cue_sheet(text, tracks.sheet, why)) throw Failure(source + " is no cue sheet of one audio file: " + why);
    try {
        tracks.spans = track_spans(tracks.sheet, stream.format.sample_count, stream.format.sample_rate);
    } catch (const Failure &e) {
        // track_spans knows nothing of where the sheet came from, so its message is wrapped with
        // the source.
        throw Failure(source + " does not fit the stream: " + e.what());
    }
    return tracks;
}

// Returns one Loudness for each part, in the same order. It opens the input with a reader of its
// own and decodes from the start of the first part to the end of the last, so parts must not be
// empty.
std::vector<std::unique_ptr<Loudness>> measure_parts(const std::string &input, const std::string &password,
                                                     const std::vector<TrackSpan> &parts, bool pad_missing) {
    const std::string name = display_name(input);
    InputStream in(input);
    StreamReader tta(in);
    const tta_format &stream = tta.info().format;
    std::vector<std::unique_ptr<Loudness>> loudness;
    for (std::size_t i = 0; i < parts.size(); ++i)
        loudness.push_back(
            std::make_unique<Loudness>(stream.channels, stream.sample_rate, stream.bits_per_sample));
    MeasureSink sink(parts, loudness, tta.sample_frame_bytes());
    const std::uint64_t first = parts.front().first, end = parts.back().end;
    Progress progress(name + " (measuring loudness)", end, double(end) / stream.sample_rate);
    // Damage is reported by the decoding that writes the tracks.
    decode_frames(tta, password, first, sink, &progress, end, pad_missing);
    progress.finish();
    return loudness;
}

std::string split_folder(const std::string &input, const std::string &output_dir) {
    return output_dir.empty() ? folder_of(input) : output_dir;
}

// Returns true only if the frames and the MD5 check are both in order; on false, the tracks
// already written stay. Problems found before decoding are thrown as Failure, with no track begun.
bool split_one(const std::string &input, const std::string &folder, OutputFormat format,
               const DecodeOptions &options, const std::string &password, Summary &summary, RunOutputs &outputs,
               std::mutex &outputs_lock) {
    const std::string name = display_name(input);
    InputStream in(input);
    StreamReader tta(in);
    const tta_stream_info &stream = tta.info();
    const std::string key = password_for(stream, password, name);
    if (!stream.seek_table_usable)
        report_warning(name, stream.implausible_sizes ? "the seek table holds impossible frame sizes; decoding frames in a row"
                                                      : "the seek table is damaged; decoding frames in a row");
    AudioMd5 stored_md5;
    // Also fills stored_md5, which the MD5 check further down compares with.
    tta::tag_set album = decoded_stream_tags(input, stream.tag_size != 0, stored_md5);
    const StreamTracks tracks = stream_tracks(options.cue, album.get(), stream);

    // Every name is known, and none is taken, before anything is written.
    std::vector<SplitSink::Track> files;
    for (const CueTrack &track : tracks.sheet.tracks) {
        const std::string file = track_file_name(track.number, track.title, format_extension(format));
        // The root folder already ends in a slash, so a second one is not added.
        const std::string target = folder == "/" ? "/" + file : folder + "/" + file;
        {
            // Held only for the check, so other files of the batch are not kept waiting while this
            // one decodes.
            const std::lock_guard<std::mutex> hold(outputs_lock);
            outputs.check(target);
        }
        if (!options.force && os::kind_of(target) != os::Kind::missing)
            throw Failure(display_name(target, true) + " exists (-f replaces it); no track is written");
        // The tags stay empty until the album's have been cleaned and the gains are known.
        files.push_back({target, tta::tag_set()});
    }

    // From here album becomes the template for the tracks. This has to follow stream_tracks, which
    // reads the cue sheet from the same tags.
    drop_whole_stream_fields(album);
    ContainerChunks chunks;
    if (container_chunks_of(album.get(), chunks) && chunks.has_foreign())
        report_warning(name, "its input's " + joined_list(chunks.foreign_names()) +
                                 " chunks are not in the tracks: they come back only when the whole stream is "
                                 "decoded");
    // Removed only after the warning has read it, and before the copies are made, so that no track
    // carries it.
    tta_tags_remove_binary(album.get(), container_chunks_item, nullptr);
    // Before any read: the digest covers the reads from sample 0 on.
    Md5Check md5(tta, stored_md5, !options.no_md5_check, input == "-" && !options.no_md5_check);
    std::vector<GainValues> gains(files.size());
    // An extra pass is needed because the gain goes into the tags, which are handed over when a
    // track is opened. key is passed on, as the password has already been settled.
    if (options.replay_gain) {
        const auto loudness = measure_parts(input, key, tracks.spans, options.pad_missing);
        std::vector<const Loudness *> all;
        double album_peak = 0;
        for (const auto &l : loudness) {
            all.push_back(l.get());
            // The album's peak is the highest of its tracks: 0.5, 0.9 and 0.7 give 0.9. Its
            // loudness is instead worked out from all the measurements together.
            album_peak = std::max(album_peak, l->peak());
        }
        const double album_loudness = pelk::album_loudness(all);
        for (std::size_t i = 0; i < files.size(); ++i)
            gains[i] = GainValues{loudness[i]->loudness(), loudness[i]->peak(), true, album_loudness, album_peak};
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Each track gets its own copy, so fields set for one do not turn up in the next. The
        // index is shared by files, gains and the sheet's tracks.
        files[i].tags = copy_tags(album.get());
        set_track_fields(files[i].tags, tracks.sheet, i);
        if (options.replay_gain) set_replay_gain(files[i].tags, gains[i]);
    }

    SplitSink sink(input, input == "-" ? nullptr : &in.identity(), tta, format, options.force, tracks.spans,
                   files);
    Progress progress(name, stream.format.sample_count, tta.seconds());
    const DecodeOutcome outcome =
        decode_frames(tta, key, 0, sink, &progress, stream.format.sample_count, options.pad_missing);
    // Closes the track a short stream ended in. If decoding throws, this is skipped and the
    // unfinished track is not committed.
    sink.close();
    // Covers the writing pass only, as progress was made after the loudness was measured.
    const double work = progress.elapsed();
    progress.finish();
    {
        const std::lock_guard<std::mutex> hold(outputs_lock);
        for (std::size_t i = 0; i < sink.written(); ++i) outputs.add(files[i].target, input);
    }

    const bool frames_intact = report_outcome(name, tta, outcome, true, options.pad_missing);
    // With 5 tracks and 3 written, this names the number of the sheet's third track and reports 2
    // tracks not written. With none written there is no such track to look up, hence the other
    // wording.
    if (sink.written() < files.size())
        report_error(name, (sink.written() ? "the stream ends in track " +
                                                 std::to_string(tracks.sheet.tracks[sink.written() - 1].number) + ": "
                                           : std::string("the stream holds no sample: ")) +
                               counted(files.size() - sink.written(), "track") + " not written");
    // The digest is not compared when frames are already known to be damaged.
    const bool intact = frames_intact && md5.matches(name);
    summary.in_bytes += double(stream.frames_size + stream.frames_offset);
    summary.out_bytes += sink.out_bytes();
    summary.audio_seconds += tta.seconds();
    summary.work_seconds += work;
    if (!quiet()) {
        char speed[64] = "";
        // Left out for a time of half a millisecond or less, where the division would give a
        // meaningless figure or fail to be finite; 300 seconds of audio in 2 seconds shows as
        // 150.0x.
        if (work > 0.0005) std::snprintf(speed, sizeof speed, ", %.1fx realtime", tta.seconds() / work);
        report_note(name + ": " + counted(sink.written(), "track") + " in " + display_name(folder, true) + ", " +
                    format_bytes(sink.out_bytes()) + speed);
    }
    return intact;
}

}  // namespace pelk
