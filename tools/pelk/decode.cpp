// pelk decode and pelk test: TTA streams to WAV or raw PCM, and checking
// streams without writing anything.
#include <tta/tta.h>

#include <cmath>
#include <algorithm>
#include <memory>
#include <mutex>

#include "audio_output.h"
#include "batch.h"
#include "batch_run.h"
#include "commands.h"
#include "component_decode.h"
#include "decode_core.h"
#include "folder_walk.h"
#include "gain.h"
#include "input_kept.h"
#include "input_stream.h"
#include "json_writer.h"
#include "output_file.h"
#include "password.h"
#include "paths.h"
#include "pcm_digest.h"
#include "progress.h"
#include "report.h"
#include "split.h"
#include "spool_file.h"
#include "stored_tags.h"
#include "stream_tags.h"
#include "summary.h"
#include "time_range.h"
#include "track_files.h"

namespace pelk {
namespace {

// Writes the frames up to the end of the range (the last frame may reach past it).
class WriteSink : public FrameSink {
public:
    WriteSink(AudioOutput &out, std::uint64_t sample_frames) : out_(out), left_(sample_frames) {}
    void frame(std::uint32_t, std::uint8_t *pcm, std::uint32_t sample_frames, FrameStatus) override {
        if (sample_frames > left_) sample_frames = static_cast<std::uint32_t>(left_);
        left_ -= sample_frames;
        written_ += sample_frames;
        if (check) check->look(pcm, sample_frames);
        if (digest) digest->add(pcm, std::size_t{sample_frames} * frame_bytes);
        out_.write(pcm, sample_frames);
    }
    WrongPasswordCheck *check = nullptr;
    PcmDigest *digest = nullptr;  // of the PCM written, for --delete-input's read-back
    std::size_t frame_bytes = 0;
    // Sample frames handed to the output so far.
    std::uint64_t written() const { return written_; }

private:
    AudioOutput &out_;
    std::uint64_t left_;
    std::uint64_t written_ = 0;
};

// Returns whether the stream was decoded whole and intact.
// tags_lost: set when some of the stream's tags could not go into the output;
// deletion: what decides whether the input may go (--delete-input).
bool decode_one(const std::string &input, const std::string &target, OutputFormat output_format,
                const DecodeOptions &options, const std::string &password, Summary &summary, bool &tags_lost,
                Deletion &deletion) {
    const std::string name = display_name(input);
    InputStream given(input);
    // A pipe is copied whole first, unless the output is raw PCM (which
    // holds no tags): the tags after its frames are then known before the
    // output's header, and it is decoded as its file would be, byte for byte
    // (standard input redirected from a file is read in place).
    // The output is opened first, as it is while a pipe streams through.
    std::unique_ptr<SpoolFile> spool;
    std::unique_ptr<InputStream> spooled;
    std::unique_ptr<OutputFile> opened;
    if (input == "-" && output_format != OutputFormat::raw && !given.seekable()) {
        opened = std::make_unique<OutputFile>(target, options.force, format_rewrites(output_format), nullptr);
        spool = std::make_unique<SpoolFile>(name);
        spool->append_rest(given);
        spooled = std::make_unique<InputStream>(spool->descriptor(), name);
    }
    InputStream &in = spooled ? *spooled : given;
    StreamReader tta(in);
    const tta_stream_info &stream = tta.info();
    const std::string key = password_for(stream, password, name);
    // What the input holds besides the stream, looked at while it is the file being read.
    const std::string bytes_kept = options.delete_input && input != "-" && in.identity().regular()
                                       ? stream_bytes_kept(input)
                                       : std::string();
    if (!stream.seek_table_usable)
        report_warning(name, stream.implausible_sizes ? "the seek table holds impossible frame sizes; decoding frames in a row"
                                                      : "the seek table is damaged; decoding frames in a row");

    AudioMd5 stored_md5;
    const bool whole_input = input != "-" || in.seekable();
    tta::tag_set tags = decoded_stream_tags(input, stream.tag_size != 0, stored_md5,
                                            whole_input && input == "-" ? in.descriptor() : -1, in.size());
    SampleRange range;
    std::pair<std::size_t, std::size_t> chosen;
    StreamTracks tracks;
    if (options.track.first) {
        tracks = stream_tracks(options.cue, tags.get(), stream);
        chosen = chosen_tracks(tracks.sheet, options.track);
        range = {tracks.spans[chosen.first].first, tracks.spans[chosen.second].end};
    } else {
        range = resolve_range(options.range, stream.format.sample_count, stream.format.sample_rate);
    }
    const std::uint64_t start_sample = range.first;
    const bool whole = range.first == 0 && range.end == stream.format.sample_count;
    // A cue sheet's times are the whole stream's: a part of it gets none, nor
    // the whole stream's track gain.
    bool cue_sheet_dropped = false;
    if (!whole && tags.get()) {
        cue_sheet_dropped = tta_tags_get(tags.get(), "CUESHEET") && !options.track.first;
        if (cue_sheet_dropped)
            report_warning(name, "the cue sheet (CUESHEET) is left out: its times are those of the whole stream, "
                                 "not of the part decoded");
        drop_whole_stream_fields(tags);
    }
    if (options.track.first && chosen.first == chosen.second) set_track_fields(tags, tracks.sheet, chosen.first);
    // Before any read: the digest covers the reads from sample 0 on.
    // A pipe decoded to raw PCM is not copied first: its tags come after its frames.
    const bool check_md5 = whole && !options.no_md5_check;
    Md5Check md5(tta, stored_md5, check_md5, check_md5 && !whole_input);
    if (options.replay_gain) {
        const auto loudness =
            measure_parts(input, key, {TrackSpan{range.first, range.first, range.end}}, options.pad_missing);
        GainValues values;
        values.track_loudness = loudness.front()->loudness();
        values.track_peak = loudness.front()->peak();
        set_replay_gain(tags, values);
    }

    const PcmLayout format{stream.format.channels, stream.format.bits_per_sample, stream.format.sample_rate,
                           stream.sample_bytes};
    if (!opened)
        opened = std::make_unique<OutputFile>(target, options.force, format_rewrites(output_format),
                                              input == "-" ? nullptr : &in.identity());
    OutputFile &out = *opened;
    // Room reserved up front, but never more than the input's bytes can
    // encode (a value takes at least a bit): a lying header reserves nothing
    // near what it claims.
    const std::uint64_t stated = (range.end - range.first) * tta.sample_frame_bytes();
    out.expect_size(in.size() ? std::min<std::uint64_t>(stated, in.size() * 8 * stream.sample_bytes) : 0);
    ContainerChunks chunks;
    const bool has_chunks = container_chunks_of(tags.get(), chunks);
    AudioOutput audio(out, output_format, format, range.end - range.first, tags.get(), has_chunks ? &chunks : nullptr);
    report_tags_left_out(input, format_name(output_format), audio.tags_left_out());
    if (!audio.chunks_left_out().empty()) report_warning(name, audio.chunks_left_out());
    tags_lost = !audio.tags_left_out().empty() || cue_sheet_dropped || (stream.tag_size && !tags.get());
    WriteSink sink(audio, range.end - range.first);
    PcmDigest written;
    if (options.delete_input) {
        sink.digest = &written;
        sink.frame_bytes = tta.sample_frame_bytes();
    }
    // The MD5 tells a wrong password for sure; the guess is for streams
    // without it (or whose MD5, from a pipe, is not known before the end).
    const bool md5_sure = md5.on() && md5.stored();
    WrongPasswordCheck key_check(name, !key.empty() && !md5_sure, format.channels, format.bits, format.sample_bytes);
    sink.check = &key_check;
    const double seconds = double(range.end - range.first) / stream.format.sample_rate;
    Progress progress(name, range.end, double(range.end) / stream.format.sample_rate);
    const DecodeOutcome outcome = decode_frames(tta, key, start_sample, sink, &progress, range.end, options.pad_missing);
    audio.finish();
    const double work = progress.elapsed();
    progress.finish();
    out.commit();

    const bool frames_intact = report_outcome(name, tta, outcome, true, options.pad_missing);
    const bool intact = frames_intact && md5.matches(name);
    deletion.read = in.identity();
    deletion.keep = bytes_kept;
    // Only the audio's MD5 tells a wrong password from the right one.
    if (deletion.keep.empty() && !key.empty() && !md5.checked())
        deletion.keep = "decoded with a password and no MD5 of its audio to check, a wrong one cannot be told";
    os::FileStatus placed;
    if (options.delete_input && intact && deletion.keep.empty() && os::status_of(target, placed) &&
        placed.regular())
        deletion.keep = decoded_output_kept(target, tta_format{stream.format.channels, stream.format.bits_per_sample,
                                                               stream.format.sample_rate,
                                                               static_cast<std::uint32_t>(sink.written())},
                                            written.value(), tags.get());
    const double in_bytes = double(stream.frames_size + stream.frames_offset);
    summary.in_bytes += in_bytes;
    summary.out_bytes += double(out.size());
    summary.audio_seconds += seconds;
    summary.work_seconds += work;
    if (!quiet()) {
        // The line tells what the output holds: a stream that ends early
        // gives a shorter output, damaged frames give silence.
        const double written_seconds = double(sink.written()) / stream.format.sample_rate;
        const bool silenced = !outcome.damaged.empty() || (options.pad_missing && !frames_intact);
        const bool shortened = sink.written() < range.end - range.first;
        const char *gaps = !frames_intact ? (shortened ? (silenced ? " (with silenced gaps, ends early)" : " (ends early)")
                                               : " (with silenced gaps)")
                                   : "";
        char speed[64] = "";
        if (work > 0.0005) std::snprintf(speed, sizeof speed, ", %.1fx realtime", written_seconds / work);
        report_note(name + " -> " + display_name(target, true) + ": " + std::to_string(stream.format.channels) + " ch, " +
                    std::to_string(stream.format.bits_per_sample) + " bit, " + std::to_string(stream.format.sample_rate) +
                    " Hz, " + format_time(written_seconds) + ", " + format_bytes(double(out.size())) + speed +
                    gaps);
    }
    return intact;
}

// Decodes a stream whole and hands nothing on: for test's MD5 check.
class DiscardSink : public FrameSink {
public:
    void frame(std::uint32_t, std::uint8_t *, std::uint32_t, FrameStatus) override {}
};

// test --json: the record of one file.
void json_outcome(JsonWriter &w, const StreamReader &stream, const DecodeOutcome &outcome) {
    const auto lost = [&](const char *key, std::uint32_t from, std::uint32_t count) {
        w.key(key);
        if (!count) return w.null();
        w.begin_object();
        w.key("first_frame").value(from);
        w.key("frames").value(count);
        w.key("first_sample").value(stream.first_sample(from));
        w.key("seconds").value(stream.frame_time(from));
        w.end_object();
    };
    w.key("damaged_frames").begin_array();
    for (std::uint32_t frame : outcome.damaged) {
        w.begin_object();
        w.key("frame").value(frame);
        w.key("first_sample").value(stream.first_sample(frame));
        w.key("seconds").value(stream.frame_time(frame));
        w.end_object();
    }
    w.end_array();
    lost("missing", outcome.missing_from, outcome.missing_count);
    lost("unreachable", outcome.unreachable_from, outcome.unreachable_count);
}

bool test_one(const std::string &input, const TestOptions &options, const std::string &password, Summary &summary,
              JsonWriter *json) {
    const std::string name = display_name(input);
    InputStream in(input);
    StreamReader tta(in);
    const tta_stream_info &stream = tta.info();
    bool intact = true;
    if (!stream.seek_table_usable) {
        report_error(name, stream.implausible_sizes ? "the seek table holds impossible frame sizes"
                                               : "the seek table is damaged (CRC mismatch)");
        intact = false;
    }
    const bool keyed = stream.keyed != 0;
    if (!keyed && !password.empty()) report_warning(name, "is not password-protected; the password is not used");
    // With a stored MD5 the samples are decoded and their digest checked
    // (a keyed stream needs its password for that); else the library checks
    // every frame (its CRC, and that its codes fit it) without handing out
    // samples, a protected stream without its password. Standard input's
    // tags are known only after its frames: it is decoded whenever the MD5
    // could be checked.
    const bool tags_later = input == "-" && !options.no_md5_check;
    const AudioMd5 stored = options.no_md5_check ? AudioMd5() : stored_audio_md5(input);
    const bool decoding = (stored.present || tags_later) && (!keyed || !password.empty());
    Md5Check md5(tta, stored, decoding, tags_later);
    Progress progress(name, stream.format.sample_count, tta.seconds());
    DiscardSink discard;
    const DecodeOutcome outcome = decoding ? decode_frames(tta, keyed ? password : std::string(), 0, discard, &progress)
                                           : check_frames(tta, &progress);
    const double work = progress.elapsed();
    progress.finish();
    const bool frames_intact = report_outcome(name, tta, outcome, false, false);
    const bool md5_matches = frames_intact && md5.matches(name);
    intact = frames_intact && md5_matches && intact;
    if (json) {
        JsonWriter &w = *json;
        w.key("verdict").value(intact ? "intact" : "damaged");
        w.key("frames").value(stream.frame_count);
        w.key("samples").value(stream.format.sample_count);
        w.key("seconds").value(tta.seconds());
        w.key("password_protected").value(keyed);
        w.key("seek_table").value(stream.seek_table_usable ? "usable" : stream.implausible_sizes ? "impossible_sizes" : "crc_mismatch");
        w.key("samples_decoded").value(decoding);
        w.key("audio_md5").value(!md5.known()     ? "not_checked"  // from a pipe, its tags not reached or unreadable
                                 : !md5.stored()  ? "not_stored"
                                 : !md5.checked() ? "not_checked"
                                 : md5_matches    ? "matches"
                                                  : "differs");
        json_outcome(w, tta, outcome);
    }
    summary.audio_seconds += tta.seconds();
    summary.work_seconds += work;
    std::string what;
    if (md5.checked())
        what = "; the decoded audio matches its MD5";
    else if (keyed && md5.stored())
        what = "; password-protected: every frame checked, the samples not decoded (with the password, their MD5 "
               "is checked too)";
    else if (keyed)
        what = "; password-protected: every frame checked, the samples not decoded (that needs the password)";
    if (intact)
        report_note(name + ": OK (" + counted(stream.frame_count, "frame") + ", " +
                    format_time(tta.seconds()) + ")" + what);
    else
        report_error(name, "FAILED");
    return intact;
}

// "2 ch, 16 bit, 44100 Hz"
std::string format_text(const tta_format &info) {
    return std::to_string(info.channels) + " ch, " + std::to_string(info.bits_per_sample) + " bit, " +
           std::to_string(info.sample_rate) + " Hz";
}

// Silence for the samples of a part that could not be decoded, so that the
// parts after it stay in their place and the header's length holds.
void write_silence(AudioOutput &audio, std::uint64_t sample_frames, std::uint32_t frame_bytes) {
    std::vector<std::uint8_t> zeros(std::size_t{4096} * frame_bytes);
    while (sample_frames) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(sample_frames, 4096));
        std::fill(zeros.begin(), zeros.end(), 0);
        audio.write(zeros.data(), n);
        sample_frames -= n;
    }
}

// Several streams decoded to standard output one after another, as one
// audio stream: only when their channels, bits and rates agree, which is
// checked (with every header) before anything is written. Tags are not
// written: each part has its own.
int decode_joined(const std::vector<BatchInput> &inputs, OutputFormat output_format, const DecodeOptions &options,
                  const std::string &password) {
    tta_format first{};
    std::uint32_t sample_bytes = 0;
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const std::string name = display_name(inputs[k].path);
        try {
            if (!inputs[k].error.empty()) throw Failure(inputs[k].error);
            InputStream in(inputs[k].path);
            const StreamReader tta(in);
            const tta_stream_info &stream = tta.info();
            if (stream.keyed && password.empty())
                throw Failure("is password-protected: give the password with --password-file FILE or --ask-password");
            if (k == 0) {
                first = stream.format;
                sample_bytes = stream.sample_bytes;
            } else if (stream.format.channels != first.channels ||
                       stream.format.bits_per_sample != first.bits_per_sample ||
                       stream.format.sample_rate != first.sample_rate) {
                throw Failure(format_text(stream.format) + ", unlike the " + format_text(first) + " of " +
                              display_name(inputs[0].path) +
                              ": several inputs are joined on standard output only when their formats agree");
            }
            total += stream.format.sample_count;
        } catch (const Failure &e) {
            report_error(name, std::string(e.what()) + "; nothing was written");
            return 1;
        }
    }
    const PcmLayout format{first.channels, first.bits_per_sample, first.sample_rate, sample_bytes};
    const std::uint32_t frame_bytes = first.channels * sample_bytes;
    OutputFile out("-", options.force, format_rewrites(output_format), nullptr);
    AudioOutput audio(out, output_format, format, total);
    Summary summary;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const BatchInput &input = inputs[k];
        const std::string name = display_name(input.path);
        ++summary.files;
        std::uint64_t part = 0, written = 0;
        try {
            InputStream in(input.path);
            StreamReader tta(in);
            const tta_stream_info &stream = tta.info();
            part = stream.format.sample_count;
            const std::string key = password_for(stream, password, name);
            Md5Check md5(tta, options.no_md5_check ? AudioMd5() : stored_audio_md5(input.path), true);
            WriteSink sink(audio, part);
            Progress progress(name, part, tta.seconds());
            const DecodeOutcome outcome = decode_frames(tta, key, 0, sink, &progress, part, true);
            written = sink.written();
            progress.finish();
            if (written < part) write_silence(audio, part - written, frame_bytes);
            written = part;
            const bool intact = report_outcome(name, tta, outcome, true, true) && md5.matches(name);
            if (!intact) summary.fail(input.path);
            summary.in_bytes += double(stream.frames_size + stream.frames_offset);
            summary.audio_seconds += tta.seconds();
            summary.work_seconds += progress.elapsed();
            report_note("file " + std::to_string(k + 1) + " of " + std::to_string(inputs.size()) + ": " + name +
                        " -> standard output: " + format_text(stream.format) + ", " +
                        format_time(tta.seconds()) + (intact ? "" : " (with silenced gaps)"));
        } catch (const Failure &e) {
            report_error(name, std::string(e.what()) + (written < part ? "; the rest of its part is silence" : ""));
            summary.fail(input.path);
            if (written < part) write_silence(audio, part - written, frame_bytes);
        }
    }
    audio.finish();
    out.commit();
    summary.out_bytes = double(out.size());
    summary.print("decoded");
    return summary.exit_status();
}

}  // namespace

int run_decode(const DecodeOptions &options) {
    FolderWalk walk = options.walk;
    walk.extensions = stream_extensions();
    std::vector<BatchInput> inputs = walk_folders(options.inputs, walk);
    const bool joined = options.output == "-" && inputs.size() > 1;
    if (!options.output.empty() && inputs.size() > 1 && !joined)
        throw UsageError("-o/--output names one output, and the folders given hold " + counted(inputs.size(), "file") +
                         "; use --output-dir");
    if (joined) {
        for (const BatchInput &input : inputs)
            if (input.path == "-")
                throw UsageError("standard input cannot be one of several inputs joined on standard output");
        if (options.range.start.given || options.range.until.given)
            throw UsageError("--skip and --until take one input, not several joined on standard output");
        if (options.via_component) throw UsageError("--via-component decodes one input to standard output");
        if (options.delete_input) throw UsageError("--delete-input keeps nothing when several inputs are joined on standard output");
    }
    std::string password;
    if (!obtain_run_password(options.password, false, password)) return 1;
    if (joined) {
        int status = 1;
        try {
            status = decode_joined(inputs, output_format_for("-", options.format), options, password);
        } catch (...) {
            wipe(password);
            throw;
        }
        wipe(password);
        return status;
    }
    // The name beside the input or in --output-dir: FILE.wav unless --format says otherwise.
    OutputFormat named = OutputFormat::wav;
    parse_output_format(options.format, named);
    const std::string extension = format_extension(named);
    drop_repeated_inputs(inputs);
    // A split's target is its folder: two splits into one folder run one after the other.
    std::vector<std::string> targets;
    for (const BatchInput &input : inputs)
        targets.push_back(options.split ? split_folder(input.path, mirrored(options.output_dir, input)) + "/"
                                        : output_path(input.path, options.output, mirrored(options.output_dir, input),
                                                      extension));
    RunOutputs outputs;
    std::mutex outputs_lock;
    const int status = run_batch(inputs, targets, "decoded", [&](std::size_t k, Summary &summary) {
        const std::string &input = inputs[k].path;
        const std::string &target = targets[k];
        if (options.split) {
            const std::string folder = target.substr(0, target.size() - 1);
            if (!split_one(input, folder, output_format_for("", options.format), options, password, summary,
                           outputs, outputs_lock))
                summary.fail(input);
            return;
        }
        const OutputFormat format = output_format_for(target, options.format);
        if (options.via_component && format != OutputFormat::wav)
            throw Failure("--via-component writes WAV only, not " + std::string(format_name(format)));
        {
            const std::lock_guard<std::mutex> hold(outputs_lock);
            outputs.check(target);
        }
        if (options.via_component) warn_tags_not_carried(input);
        bool tags_lost = false;
        Deletion deletion;
        const bool ok = options.via_component
                            ? decode_via_component(input, target, options.component, options.force, summary)
                            : decode_one(input, target, format, options, password, summary, tags_lost, deletion);
        {
            const std::lock_guard<std::mutex> hold(outputs_lock);
            outputs.add(target, input);
        }
        if (!ok)
            summary.fail(input);
        else if (options.delete_input && format == OutputFormat::raw)
            // Nothing else would say what the samples are.
            report_warning(display_name(input), "kept: raw PCM does not record the channels, bits and rate");
        else if (options.delete_input && tags_lost)
            report_warning(display_name(input), "kept: some of its tags are not carried into " + display_name(target, true));
        else if (options.delete_input)
            delete_input(input, target, deletion, summary);
    });
    wipe(password);
    return status;
}

int run_test(const TestOptions &options) {
    std::string password;
    if (!obtain_run_password(options.password, false, password)) return 1;
    std::vector<BatchInput> inputs;
    for (const std::string &input : options.inputs) inputs.push_back({input, "", "", false});
    const bool several = inputs.size() > 1;
    // Each file's JSON record, made beside the others and put in order at the end.
    std::vector<std::string> records(inputs.size());
    const std::vector<std::string> no_outputs(inputs.size());
    const int status = run_batch(inputs, no_outputs, "intact", [&](std::size_t k, Summary &summary) {
        const std::string &input = inputs[k].path;
        JsonWriter json;
        if (options.json) {
            if (several) json.begin_array();  // for the indentation of an element
            json.begin_object();
            json.key("schema").value("pelk-test");
            json.key("schema_version").value(1);
            json.key("file").value(input);
        }
        try {
            if (!test_one(input, options, password, summary, options.json ? &json : nullptr)) summary.fail(input);
            if (options.json) json.key("error").null();
        } catch (const Interrupted &) {
            throw;
        } catch (const Failure &e) {
            report_error(display_name(input), e.what());
            summary.fail(input);
            if (options.json) {
                json.key("verdict").value("error");
                json.key("error").value(e.what());
            }
        }
        if (!options.json) return;
        json.end_object();
        if (several) json.end_array();
        std::string text = json.text();
        // "[" element "\n]\n": the element alone, as an array holds it.
        records[k] = several ? text.substr(1, text.size() - 4) : text;
    });
    if (options.json) {
        std::string text;
        for (const std::string &record : records) {
            if (record.empty()) continue;
            if (several) text += text.empty() ? "[" : ",";
            text += record;
        }
        if (several) text += text.empty() ? "[]\n" : "\n]\n";
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
    wipe(password);
    return status;
}

}  // namespace pelk
