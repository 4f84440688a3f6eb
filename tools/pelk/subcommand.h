// A pelk command on the command line: it registers its own options on the
// app, and once they are parsed checks what the parser cannot and runs.
#ifndef PELK_SUBCOMMAND_H
#define PELK_SUBCOMMAND_H

#include <CLI/CLI.hpp>

#include <memory>

namespace pelk {

class Subcommand {
public:
    virtual ~Subcommand() = default;
    bool parsed() const { return command_->parsed(); }
    // The exit status (commands.h); UsageError for a command line the
    // parser let through.
    virtual int run() = 0;

protected:
    CLI::App *command_ = nullptr;
};

// Each adds its command to app, in the order the help lists them.
std::unique_ptr<Subcommand> add_encode_command(CLI::App &app);
std::unique_ptr<Subcommand> add_decode_command(CLI::App &app);
std::unique_ptr<Subcommand> add_test_command(CLI::App &app);
std::unique_ptr<Subcommand> add_info_command(CLI::App &app);
std::unique_ptr<Subcommand> add_compare_command(CLI::App &app);
std::unique_ptr<Subcommand> add_tag_command(CLI::App &app);
std::unique_ptr<Subcommand> add_gain_command(CLI::App &app);

}  // namespace pelk

#endif  // PELK_SUBCOMMAND_H
