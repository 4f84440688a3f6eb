// pelk gain FILE...: ReplayGain 2.0. Each stream is decoded and measured
// (BS.1770 loudness, sample peak); the files given together are one album,
// or, with --album-by-folder, those of each folder. The values are written
// as REPLAYGAIN_TRACK_GAIN/PEAK and REPLAYGAIN_ALBUM_GAIN/PEAK through the
// same checked rewrite as pelk tag: the frames stay byte-identical. A file
// that cannot be measured (unreadable, damaged, wrong format) fails, and the
// files of its album are then left as they were: an album value without one
// of its tracks would be wrong.
#include <tta/tta.h>

#include <cmath>
#include <map>
#include <memory>

#include "commands.h"
#include "gain.h"
#include "loudness.h"
#include "paths.h"
#include "progress.h"
#include "report.h"
#include "tags.h"
#include "threads.h"

namespace pelk {

namespace {

struct Measured {
    std::string input;
    std::unique_ptr<Loudness> loudness;
    bool ok = false;
};

class Reader {
public:
    explicit Reader(const std::string &path) {
        const tta_status s = tta_reader_open_path(&reader_, path.c_str());
        if (s != TTA_OK) throw Failure(std::string("cannot read the stream: ") + tta_strerror(s));
    }
    ~Reader() { tta_reader_close(reader_); }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    tta_reader *get() const { return reader_; }
    void check(tta_status s) const {
        if (s == TTA_E_DAMAGED_FRAME)
            throw Failure("frame damaged (run 'pelk test'); its loudness cannot be measured, nothing was written");
        if (s != TTA_OK) throw Failure(std::string("cannot decode the stream: ") + tta_strerror(s));
    }

private:
    tta_reader *reader_ = nullptr;
};

// Decodes the whole stream into a new measurement.
std::unique_ptr<Loudness> measure(const std::string &input, const std::string &password) {
    if (input == "-") throw Failure("pelk gain writes the values into the file; standard input cannot take them");
    const Reader reader(input);
    tta_stream_info info{};
    reader.check(tta_reader_info(reader.get(), &info));
    if (info.keyed && password.empty())
        throw Failure("the stream is password-protected; give its password (--password-file or --ask-password)");
    if (!password.empty()) reader.check(tta_reader_set_password(reader.get(), password.data(), password.size()));
    reader.check(tta_reader_set_threads(reader.get(), worker_threads()));
    reader.check(tta_reader_set_damage_is_error(reader.get(), 1));
    const tta_format &f = info.format;
    auto loudness = std::make_unique<Loudness>(f.channels, f.sample_rate, f.bits_per_sample);
    Progress progress(display_name(input) + " (measuring)", f.sample_count, double(f.sample_count) / f.sample_rate);
    constexpr std::size_t piece = 1u << 16;
    std::vector<std::int32_t> samples(piece * f.channels);
    std::uint64_t done = 0;
    for (std::size_t frames = 1; frames;) {
        reader.check(tta_reader_read_s32(reader.get(), samples.data(), piece, &frames));
        loudness->add(samples.data(), frames);
        done += frames;
        progress.update(done);
    }
    progress.finish();
    if (tta_reader_missing_samples(reader.get()))
        throw Failure("the file is cut short; its loudness cannot be measured, nothing was written");
    return loudness;
}

// The album each file belongs to: all one, or one per folder.
std::map<std::string, std::vector<std::size_t>> albums(const std::vector<Measured> &files, bool by_folder) {
    std::map<std::string, std::vector<std::size_t>> out;
    for (std::size_t i = 0; i < files.size(); ++i) out[by_folder ? folder_of(files[i].input) : ""].push_back(i);
    return out;
}

}  // namespace

void set_replay_gain(tta::tag_set &tags, const GainValues &values) {
    const auto put = [&tags](const char *name, const std::string &text) {
        if (text.empty())
            tta_tags_remove(tags.get(), name, nullptr);
        else
            set_tag(tags, name, text);
    };
    put("REPLAYGAIN_TRACK_GAIN", gain_text(values.track_loudness));
    put("REPLAYGAIN_TRACK_PEAK", peak_text(values.track_peak));
    if (values.album) {
        put("REPLAYGAIN_ALBUM_GAIN", gain_text(values.album_loudness));
        put("REPLAYGAIN_ALBUM_PEAK", peak_text(values.album_peak));
    }
}

int run_gain(const GainOptions &options) {
    std::string password;
    try {
        password = obtain_password(options.password, false);
    } catch (const Failure &e) {
        report_error("", e.what());
        return 1;
    }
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
    wipe(password);
    for (const auto &album : albums(files, options.album_by_folder)) {
        std::vector<const Loudness *> tracks;
        std::string failed;
        double album_peak = 0;
        for (std::size_t i : album.second) {
            if (!files[i].ok) {
                failed = display_name(files[i].input);
                continue;
            }
            tracks.push_back(files[i].loudness.get());
            album_peak = std::max(album_peak, files[i].loudness->peak());
        }
        const double album_loud = album_loudness(tracks);
        for (std::size_t i : album.second) {
            if (!files[i].ok) continue;
            const std::string name = display_name(files[i].input);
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
            if (options.dry_run) {
                report_note(line + " (not written)");
                continue;
            }
            try {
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
