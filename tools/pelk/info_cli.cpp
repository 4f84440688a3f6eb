// pelk info's command line.
#include "subcommand.h"

#include "commands.h"

namespace pelk {

// --json is bound by reference to a field of info->options(), which CLI11 fills while parsing,
// after this function has returned. run_info tests that field once, so all inputs of a run are
// written in the same form.
std::unique_ptr<Subcommand> add_info_command(CLI::App &app) {
    auto info = std::make_unique<StreamsCommand<InfoOptions, run_info>>(app, "info", "Show what TTA files hold",
                                                                        "Files to inspect");
    info->command()->add_flag(
        "--json", info->options().json,
        "Write one JSON document (an array of them for several files; the schema is in docs/json.md)");
    info->command()->footer(
        "Reads the header and the seek table only; 'pelk test' checks every frame. Exit status 1 when\n"
        "the header or seek table is damaged or the file is truncated.");
    return info;
}

}  // namespace pelk
