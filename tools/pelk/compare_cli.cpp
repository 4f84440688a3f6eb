// pelk compare's command line.
#include "subcommand.h"

#include <memory>
#include <string>

#include "cli_options.h"
#include "commands.h"
#include "help_format.h"

namespace pelk {

namespace {

class CompareCommand : public Subcommand {
public:
    explicit CompareCommand(CLI::App &app) {
        command_ = app.add_subcommand(
            "compare", "Tell whether two audio files (TTA, WAV, FLAC, WavPack, AIFF, ...) hold the same samples");
        command_->add_option("FILE1", options_.first, "First file")->required();
        command_->add_option("FILE2", options_.second, "Second file")->required();
        command_->add_flag("--no-md5-check", options_.no_md5_check,
                           "Do not check a TTA stream's audio against its stored MD5");
        command_->footer(
            "Compares channels, sample rate, width and every sample, not the headers; a TTA stream's audio is\n"
            "also checked against its stored MD5. Exit status 0 when the same. Samples of different widths are\n"
            "compared at the wider; a difference names the first sample that differs, its channel and values.");
    }

    int run() override {
        check_files({options_.first, options_.second}, "", "");
        return run_compare(options_);
    }

private:
    CompareOptions options_;
};

}  // namespace

std::unique_ptr<Subcommand> add_compare_command(CLI::App &app) { return std::make_unique<CompareCommand>(app); }

}  // namespace pelk
