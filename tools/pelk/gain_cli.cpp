// pelk gain's command line.
#include "subcommand.h"

#include <memory>
#include <string>

#include "cli_options.h"
#include "folder_walk.h"
#include "gain.h"
#include "help_format.h"
#include "report.h"

namespace pelk {

namespace {

class GainCommand : public Subcommand {
public:
    explicit GainCommand(CLI::App &app) {
        command_ = app.add_subcommand("gain", "Compute ReplayGain 2.0 values and write them into TTA files' tags");
        add_inputs(command_, options_.inputs, list_, "Files to measure");
        add_walk_options(command_, walk_, ".tta files");
        command_->add_flag("--album-by-folder", options_.album_by_folder,
                           "Each folder's files are an album (by default all the files given are one)");
        command_->add_flag("-n,--dry-run", options_.dry_run, "Show the values; write nothing");
        add_password_options(command_, options_.password, false);
        command_->footer(
            "Writes REPLAYGAIN_TRACK_GAIN and _PEAK for each file and REPLAYGAIN_ALBUM_GAIN and _PEAK over its album,\n"
            "for a loudness of -18 LUFS (ITU-R BS.1770 integrated loudness; peaks are sample peaks, 1.0 is full\n"
            "scale). The tags are rewritten as 'pelk tag' does: the frames stay byte-identical. When a file of an\n"
            "album cannot be measured, no file of that album is changed.");
    }

    int run() override {
        if (!stream_inputs(options_.inputs, list_, walk_)) return 0;
        return run_gain(options_);
    }

private:
    GainOptions options_;
    ListedInputs list_;
    FolderWalk walk_;
};

}  // namespace

std::unique_ptr<Subcommand> add_gain_command(CLI::App &app) { return std::make_unique<GainCommand>(app); }

}  // namespace pelk
