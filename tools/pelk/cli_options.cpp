// The option groups several commands share.
#include "cli_options.h"

#include "help_format.h"
#include "os/identity.h"
#include "report.h"

namespace pelk {

// CLI11 keeps references to password's fields and fills them while parsing, so password must
// outlive the parse. The encoding flag changes only the help texts.
void add_password_options(CLI::App *command, PasswordOptions &password, bool encoding) {
    auto *file = command->add_option("--password-file", password.file,
                                     encoding ? "Protect the streams with the password in the first line of FILE"
                                              : "Password of protected streams: the first line of FILE");
    file->type_name("FILE");
    auto *ask = command->add_flag("--ask-password", password.ask,
                                  encoding ? "Ask for the password on the terminal (twice, without echo)"
                                           : "Ask for the password on the terminal (without echo)");
    // CLI11 records an exclusion on both options, so giving the two together is refused in either
    // order.
    file->excludes(ask);
}

// FILE is not marked as required because the names may all come from a list; gather_inputs makes
// that check after parsing. The two list options exclude each other, so at most one field of list
// is filled.
void add_inputs(CLI::App *command, std::vector<std::string> &inputs, ListedInputs &list, const char *what) {
    command->add_option("FILE", inputs, std::string(what) + "; - reads standard input");
    auto *lines = command->add_option("--files-from", list.lines,
                                      "Read the names of (more) files from LIST, one a line; - reads standard input. "
                                      "Names with a new line need --files0-from");
    lines->type_name("LIST");
    command
        ->add_option("--files0-from", list.nul,
                     "Read the names of (more) files from LIST, each ended by a NUL byte (find -print0); - reads "
                     "standard input")
        ->type_name("LIST")
        ->excludes(lines);
}

// Appends the listed names after those given on the command line. Having no list and no names is a
// usage error, while a list that turns out empty only warns and returns false.
bool gather_inputs(std::vector<std::string> &inputs, const ListedInputs &listed) {
    // The second field tells read_file_list that names end in NUL; it is true exactly when
    // --files0-from was given.
    const FileList list{listed.nul.empty() ? listed.lines : listed.nul, !listed.nul.empty()};
    if (list.path.empty()) {
        if (inputs.empty()) throw UsageError("no FILE given (name the files, or give --files-from LIST)");
        return true;
    }
    const std::string twice = std::string("standard input holds the list of files (") + list.option() +
                              " -); it cannot be read as a file too";
    // Checked before the list is read, so a clash already visible on the command line is refused
    // without consuming standard input.
    if (list.path == "-")
        for (const auto &input : inputs)
            if (input == "-") throw UsageError(twice);
    // Marks where the listed names begin, as read_file_list adds to the end of inputs. With 2
    // names given and 3 listed, the loop below looks at indexes 2 to 4, the earlier ones having
    // been checked above.
    const std::size_t named = inputs.size();
    read_file_list(list, inputs);
    for (std::size_t i = named; i < inputs.size(); ++i)
        if (list.path == "-" && inputs[i] == "-") throw UsageError(twice);
    if (inputs.empty()) {
        report_warning(display_name(list.path), "names no files; nothing to do");
        return false;
    }
    return true;
}

// The check runs on the names as given, before walked_paths replaces them. With both output names
// empty, the only rule of check_files that can fail here is the one against reading standard input
// twice.
bool stream_inputs(std::vector<std::string> &inputs, const ListedInputs &listed, const FolderWalk &walk) {
    if (!gather_inputs(inputs, listed)) return false;
    check_files(inputs, "", "");
    inputs = walked_paths(inputs, walk, stream_extensions());
    return true;
}

void add_walk_options(CLI::App *command, FolderWalk &walk, const char *files) {
    command->add_flag("-r,--recursive", walk.recursive,
                      std::string("A folder given takes the ") + files +
                          " in it and below, in name order; --output-dir then mirrors its tree");
    command->add_flag("--follow-symlinks", walk.follow_links,
                      "In folders, follow symbolic links to files and folders (by default they are passed over; a "
                      "link back up the tree is a loop, passed over)");
}

// The four layout options need --raw-input, so the parser refuses them without it. The opposite
// case, --raw-input without its layout, is left to check_raw_input.
void add_input_options(CLI::App *command, InputOptions &input) {
    auto *ignore = command->add_flag("--ignore-length", input.ignore_length,
                                     "Take the audio of WAV, RF64 and AIFF inputs to the end of the file, whatever "
                                     "length the header gives (for files cut short)");
    auto *raw = command->add_flag("--raw-input", input.raw,
                                  "Inputs are headerless PCM: signed, interleaved, as --channels, --bits, --rate and "
                                  "--endian say");
    ignore->excludes(raw);
    command->add_option("--channels", input.raw_format.channels, "Channels of raw input (1 to 6)")
        ->type_name("N")
        ->needs(raw);
    command->add_option("--bits", input.raw_format.bits, "Bits per sample of raw input (16 to 24; 3 bytes above 16)")
        ->type_name("N")
        ->needs(raw);
    command->add_option("--rate", input.raw_format.sample_rate, "Sample rate of raw input, in Hz")
        ->type_name("HZ")
        ->needs(raw);
    // The function runs only when --endian is given, so otherwise big_endian keeps its initial
    // value. IsMember has passed the word by then, so anything but "big" is "little".
    command
        ->add_option_function<std::string>(
            "--endian", [&input](const std::string &order) { input.raw_format.big_endian = order == "big"; },
            "Byte order of raw input: little (the default) or big")
        ->type_name("ORDER")
        ->check(CLI::IsMember({"little", "big"}))
        ->needs(raw);
}

// Zero stands for not given, so an explicit --channels 0 gets the same message. Ranges are not
// checked here.
void check_raw_input(const InputOptions &input) {
    if (input.raw && (!input.raw_format.channels || !input.raw_format.bits || !input.raw_format.sample_rate))
        throw UsageError("--raw-input needs --channels, --bits and --rate");
}

void check_files(const std::vector<std::string> &inputs, const std::string &output, const std::string &output_dir,
                 bool joins_on_stdout) {
    if (!output.empty() && inputs.size() > 1 && !(joins_on_stdout && output == "-"))
        throw UsageError("-o/--output names one output; with several inputs use --output-dir");
    unsigned stdin_uses = 0;
    // The comparison adds 1 for each "-", so the sum counts uses of standard input.
    for (const auto &input : inputs) stdin_uses += input == "-";
    if (stdin_uses > 1) throw UsageError("standard input (-) can be read only once");
    if (stdin_uses && !output_dir.empty() && output.empty())
        throw UsageError("standard input has no name to put in --output-dir; name the output with -o");
}

// Turns -c into the output name "-", so that later code has one form to handle. It must run before
// check_files, which looks at that name.
void to_stdout(bool asked, const std::vector<std::string> &inputs, std::string &output, const std::string &output_dir,
               bool joins) {
    if (!asked) return;
    if (inputs.size() > 1 && !joins)
        throw UsageError("-c/--stdout takes one input (" + std::to_string(inputs.size()) + " given)");
    if (!output_dir.empty()) throw UsageError("-c/--stdout and --output-dir cannot be used together");
    output = "-";
}

// The parser itself refuses -o beside -c or --output-dir. The pair -c and --output-dir is not
// declared here; to_stdout refuses it after parsing.
CLI::Option *add_output_options(CLI::App *command, std::string &output, bool &to_stdout, std::string &output_dir,
                                bool &force, const char *stdout_help) {
    auto *named =
        command->add_option("-o,--output", output, "Output file for a single input; - writes standard output");
    named->type_name("PATH");
    command->add_flag("-c,--stdout", to_stdout, stdout_help)->excludes(named);
    command->add_option("--output-dir", output_dir, "Put the outputs in DIR instead of beside the inputs")
        ->type_name("DIR")
        ->check(existing_folder())
        ->excludes(named);
    command->add_flag("-f,--force", force, "Overwrite existing outputs");
    return named;
}

// The order matters: to_stdout counts the inputs, so listed names must be in by then, and
// check_files needs the output name that to_stdout may have set.
bool gather_outputs(std::vector<std::string> &inputs, const ListedInputs &listed, bool asked_stdout,
                    std::string &output, const std::string &output_dir, bool joins) {
    if (!gather_inputs(inputs, listed)) return false;
    to_stdout(asked_stdout, inputs, output, output_dir, joins);
    check_files(inputs, output, output_dir, joins);
    return true;
}

// An empty string accepts the value; any other text is the error shown. Only something that exists
// and is not a folder is refused.
CLI::Validator existing_folder() {
    return value_check([](const std::string &path) -> std::string {
        const os::Kind kind = os::kind_of(path);
        // A missing one is made, with its parents, once the command line is sound.
        if (kind != os::Kind::folder && kind != os::Kind::missing) return path + " is not a folder";
        return "";
    });
}

// An empty name means the option was not given. A non-zero result from make_folders is a system
// error code, thrown as a Failure and not a UsageError, since the command line itself was sound.
void make_output_dir(const std::string &folder) {
    if (folder.empty()) return;
    const int error = os::make_folders(folder);
    if (error) throw Failure("--output-dir " + folder + ": cannot make the folder: " + system_error_text(error));
}

}  // namespace pelk
