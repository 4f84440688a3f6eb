// pelk compare's command line.
#include "subcommand.h"

#include "commands.h"

namespace pelk {

// CLI11 writes the parsed values through the references bound below, straight into the options
// reached through compare, so the caller must keep the returned object until app has finished
// parsing.
std::unique_ptr<Subcommand> add_compare_command(CLI::App &app) {
    auto compare = std::make_unique<CommandOf<CompareOptions, run_compare>>(
        app, "compare", "Tell whether two audio files (TTA, WAV, FLAC, WavPack, AIFF, ...) hold the same samples");
    CLI::App *command = compare->command();
    CompareOptions &options = compare->options();
    command->add_option("FILE1", options.first, "First file")->required();
    command->add_option("FILE2", options.second, "Second file")->required();
    command->add_flag("--no-md5-check", options.no_md5_check,
                      "Do not check a TTA stream's audio against its stored MD5");
    command->footer(
        "Compares channels, sample rate, width and every sample, not the headers; a TTA stream's audio is\n"
        "also checked against its stored MD5. Exit status 0 when the same. Samples of different widths are\n"
        "compared at the wider; a difference names the first sample that differs, its channel and values.");
    // The check works on the filled-in options it is handed, not on the reference above, and
    // passes both paths to check_files in one call.
    compare->check([](const CompareOptions &given) { check_files({given.first, given.second}, "", ""); });
    return compare;
}

}  // namespace pelk
