/*
 * Puts CLI11's help pages and parser errors into pelk's own wording. use_pelk_help installs both
 * on an app: the HelpFormatter overrides run while CLI11 builds a help page, the failure lambda
 * when a parse error is reported. The lambda sends the error through parse_error_text, and only a
 * result starting with "unknown option " goes on to suggestion, which looks for a near name among
 * the options of the app and its parsed subcommands. The rewording searches for English phrases in
 * CLI11's messages, so it depends on their exact spelling.
 */
#include "help_format.h"

#include <algorithm>
#include <vector>

#include <sstream>

#include "report.h"

namespace pelk {
namespace {

bool starts_with(const std::string &text, const std::string &start) { return text.compare(0, start.size(), start) == 0; }

// The command whose options were being read, for the pointer to its help.
std::string command_of(const CLI::App *app) {
    // Without a filter get_subcommands() lists just the subcommands parsed so far, so this is the
    // first one on the command line, or "" when the error came before a command.
    for (const CLI::App *sub : app->get_subcommands()) return sub->get_name();
    return "";
}

// Levenshtein distance.
std::size_t edit_distance(const std::string &a, const std::string &b) {
    // One row of the distance table is enough: after pass i, row[j] is the distance between the
    // first i characters of a and the first j of b. diagonal keeps the previous pass's row[j - 1],
    // which has been overwritten by the time it is needed.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// " (did you mean --verify?)" for an unknown option close to one of the
// command's (or pelk's own); "" when none is close.
std::string suggestion(const CLI::App *top, const std::string &word) {
    // Short options and the bare "--" get no suggestion, as nearly every short name would be
    // within two edits.
    if (word.size() < 3 || word.compare(0, 2, "--") != 0) return "";
    // A value given with the name is left out of the comparison: "--endain=big" is compared as
    // "--endain". Without '=' find gives npos and the whole word stays.
    const std::string given = word.substr(0, word.find('='));
    // The app's own options come first, and only a strictly smaller distance replaces the best
    // name, so on a tie the earlier one wins.
    std::vector<const CLI::App *> apps = {top};
    for (const CLI::App *sub : top->get_subcommands()) apps.push_back(sub);
    std::string best;
    std::size_t best_distance = ~std::size_t{0};
    for (const CLI::App *app : apps)
        for (const CLI::Option *option : app->get_options())
            for (const std::string &name : option->get_lnames()) {
                const std::size_t d = edit_distance(given, "--" + name);
                if (d < best_distance) {
                    best_distance = d;
                    best = "--" + name;
                }
            }
    // Close: a slip of a letter or two, or a third of a long name.
    if (best.empty() || best_distance > std::max<std::size_t>(2, given.size() / 3)) return "";
    // The limit counts the dashes: "--verfy" has 7 characters, 7 / 3 = 2, so up to 2 edits pass
    // and --verify, 1 away, is offered. A word of 12 characters may be 4 away.
    return " (did you mean " + best + "?)";
}

}  // namespace

HelpFormatter::HelpFormatter() {
    column_width(28);
    // CLI11 looks its headings up by key, so this renames the "Positionals" heading without
    // another override.
    label("Positionals", "Arguments");
}

std::string HelpFormatter::make_help(const CLI::App *app, std::string name, CLI::AppFormatMode mode) const {
    // A left-out group still leaves its blank line behind.
    std::string help = CLI::Formatter::make_help(app, name, mode);
    // Each pass takes one newline out and searches again from the start, so a run of any length
    // shrinks to two, which is one blank line.
    for (std::size_t at; (at = help.find("\n\n\n")) != std::string::npos;) help.erase(at, 1);
    return help;
}

std::string HelpFormatter::make_group(std::string group, bool is_positional,
                                      std::vector<const CLI::Option *> options) const {
    if (group == developer_group) return "";
    return CLI::Formatter::make_group(group, is_positional, options);
}

std::string HelpFormatter::make_option_opts(const CLI::Option *option) const {
    // Positionals and flags (type size 0) show no value name after them.
    if (option->get_positional() || option->get_type_size() == 0 || option->get_type_name().empty()) return "";
    // Validators add their notation to the name ("ORDER:{little,big}"); the
    // help text says what the value may be.
    const std::string name = option->get_type_name();
    // "ORDER:{little,big}" becomes " ORDER"; a name without a colon stays whole. The space
    // separates it from the option's names.
    return " " + name.substr(0, name.find(':'));
}

std::string HelpFormatter::make_option_usage(const CLI::Option *option) const {
    std::string name = option->get_name(true, false);
    // The dots are added before the brackets, so an optional argument taking many values reads
    // "[FILE...]" and a required one "FILE...".
    if (option->get_expected_max() > 1) name += "...";
    return option->get_required() ? name : "[" + name + "]";
}

std::string HelpFormatter::make_footer(const CLI::App *app) const {
    std::string footer = app->get_footer();
    // An empty footer must leave here: back() on an empty string is undefined.
    if (footer.empty()) return footer;
    if (footer.back() != '\n') footer += '\n';
    return footer;
}

std::string command_list(const CLI::App &app) {
    // The filter that accepts everything makes CLI11 list all registered subcommands; without it
    // only the parsed ones would come, as command_of wants.
    const auto subs = app.get_subcommands([](const CLI::App *) { return true; });
    std::string list;
    // Three names give "a, b and c", two give "a and b", one stands alone.
    for (std::size_t i = 0; i < subs.size(); ++i)
        list += (i == 0 ? "" : i + 1 == subs.size() ? " and " : ", ") + subs[i]->get_name();
    return list;
}

// The exception's class picks the branch, and the branch then cuts the message at a phrase it
// expects. Apart from unexpected arguments, a message without that phrase falls through and is
// returned as CLI11 worded it, unless the conversion test at the end applies.
std::string parse_error_text(const CLI::Error &error, const std::string &commands) {
    std::string text = error.what();
    if (dynamic_cast<const CLI::ExtrasError *>(&error)) {
        // "The following argument was not expected: --loud"
        const std::size_t colon = text.find(": ");
        const std::string words = colon == std::string::npos ? text : text.substr(colon + 2);
        const bool option = !words.empty() && words[0] == '-';
        // CLI11 joins the leftover words with spaces, so a space means several. Only the wording
        // for a single option begins with "unknown option ", which use_pelk_help looks for before
        // it asks for a suggestion.
        const bool several = words.find(' ') != std::string::npos;
        return std::string(option ? (several ? "unknown options or extra arguments: " : "unknown option ")
                                  : (several ? "unexpected arguments: " : "unexpected argument: ")) +
               words;
    }
    if (dynamic_cast<const CLI::RequiredError *>(&error)) {
        // A missing command is a RequiredError too and also says "is required", so it has to be
        // caught before the general case, which would make "no A subcommand given" of it.
        if (text.find("subcommand") != std::string::npos)
            return "no command given (the commands are " + commands + ")";
        // "FILE is required"
        const std::size_t is = text.find(" is required");
        if (is != std::string::npos) return "no " + text.substr(0, is) + " given";
    }
    if (dynamic_cast<const CLI::ExcludesError *>(&error)) {
        // "--via-component excludes --raw"
        const std::size_t at = text.find(" excludes ");
        // 10 is the length of " excludes ", and of " requires " below.
        if (at != std::string::npos)
            return text.substr(0, at) + " and " + text.substr(at + 10) + " cannot be used together";
    }
    if (dynamic_cast<const CLI::RequiresError *>(&error)) {
        // "--component-library requires --via-component"
        const std::size_t at = text.find(" requires ");
        if (at != std::string::npos) return text.substr(0, at) + " works only with " + text.substr(at + 10);
    }
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&error)) {
        // "--output: 1 required PATH missing"
        const std::size_t colon = text.find(':');
        // A mismatch that is not about a missing value, such as too many values, keeps CLI11's
        // text.
        if (colon != std::string::npos && text.find("missing") != std::string::npos)
            return text.substr(0, colon) + " needs a value";
    }
    if (dynamic_cast<const CLI::ValidationError *>(&error)) {
        // "--endian: middle not in {little,big}"
        const std::size_t colon = text.find(": "), not_in = text.rfind(" not in {");
        // In the example colon is 8 and not_in is 16: the value is the 6 characters from 10,
        // "middle", and the choices start 9 characters after not_in, past " not in {", and stop
        // before the brace. The result is "--endian: 'middle' is not one of little, big". rfind
        // keeps a value whole that itself contains " not in {".
        if (colon != std::string::npos && not_in != std::string::npos && not_in > colon && text.back() == '}') {
            std::string choices = text.substr(not_in + 9, text.size() - not_in - 10);
            // Stepping by 2 passes the ", " just put in; otherwise the same comma would be found
            // for ever.
            for (std::size_t at = 0; (at = choices.find(',', at)) != std::string::npos; at += 2)
                choices.replace(at, 1, ", ");
            return text.substr(0, colon) + ": '" + text.substr(colon + 2, not_in - colon - 2) + "' is not one of " +
                   choices;
        }
    }
    // 19 is the length of "Could not convert: ".
    if (starts_with(text, "Could not convert: ")) return "not a value this option takes: " + text.substr(19);
    return text;
}

void use_pelk_help(CLI::App &app) {
    app.formatter(std::make_shared<HelpFormatter>());
    app.failure_message([](const CLI::App *top, const CLI::Error &error) {
        const std::string command = command_of(top);
        std::string text = parse_error_text(error, command_list(*top));
        const std::string unknown = "unknown option ";
        // The rest of the text is the single word the user typed, which is what suggestion
        // expects. printable is applied after this, so it covers that word and the suggestion
        // alike.
        if (text.compare(0, unknown.size(), unknown) == 0) text += suggestion(top, text.substr(unknown.size()));
        return "pelk: error: " + printable(text) + "\npelk: run 'pelk " +
               (command.empty() ? "" : command + " ") + "--help' for the options\n";
    });
}

// CLI11 lets a validator rewrite the value it is given; check sees it as const, so the value stays
// as typed. The empty description keeps notation out of the value's name in the help.
CLI::Validator value_check(std::function<std::string(const std::string &)> check) {
    return CLI::Validator([check](std::string &text) { return check(text); }, "");
}

}  // namespace pelk
