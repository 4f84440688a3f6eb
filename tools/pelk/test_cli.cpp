// pelk test's command line.
#include "subcommand.h"

#include "commands.h"

namespace pelk {

// The flags bind to fields of the options that the command object gives out, and CLI11 fills them
// during parsing, after this function has returned. The caller therefore has to keep the returned
// object through parsing and the run.
std::unique_ptr<Subcommand> add_test_command(CLI::App &app) {
    // run_test is bound as a template argument, so nothing in this function calls it directly.
    auto test = std::make_unique<StreamsCommand<TestOptions, run_test>>(
        app, "test", "Check TTA files: header, seek table and every frame's CRC", "Files to check");
    CLI::App *command = test->command();
    TestOptions &options = test->options();
    command->add_flag("--json", options.json,
                      "Write the verdicts as one JSON document on standard output (an array for several files; the "
                      "schema is in docs/json.md)");
    command->add_flag("--no-md5-check", options.no_md5_check,
                      "Only check the frames, even when the stream stores the MD5 of its audio");
    add_password_options(command, options.password, false);
    command->footer(
        "Writes nothing. Names each damaged frame with its time. A stream that stores the MD5 of its audio\n"
        "is decoded and the digest checked (a password-protected one when its password is given).\n"
        "Exit status 0 only when all is intact.");
    return test;
}

}  // namespace pelk
