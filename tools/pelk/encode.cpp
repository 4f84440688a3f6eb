// pelk encode: audio files to TTA streams through the library's stream
// writer, which codes the frames (on -j threads) and, with --verify, decodes
// each back before it is written; the file as written is then read back.
#include <tta/tta.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "audio_input.h"
#include "batch.h"
#include "batch_run.h"
#include "commands.h"
#include "cue_tracks.h"
#include "descriptor_io.h"
#include "folder_walk.h"
#include "gain.h"
#include "input_kept.h"
#include "loudness.h"
#include "output_file.h"
#include "paths.h"
#include "pcm_digest.h"
#include "progress.h"
#include "report.h"
#include "stream_tags.h"
#include "summary.h"
#include "tag_edits.h"
#include "tag_listing.h"
#include "threads.h"

namespace pelk {
namespace {

// Sample frames read from the input at a time.
constexpr std::uint32_t read_frames = 1u << 16;

// The writer's sink: the output file, written at its end or, after a seek
// (the seek table at the end), over bytes already written. A failure of the
// file is kept to be reported with its own words.
struct OutputSink {
    explicit OutputSink(OutputFile &file) : out(file) {}
    OutputFile &out;
    std::uint64_t base = 0;  // bytes before the stream (a tag)
    std::uint64_t position = 0;
    std::string failure;

    static int write(void *user, const void *data, size_t size) {
        auto &s = *static_cast<OutputSink *>(user);
        try {
            if (s.base + s.position == s.out.size())
                s.out.write(data, size);
            else
                s.out.write_at(s.base + s.position, data, size);
            s.position += size;
            return 0;
        } catch (const Failure &e) {
            s.failure = e.what();
            return -1;
        }
    }
    static int seek(void *user, uint64_t offset) {
        static_cast<OutputSink *>(user)->position = offset;
        return 0;
    }
};

// Called by the library: a stop asked for ends the writing (TTA_E_CANCELLED).
int show_progress(void *user, uint64_t done, uint64_t) {
    try {
        static_cast<Progress *>(user)->update(done);
        return 0;
    } catch (const Interrupted &) {
        return 1;
    }
}

// pelk's message for a failure of the library's writer.
Failure writer_failure(const tta::error &e, const OutputSink &sink, std::uint32_t failed_frame) {
    if (e.status() == TTA_E_WRITE && !sink.failure.empty()) return Failure(sink.failure);
    if (e.status() == TTA_E_VERIFY)
        return Failure("verification failed: frame " + std::to_string(failed_frame) +
                       " does not decode to its input; nothing was written");
    return Failure(std::string("encoding failed: ") + e.what());
}

tta::writer open_writer(OutputSink &sink, const tta_format &info) {
    tta_io io{};
    io.write = &OutputSink::write;
    io.seek = &OutputSink::seek;
    const tta_format format{info.channels, info.bits_per_sample, info.sample_rate, info.sample_count};
    try {
        return tta::writer(io, &sink, format);
    } catch (const tta::error &e) {
        throw writer_failure(e, sink, 0);
    }
}

// Runs calls on the library's writer, a failure as pelk's message.
template <class Calls>
void writing(tta::writer &writer, const OutputSink &sink, Calls calls) {
    try {
        calls();
    } catch (const tta::error &e) {
        if (e.status() == TTA_E_CANCELLED) throw Interrupted();  // a stop asked for
        throw writer_failure(e, sink, writer.failed_frame());
    }
}

// The file as written, read back by the library's reader (header, seek
// table, every frame's CRC, then its samples): whether it decodes to
// exactly the samples digested on the way in. Throws Failure when not.
void check_written(const OutputFile &out, const tta_format &info, const std::string &password, std::uint64_t digest,
                   const std::string &label) {
    DescriptorReader source{out.descriptor(), out.size()};
    const tta_io io = source.io();
    tta_stream_info stream{};
    std::unique_ptr<tta::reader> reader;
    try {
        reader = std::make_unique<tta::reader>(io, &source);
        stream = reader->info();
    } catch (const tta::error &) {
    }
    if (!reader || !stream.seek_table_usable || stream.format.sample_count != info.sample_count)
        throw Failure("verification failed: the written header or seek table does not read back");
    Progress checking(label + " (verifying)", info.sample_count, double(info.sample_count) / info.sample_rate);
    PcmDigest decoded;
    std::vector<std::uint8_t> pcm(std::size_t{read_frames} * stream.sample_bytes * info.channels);
    std::uint64_t total = 0;
    bool whole = false;
    try {
        if (!password.empty()) reader->password(password.data(), password.size());
        reader->threads(worker_threads()).damage_is_error(true);
        for (std::size_t frames; (frames = reader->read_pcm(pcm.data(), pcm.size())) != 0;) {
            decoded.add(pcm.data(), frames * stream.sample_bytes * info.channels);
            total += frames;
            checking.update(total);
        }
        whole = total == info.sample_count && reader->missing_samples() == 0 && reader->damaged_frames() == 0;
    } catch (const tta::error &) {
    }
    reader.reset();
    checking.finish();
    if (!whole || decoded.value() != digest)
        throw Failure("verification failed: the written file does not decode to the input; nothing was kept");
}

// Returns what decides whether the input may go (--delete-input).
Deletion encode_one(const std::string &input, const std::string &target, const EncodeOptions &options,
                    const std::string &password, Summary &summary) {
    const std::string name = display_name(input);
    InputOptions input_options = options.input;
    input_options.note_unread_tags = !options.tags.no_tags;
    input_options.keep_chunks = !options.input.no_foreign_chunks;
    AudioInput audio(input, input_options);
    const tta_format info = audio.info();
    const std::uint32_t fb = info.channels * ((info.bits_per_sample + 7) / 8);

    ContainerExtras extras;
    extras.channels = info.channels;
    extras.channel_mask = audio.channel_mask();
    extras.chunks = audio.chunks();
    extras.left_out = audio.container_left_out();
    StreamTags stream =
        stream_tags(input, audio.tag_handle(), audio.flac_metadata(), audio.trailing_tags(), options.tags, extras);
    // A cue sheet given with --cue must name places in this audio; one the
    // input carries is kept as it stands, with a warning when it does not.
    if (const char *cue = tta_tags_get(stream.tags.get(), "CUESHEET")) {
        if (!options.tags.cue.empty()) {
            check_cue_sheet_fits(cue, info.sample_count, info.sample_rate, "--cue " + options.tags.cue);
        } else {
            try {
                check_cue_sheet_fits(cue, info.sample_count, info.sample_rate, "its cue sheet");
            } catch (const Failure &e) {
                report_warning(name, std::string(e.what()) + "; kept as it stands (decode --track and --split "
                                                             "need one that fits, or --cue FILE)");
            }
        }
    }
    // The audio's MD5 is known at the end: the tags are written first with a
    // digest of zeros, which takes the same room as the real one. A stream
    // with no other tags gets it in an APEv2 tag after the frames, so that
    // its header stays at its start.
    const bool md5 = !options.no_md5;
    if (md5 && no_fields_or_pictures(stream.tags) && tta_tags_binary_count(stream.tags.get()) == 0 && stream.kinds == 0)
        stream.kinds = TTA_TAG_APEV2;
    if (md5) {
        const std::uint8_t zeros[16] = {};
        tta_tags_set_audio_md5(stream.tags.get(), zeros);
    }
    // --replay-gain: the track's values are known at the end too; the tag
    // in front is written with the widest values, padded later to its room.
    std::unique_ptr<LoudnessWorker> gain;
    if (options.replay_gain) {
        gain = std::make_unique<LoudnessWorker>(info.channels, info.sample_rate, info.bits_per_sample);
        set_tag(stream.tags, "REPLAYGAIN_TRACK_GAIN", "+00.00 dB");
        set_tag(stream.tags, "REPLAYGAIN_TRACK_PEAK", "0.000000");
    }
    StreamTagBytes tags = stream_tag_bytes(stream);
    OutputFile out(target, options.force, true, input == "-" ? nullptr : &audio.identity());
    // The stream follows the tag in front; the writer's offsets count from its header.
    out.write(tags.front.data(), tags.front.size());
    OutputSink sink(out);
    sink.base = tags.front.size();
    tta::writer writer = open_writer(sink, info);
    writing(writer, sink, [&] {
        if (!password.empty()) writer.password(password.data(), password.size());
        writer.threads(worker_threads()).verify(options.verify).md5(md5 || audio.stated_md5());
    });
    Progress progress(name, info.sample_count, double(info.sample_count) / info.sample_rate);
    writing(writer, sink, [&] { writer.progress(&show_progress, &progress); });

    PcmDigest input_digest;
    std::vector<std::uint8_t> pcm(gain ? 0 : std::size_t{read_frames} * fb);
    for (std::uint64_t done = 0; done < info.sample_count;) {
        const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(read_frames, info.sample_count - done));
        // With --replay-gain the samples are read straight into the
        // loudness worker's piece, which the writer then codes from.
        std::uint8_t *const into = gain ? gain->piece(want) : pcm.data();
        const std::uint32_t got = audio.read(into, want);
        if (options.verify) input_digest.add(into, std::size_t{got} * fb);
        if (gain) gain->hand_over(got);
        if (got) writing(writer, sink, [&] { writer.write_pcm(into, got); });
        done += got;
        if (got != want)
            throw Failure("ends after " + std::to_string(done) + " of the " + std::to_string(info.sample_count) +
                          " samples its header declares (truncated?)");
    }
    std::uint8_t digest[16];
    writing(writer, sink, [&] {
        writer.finish();
        if (md5 || audio.stated_md5()) writer.md5(digest);
    });
    if (audio.stated_md5() && std::memcmp(audio.stated_md5(), digest, 16) != 0)
        throw Failure(std::string("its samples do not match ") + audio.stated_md5_source() + "; not encoded");
    std::string gain_note;
    if (gain) {
        const Loudness &track = gain->finish();
        GainValues values;
        values.track_loudness = track.loudness();
        values.track_peak = track.peak();
        set_replay_gain(stream.tags, values);
        const std::string text = gain_text(values.track_loudness);
        gain_note = ", track gain " + (text.empty() ? std::string("none (silent)") : text);
    }
    if (md5) writing(writer, sink, [&] { tta::check(tta_tags_set_audio_md5(stream.tags.get(), digest)); });
    if (md5 || gain) {
        const std::size_t front_size = tags.front.size();
        tags = stream_tag_bytes(stream, front_size);
        out.write_at(0, tags.front.data(), tags.front.size());
    }
    out.write(tags.back.data(), tags.back.size());

    if (options.verify) {
        progress.finish();
        check_written(out, info, password, input_digest.value(), name);
    }
    const double work = progress.elapsed();
    progress.finish();
    out.commit();

    Deletion deletion;
    deletion.read = audio.identity();
    if (!options.delete_input || input == "-") {
    } else if (!audio.identity().regular()) {
        deletion.keep = "it is no regular file, whose tags pelk reads";
    } else if (!stream.left_out.empty()) {
        deletion.keep = "some of its tags are not carried over (" + joined_list(stream.left_out) + ")";
    } else if (stream.dropped) {
        deletion.keep = "--no-tags leaves its tags out of the output";
    } else {
        os::FileStatus written;
        if (os::status_of(target, written) && written.regular())
            deletion.keep = stream_tags_kept(target, stream.tags.get());
    }

    const double pcm_bytes = double(info.sample_count) * fb;
    const double seconds = double(info.sample_count) / info.sample_rate;
    summary.in_bytes += pcm_bytes;
    summary.out_bytes += double(out.size());
    summary.audio_seconds += seconds;
    summary.work_seconds += work;
    report_note(name + " -> " + display_name(target, true) + ": " + audio.description() + ", " +
                format_time(seconds) + ", " + size_and_speed(pcm_bytes, double(out.size()), seconds, work) +
                gain_note + (options.verify ? ", verified" : ""));
    return deletion;
}

}  // namespace

int run_encode(const EncodeOptions &options) {
    FolderWalk walk = options.walk;
    walk.extensions = audio_input_extensions();
    std::vector<BatchInput> inputs = walk_folders(options.inputs, walk);
    if (!options.output.empty() && inputs.size() > 1)
        throw UsageError("-o/--output names one output, and the folders given hold " + counted(inputs.size(), "file") +
                         "; use --output-dir");
    std::string password;
    if (!obtain_run_password(options.password, true, password)) return 1;
    drop_repeated_inputs(inputs);
    std::vector<std::string> targets;
    for (const BatchInput &input : inputs)
        targets.push_back(output_path(input.path, options.output, mirrored(options.output_dir, input), ".tta"));
    RunOutputs outputs;
    std::mutex outputs_lock;
    const int status = run_batch(inputs, targets, "encoded", [&](std::size_t k, Summary &summary) {
        const std::string &input = inputs[k].path;
        const std::string &target = targets[k];
        {
            const std::lock_guard<std::mutex> hold(outputs_lock);
            outputs.check(target);
        }
        const Deletion deletion = encode_one(input, target, options, password, summary);
        {
            const std::lock_guard<std::mutex> hold(outputs_lock);
            outputs.add(target, input);
        }
        if (options.delete_input) delete_input(input, target, deletion, summary);
    });
    wipe(password);
    return status;
}

}  // namespace pelk
