// pelk gain's command line.
#include "subcommand.h"

#include "gain.h"

namespace pelk {

// CLI11 keeps references to the bools handed to add_flag and writes to them while parsing, after
// this function has returned. They must therefore be fields of the object behind gain->options(),
// never locals of this function.
std::unique_ptr<Subcommand> add_gain_command(CLI::App &app) {
    auto gain = std::make_unique<StreamsCommand<GainOptions, run_gain>>(
        app, "gain", "Compute ReplayGain 2.0 values and write them into TTA files' tags", "Files to measure");
    GainOptions &options = gain->options();
    // Given a/1.tta, a/2.tta and b/1.tta, the default is one album of three files; with the flag
    // it is one of two and one of one.
    gain->command()->add_flag("--album-by-folder", options.album_by_folder,
                              "Each folder's files are an album (by default all the files given are one)");
    gain->command()->add_flag("-n,--dry-run", options.dry_run, "Show the values; write nothing");
    add_password_options(gain->command(), options.password, false);
    gain->command()->footer(
        "Writes REPLAYGAIN_TRACK_GAIN and _PEAK for each file and REPLAYGAIN_ALBUM_GAIN and _PEAK over its album,\n"
        "for a loudness of -18 LUFS (ITU-R BS.1770 integrated loudness; peaks are sample peaks, 1.0 is full\n"
        "scale). The tags are rewritten as 'pelk tag' does: the frames stay byte-identical. When a file of an\n"
        "album cannot be measured, no file of that album is changed.");
    return gain;
}

}  // namespace pelk
