// pelk gain FILE...: ReplayGain 2.0. Each stream is decoded and measured
// (BS.1770 loudness, sample peak); the files given together are one album,
// or, with --album-by-folder, those of each folder. The values are written
// as REPLAYGAIN_TRACK_GAIN/PEAK and REPLAYGAIN_ALBUM_GAIN/PEAK through the
// same checked rewrite as pelk tag: the frames stay byte-identical. A file
// that cannot be measured (unreadable, damaged, wrong format) fails, and the
// files of its album are then left as they were: an album value without one
// of its tracks would be wrong.
#include <tta/tta.hpp>

#include <cmath>
#include <map>
#include <memory>

#include "commands.h"
#include "gain.h"
#include "loudness.h"
#include "paths.h"
#include "progress.h"
#include "report.h"
#include "tag_command.h"
#include "tag_edits.h"
#include "threads.h"

namespace pelk {

namespace {

// One input's result. loudness is null unless ok is set, so ok must be tested before it is used.
struct Measured {
    std::string input;
    std::unique_ptr<Loudness> loudness;
    bool ok = false;
};

// pelk's message for a failure of the reader while measuring.
Failure measure_failure(const tta::error &e) {
    // Only this status gets the advice to run the test command; the others carry the library's own
    // text.
    if (e.status() == TTA_E_DAMAGED_FRAME)
        return Failure("frame damaged (run 'pelk test'); its loudness cannot be measured, nothing was written");
    return Failure(std::string("cannot decode the stream: ") + e.what());
}

// Decodes the whole stream into a new measurement.
std::unique_ptr<Loudness> measure(const std::string &input, const std::string &password) {
    if (input == "-") throw Failure("pelk gain writes the values into the file; standard input cannot take them");
    // Held by pointer so that opening can have its own try block and message while the reader
    // lives on after it.
    std::unique_ptr<tta::reader> opened;
    try {
        opened = std::make_unique<tta::reader>(input.c_str());
    } catch (const tta::error &e) {
        throw Failure(std::string("cannot read the stream: ") + e.what());
    }
    tta::reader &reader = *opened;
    try {
        const tta_stream_info info = reader.info();
        // Checked before any decoding, so that a missing password is reported as such and not as a
        // decoding error.
        if (info.keyed && password.empty())
            throw Failure("the stream is password-protected; give its password (--password-file or --ask-password)");
        if (!password.empty()) reader.password(password.data(), password.size());
        // Damage has to raise an error here, which measure_failure() then words; a measurement
        // with a damaged frame in it must not pass as good.
        reader.threads(worker_threads()).damage_is_error(true);
        const tta_format &f = info.format;
        auto loudness = std::make_unique<Loudness>(f.channels, f.sample_rate, f.bits_per_sample);
        Progress progress(display_name(input) + " (measuring)", f.sample_count,
                          double(f.sample_count) / f.sample_rate);
        // 65536 sample frames a read; for stereo the buffer holds 131072 values.
        constexpr std::size_t piece = 1u << 16;
        std::vector<std::int32_t> samples(piece * f.channels);
        std::uint64_t done = 0;
        for (std::size_t frames; (frames = reader.read_s32(samples.data(), piece)) != 0;) {
            loudness->add(samples.data(), frames);
            done += frames;
            progress.update(done);
        }
        progress.finish();
        // Reading a file that was cut short can also end with a count of 0, so the loss is asked
        // for once the loop is done.
        if (reader.missing_samples())
            throw Failure("the file is cut short; its loudness cannot be measured, nothing was written");
        return loudness;
    } catch (const tta::error &e) {
        throw measure_failure(e);
    }
}

// The album each file belongs to: all one, or one per folder.
std::map<std::string, std::vector<std::size_t>> albums(const std::vector<Measured> &files, bool by_folder) {
    std::map<std::string, std::vector<std::size_t>> out;
    // Holds indices into files, under the folder or under one empty key. By folder, a/1.tta,
    // b/1.tta and a/2.tta give a: 0, 2 and b: 1. The map sorts its keys, so albums are handled in
    // folder order, not input order.
    for (std::size_t i = 0; i < files.size(); ++i) out[by_folder ? folder_of(files[i].input) : ""].push_back(i);
    return out;
}

}  // namespace

void set_replay_gain(tta::tag_set &tags, const GainValues &values) {
    const auto put = [&tags](const char *name, const std::string &text) {
        // An empty text means there is no value to give, so a field left from an earlier run is
        // removed and not kept as if it still held.
        if (text.empty())
            tta_tags_remove(tags.get(), name, nullptr);
        else
            set_tag(tags, name, text);
    };
    put("REPLAYGAIN_TRACK_GAIN", gain_text(values.track_loudness));
    put("REPLAYGAIN_TRACK_PEAK", peak_text(values.track_peak));
    // Without album values, album fields already in the tags are left untouched.
    if (values.album) {
        put("REPLAYGAIN_ALBUM_GAIN", gain_text(values.album_loudness));
        put("REPLAYGAIN_ALBUM_PEAK", peak_text(values.album_peak));
    }
}

// Works in two passes, because the album values need every track measured before the first file is
// written. One failed file does not stop the run, but makes the result 1.
int run_gain(const GainOptions &options) {
    std::string password;
    if (!obtain_run_password(options.password, false, password)) return 1;
    std::vector<Measured> files(options.inputs.size());
    int status = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].input = options.inputs[i];
        try {
            files[i].loudness = measure(files[i].input, password);
            files[i].ok = true;
        } catch (const Failure &e) {
            report_error(display_name(files[i].input), e.what());
            status = 1;
        }
    }
    // Measuring was the last step to need the password; the tag edits below do without it.
    wipe(password);
    for (const auto &album : albums(files, options.album_by_folder)) {
        std::vector<const Loudness *> tracks;
        // Names a file of the album that could not be measured; with several, the last one. While
        // it is empty the album is complete.
        std::string failed;
        double album_peak = 0;
        for (std::size_t i : album.second) {
            if (!files[i].ok) {
                failed = display_name(files[i].input);
                continue;
            }
            tracks.push_back(files[i].loudness.get());
            // The album's peak is the highest of its tracks' peaks: 0.5 and 0.9 give 0.9.
            album_peak = std::max(album_peak, files[i].loudness->peak());
        }
        // Takes the tracks' measurements, not their finished loudness figures. The pointers are
        // borrowed from files, which outlives them.
        const double album_loud = album_loudness(tracks);
        for (std::size_t i : album.second) {
            // Already reported in the first pass, so it gets no second message.
            if (!files[i].ok) continue;
            const std::string name = display_name(files[i].input);
            // The good tracks of an incomplete album are each reported and skipped, their track
            // values included.
            if (!failed.empty()) {
                report_error(name, "left as it was: " + failed + " of its album could not be measured");
                status = 1;
                continue;
            }
            const Loudness &track = *files[i].loudness;
            const GainValues values{track.loudness(), track.peak(), true, album_loud, album_peak};
            const std::string track_gain = gain_text(values.track_loudness);
            std::string line = name + ": track " + (track_gain.empty() ? "silent (no gain)" : track_gain) +
                               ", peak " + peak_text(values.track_peak) + "; album " +
                               (std::isfinite(album_loud) ? gain_text(album_loud) : "silent (no gain)") + ", peak " +
                               peak_text(album_peak);
            // Comes after the album check, so a dry run reports the same incomplete albums and
            // returns the same status for them.
            if (options.dry_run) {
                report_note(line + " (not written)");
                continue;
            }
            try {
                // Files are rewritten one after another, so a failure here does not undo those
                // already written; the rest of the album still gets its values.
                edit_stream_tags(files[i].input, "", [&](tta::tag_set &tags) { set_replay_gain(tags, values); });
                report_note(line);
            } catch (const Failure &e) {
                report_error(name, e.what());
                status = 1;
            }
        }
    }
    return status;
}

}  // namespace pelk
