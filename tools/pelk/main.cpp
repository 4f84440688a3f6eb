// pelk: the command line. The options before the command, then the command,
// which registers its own (subcommand.h); exit status 0 when all went well, 1
// when some file failed, 2 for usage errors.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>

#include "help_format.h"
#include "os/cleanup.h"
#include "os/process.h"
#include "output_file.h"
#include "report.h"
#include "subcommand.h"
#include "threads.h"

#ifndef PELK_VERSION
#define PELK_VERSION "unknown"
#endif

namespace {

using namespace pelk;

const char *const command_names[] = {"encode", "decode", "test", "info", "compare", "tag", "gain"};

bool is_command(const std::string &word) {
    for (const char *name : command_names)
        if (word == name) return true;
    return false;
}

// The options before the command that take a value.
bool takes_value(const std::string &word) { return word == "-j" || word == "--threads"; }

// The arguments, with the short forms -e, -d and -t (where a command is
// expected) turned into encode, decode and test.
std::vector<std::string> command_line(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (takes_value(args[i])) {
            ++i;
            continue;
        }
        if (args[i] == "-e" || args[i] == "-d" || args[i] == "-t") {
            args[i] = args[i] == "-e" ? "encode" : args[i] == "-d" ? "decode" : "test";
            break;
        }
        if (args[i].empty() || args[i][0] != '-') break;
    }
    return args;
}

// The first word that is not an option nor an option's value, "" if none.
std::string command_word(const std::vector<std::string> &args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (takes_value(args[i])) {
            ++i;
            continue;
        }
        if (!args[i].empty() && args[i][0] != '-') return args[i];
    }
    return "";
}

CLI::Validator thread_count() {
    return value_check([](const std::string &text) -> std::string {
        char *end = nullptr;
        const unsigned long n = std::strtoul(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || text[0] == '-' || n < 1 || n > 1024)
            return "'" + text + "' is not a number of threads from 1 to 1024";
        return "";
    });
}

}  // namespace

int main(int argc, char **argv) {
    os::start_process(argc, argv);
    os::install_cleanup_handlers();

    CLI::App app{"pelk: lossless audio in TTA streams (encode, decode, test, inspect)", "pelk"};
    use_pelk_help(app);
    app.set_version_flag("--version", "pelk " PELK_VERSION);
    app.require_subcommand(1, 1);
    app.fallthrough();
    bool quiet_flag = false;
    app.add_flag("-q,-s,--quiet,--silent", quiet_flag, "Print nothing but errors");
    bool plain_attributes = false;
    app.add_flag("--no-preserve-attributes", plain_attributes,
                 "New outputs get the usual permissions (umask) and the current time, not the input's");
    unsigned threads = 0;
    app.add_option("-j,--threads", threads, "Frames coded on N threads (encode, decode, test; default: one per core)")
        ->type_name("N")
        ->check(thread_count());
    app.footer(
        "Exit status: 0 all files done and intact, 1 some file failed or is damaged (the others are still done),\n"
        "2 usage error.\n"
        "The short forms -e, -d and -t stand for encode, decode and test (pelk -d song.tta).\n"
        "Run 'pelk COMMAND --help' for the options of a command; 'man pelk' for the whole story.");

    // Each command registers its own options, in the order the help lists them.
    const std::unique_ptr<Subcommand> commands[] = {
        add_encode_command(app), add_decode_command(app), add_test_command(app), add_info_command(app),
        add_compare_command(app), add_tag_command(app), add_gain_command(app)};

    // A misspelt command gets its own message rather than CLI11's.
    std::vector<std::string> args = command_line(argc, argv);
    const std::string word = command_word(args);
    if (!word.empty() && !is_command(word)) {
        report_error("", "unknown command " + word + " (the commands are " + command_list(app) + ")");
        std::fprintf(stderr, "pelk: run 'pelk --help' for the commands and options\n");
        return 2;
    }
    try {
        std::reverse(args.begin(), args.end());  // CLI11 takes them last first
        app.parse(args);
    } catch (const CLI::ParseError &e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
    set_quiet(quiet_flag);
    set_preserve_attributes(!plain_attributes);
    set_worker_threads(threads);

    std::string command;
    for (const CLI::App *sub : app.get_subcommands()) command = sub->get_name();
    try {
        for (const auto &sub : commands)
            if (sub->parsed()) return sub->run();
    } catch (const UsageError &e) {
        report_error("", e.what());
        std::fprintf(stderr, "pelk: run 'pelk %s--help' for the options\n", command.empty() ? "" : (command + " ").c_str());
        return 2;
    } catch (const std::bad_alloc &) {
        report_error("", "out of memory");
        return 1;
    } catch (const std::exception &e) {
        report_error("", e.what());
        return 1;
    }
    return 2;
}
