// The option groups several pelk commands share (inputs, folders, raw
// input, passwords, outputs), and the checks of them the parser cannot make.
#ifndef PELK_CLI_OPTIONS_H
#define PELK_CLI_OPTIONS_H

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "folder_walk.h"
#include "input_options.h"
#include "password.h"

namespace pelk {

// --password-file and --ask-password; encoding: they protect new streams.
void add_password_options(CLI::App *command, PasswordOptions &password, bool encoding);

// FILE..., --files-from LIST and --files0-from LIST: the inputs, named or
// listed (or both).
struct ListedInputs {
    std::string lines, nul;
};
void add_inputs(CLI::App *command, std::vector<std::string> &inputs, ListedInputs &list, const char *what);
// The inputs once the list is read. Returns false when there is nothing to
// do: the list names no files.
bool gather_inputs(std::vector<std::string> &inputs, const ListedInputs &listed);
// The TTA files a command reads: gathered, checked (check_files), and the
// folders among them walked for .tta files. False: nothing to do.
bool stream_inputs(std::vector<std::string> &inputs, const ListedInputs &listed, const FolderWalk &walk);

// -r and --follow-symlinks: folders among the inputs (files: what a folder
// gives, for the help).
void add_walk_options(CLI::App *command, FolderWalk &walk, const char *files);

// --ignore-length, --raw-input and the raw input's layout.
void add_input_options(CLI::App *command, InputOptions &input);
void check_raw_input(const InputOptions &input);

// Checks what the parser cannot: one output name for one input, one use of
// standard input. Several inputs may go to standard output where they are
// joined there (decode).
void check_files(const std::vector<std::string> &inputs, const std::string &output, const std::string &output_dir,
                 bool joins_on_stdout = false);
// -c/--stdout: the one output is standard output (decode's several inputs
// are joined there).
void to_stdout(bool asked, const std::vector<std::string> &inputs, std::string &output, const std::string &output_dir,
               bool joins = false);

// -o/--output, -c/--stdout (stdout_help: its help), --output-dir and
// -f/--force of a command that writes an output for each input. Returns -o.
CLI::Option *add_output_options(CLI::App *command, std::string &output, bool &to_stdout, std::string &output_dir,
                                bool &force, const char *stdout_help);
// The inputs gathered, -c/--stdout applied and the outputs checked (joins:
// as for check_files). False: nothing to do.
bool gather_outputs(std::vector<std::string> &inputs, const ListedInputs &listed, bool asked_stdout,
                    std::string &output, const std::string &output_dir, bool joins = false);

// --output-dir: a folder, or a missing one (made once the command line is sound).
CLI::Validator existing_folder();
// Makes --output-dir (and the folders above it) when it is missing.
void make_output_dir(const std::string &folder);

}  // namespace pelk

#endif  // PELK_CLI_OPTIONS_H
