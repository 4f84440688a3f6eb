// pelk test's command line.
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

class TestCommand : public Subcommand {
public:
    explicit TestCommand(CLI::App &app) {
        command_ = app.add_subcommand("test", "Check TTA files: header, seek table and every frame's CRC");
        add_inputs(command_, options_.inputs, list_, "Files to check");
        add_walk_options(command_, options_.walk, ".tta files");
        command_->add_flag(
            "--json", options_.json,
            "Write the verdicts as one JSON document on standard output (an array for several files; the "
            "schema is in docs/json.md)");
        command_->add_flag("--no-md5-check", options_.no_md5_check,
                           "Only check the frames, even when the stream stores the MD5 of its audio");
        add_password_options(command_, options_.password, false);
        command_->footer(
            "Writes nothing. Names each damaged frame with its time. A stream that stores the MD5 of its audio\n"
            "is decoded and the digest checked (a password-protected one when its password is given).\n"
            "Exit status 0 only when all is intact.");
    }

    int run() override {
        if (!stream_inputs(options_.inputs, list_, options_.walk)) return 0;
        return run_test(options_);
    }

private:
    TestOptions options_;
    ListedInputs list_;
};

}  // namespace

std::unique_ptr<Subcommand> add_test_command(CLI::App &app) { return std::make_unique<TestCommand>(app); }

}  // namespace pelk
