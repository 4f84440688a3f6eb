// How pelk's help and command-line errors read: options with the name of
// their value only (no parser notation such as "N:UINT in [1 - 1024]" or
// "REQUIRED"), and every parser error as a "pelk:" message in plain words.
#ifndef PELK_HELP_FORMAT_H
#define PELK_HELP_FORMAT_H

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

namespace pelk {

// Options in this group work but are left out of the help: switches for
// developers and tests.
constexpr const char *developer_group = "Developer";

class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter();
    std::string make_option_opts(const CLI::Option *option) const override;
    std::string make_option_usage(const CLI::Option *option) const override;
    std::string make_footer(const CLI::App *app) const override;
    std::string make_help(const CLI::App *app, std::string name, CLI::AppFormatMode mode) const override;
    std::string make_group(std::string group, bool is_positional,
                           std::vector<const CLI::Option *> options) const override;
};

// Installs the formatter and the error messages on the app (its subcommands
// inherit both when added afterwards).
void use_pelk_help(CLI::App &app);

// The words of a parser error, without the "pelk: error: " in front;
// commands: "encode, decode ... and tag", for a missing command.
std::string parse_error_text(const CLI::Error &error, const std::string &commands);
// The app's commands as that list.
std::string command_list(const CLI::App &app);

// A validator for an option's value: check(text) returns "" when the text is
// good, else the reason (shown as "OPTION: reason").
CLI::Validator value_check(std::function<std::string(const std::string &)> check);

}  // namespace pelk

#endif  // PELK_HELP_FORMAT_H
