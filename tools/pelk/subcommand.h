// A pelk command on the command line: it registers its own options on the
// app, and once they are parsed checks what the parser cannot and runs.
#ifndef PELK_SUBCOMMAND_H
#define PELK_SUBCOMMAND_H

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <utility>

#include "cli_options.h"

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

// A command whose options go to run_command (commands.h) once parsed and
// checked.
template <class Options, int (*run_command)(const Options &)>
class CommandOf : public Subcommand {
public:
    CommandOf(CLI::App &app, const char *name, const char *about) { command_ = app.add_subcommand(name, about); }
    CLI::App *command() const { return command_; }
    Options &options() { return options_; }
    // A check of what the parser cannot see, made before the command runs
    // (it throws UsageError).
    void check(std::function<void(const Options &)> rule) { check_ = std::move(rule); }

    int run() override {
        if (!ready()) return 0;
        if (check_) check_(options_);
        return run_command(options_);
    }

protected:
    // Readies the inputs; false when there is nothing to do.
    virtual bool ready() { return true; }
    Options options_;

private:
    std::function<void(const Options &)> check_;
};

// One over files named, listed or found in folders: FILE..., --files-from,
// --files0-from, -r and --follow-symlinks come first (what: FILE's help;
// files: what a folder gives).
template <class Options, int (*run_command)(const Options &)>
class FilesCommand : public CommandOf<Options, run_command> {
public:
    FilesCommand(CLI::App &app, const char *name, const char *about, const char *what, const char *files = ".tta files")
        : CommandOf<Options, run_command>(app, name, about) {
        add_inputs(this->command_, this->options_.inputs, list_, what);
        add_walk_options(this->command_, walk_, files);
    }

protected:
    ListedInputs list_;
    FolderWalk walk_;
};

// One that reads TTA streams: they are gathered and checked, and the
// folders among them walked.
template <class Options, int (*run_command)(const Options &)>
class StreamsCommand : public FilesCommand<Options, run_command> {
public:
    using FilesCommand<Options, run_command>::FilesCommand;

protected:
    bool ready() override { return stream_inputs(this->options_.inputs, this->list_, this->walk_); }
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
