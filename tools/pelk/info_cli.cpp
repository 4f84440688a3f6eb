// pelk info's command line.
#include "subcommand.h"

#include <memory>
#include <string>

#include "cli_options.h"
#include "commands.h"
#include "folder_walk.h"
#include "help_format.h"
#include "report.h"

namespace pelk {

namespace {

class InfoCommand : public Subcommand {
public:
    explicit InfoCommand(CLI::App &app) {
        command_ = app.add_subcommand("info", "Show what TTA files hold");
        add_inputs(command_, options_.inputs, list_, "Files to inspect");
        add_walk_options(command_, options_.walk, ".tta files");
        command_->add_flag(
            "--json", options_.json,
            "Write one JSON document (an array of them for several files; the schema is in docs/json.md)");
        command_->footer(
            "Reads the header and the seek table only; 'pelk test' checks every frame. Exit status 1 when\n"
            "the header or seek table is damaged or the file is truncated.");
    }

    int run() override {
        if (!stream_inputs(options_.inputs, list_, options_.walk)) return 0;
        return run_info(options_);
    }

private:
    InfoOptions options_;
    ListedInputs list_;
};

}  // namespace

std::unique_ptr<Subcommand> add_info_command(CLI::App &app) { return std::make_unique<InfoCommand>(app); }

}  // namespace pelk
