// pelk: the command line. Subcommands encode, decode, test and info; exit
// status 0 when all went well, 1 when some file failed, 2 for usage errors.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "audio_output.h"
#include "batch.h"
#include "commands.h"
#include "folder_walk.h"
#include "gain.h"
#include "help_format.h"
#include "os/cleanup.h"
#include "os/identity.h"
#include "os/process.h"
#include "output_file.h"
#include "report.h"
#include "tag_cli.h"
#include "tag_command.h"
#include "threads.h"

#ifndef PELK_VERSION
#define PELK_VERSION "unknown"
#endif

namespace {

using namespace pelk;

void add_password_options(CLI::App *command, PasswordOptions &password, bool encoding) {
    auto *file = command->add_option("--password-file", password.file,
                                     encoding ? "Protect the streams with the password in the first line of FILE"
                                              : "Password of protected streams: the first line of FILE");
    file->type_name("FILE");
    auto *ask = command->add_flag("--ask-password", password.ask,
                                  encoding ? "Ask for the password on the terminal (twice, without echo)"
                                           : "Ask for the password on the terminal (without echo)");
    file->excludes(ask);
}

// FILE..., --files-from LIST and --files0-from LIST: the inputs, named or
// listed (or both).
struct ListedInputs {
    std::string lines, nul;
};

void add_inputs(CLI::App *command, std::vector<std::string> &inputs, ListedInputs &list, const char *what) {
    command->add_option("FILE", inputs, std::string(what) + "; - reads standard input");
    auto *lines = command->add_option("--files-from", list.lines,
                                      "Read the names of (more) files from LIST, one a line; - reads standard input. "
                                      "Names with a new line need --files0-from");
    lines->type_name("LIST");
    command->add_option("--files0-from", list.nul,
                        "Read the names of (more) files from LIST, each ended by a NUL byte (find -print0); - reads "
                        "standard input")
        ->type_name("LIST")
        ->excludes(lines);
}

// The inputs once the list is read. Returns false when there is nothing to
// do: the list names no files.
bool gather_inputs(std::vector<std::string> &inputs, const ListedInputs &listed) {
    const FileList list{listed.nul.empty() ? listed.lines : listed.nul, !listed.nul.empty()};
    if (list.path.empty()) {
        if (inputs.empty()) throw UsageError("no FILE given (name the files, or give --files-from LIST)");
        return true;
    }
    const std::string twice = std::string("standard input holds the list of files (") + list.option() +
                              " -); it cannot be read as a file too";
    if (list.path == "-")
        for (const auto &input : inputs)
            if (input == "-") throw UsageError(twice);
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

// -r and --follow-symlinks: folders among the inputs.
void add_walk_options(CLI::App *command, FolderWalk &walk, const char *files) {
    command->add_flag("-r,--recursive", walk.recursive,
                      std::string("A folder given takes the ") + files +
                          " in it and below, in name order; --output-dir then mirrors its tree");
    command->add_flag("--follow-symlinks", walk.follow_links,
                      "In folders, follow symbolic links to files and folders (by default they are passed over; a "
                      "link back up the tree is a loop, passed over)");
}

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
    command->add_option_function<std::string>(
               "--endian", [&input](const std::string &order) { input.raw_format.big_endian = order == "big"; },
               "Byte order of raw input: little (the default) or big")
        ->type_name("ORDER")
        ->check(CLI::IsMember({"little", "big"}))
        ->needs(raw);
}

// --cue and --replay-gain serve --track and --split; --split writes files
// of a stream that is read from its start, named by its tracks.
void check_track_options(const DecodeOptions &decode, const CLI::Option &cue, const CLI::Option &gain) {
    const bool tracks = decode.track.first || decode.split;
    if (cue.count() && !tracks) throw UsageError("--cue serves --track and --split");
    if (gain.count() && !tracks) throw UsageError("--replay-gain (decode) serves --track and --split");
    if (cue.count() && decode.inputs.size() > 1) throw UsageError("--cue gives the cue sheet of one input, not of " +
                                                                  std::to_string(decode.inputs.size()));
    for (const std::string &input : decode.inputs) {
        if (decode.split && input == "-")
            throw UsageError("--split writes files named by the tracks of a file; standard input cannot be split");
        if (decode.replay_gain && input == "-")
            throw UsageError("--replay-gain reads the stream twice; standard input cannot be read again");
    }
}

void check_raw_input(const InputOptions &input) {
    if (input.raw && (!input.raw_format.channels || !input.raw_format.bits || !input.raw_format.sample_rate))
        throw UsageError("--raw-input needs --channels, --bits and --rate");
}

// Checks what the parser cannot: one output name for one input, one use of
// standard input. Several inputs may go to standard output where they are
// joined there (decode).
void check_files(const std::vector<std::string> &inputs, const std::string &output, const std::string &output_dir,
                 bool joins_on_stdout = false) {
    if (!output.empty() && inputs.size() > 1 && !(joins_on_stdout && output == "-"))
        throw UsageError("-o/--output names one output; with several inputs use --output-dir");
    unsigned stdin_uses = 0;
    for (const auto &input : inputs) stdin_uses += input == "-";
    if (stdin_uses > 1) throw UsageError("standard input (-) can be read only once");
    if (stdin_uses && !output_dir.empty() && output.empty())
        throw UsageError("standard input has no name to put in --output-dir; name the output with -o");
}

// -c/--stdout: the one output is standard output (decode's several inputs
// are joined there).
void to_stdout(bool asked, const std::vector<std::string> &inputs, std::string &output, const std::string &output_dir,
               bool joins = false) {
    if (!asked) return;
    if (inputs.size() > 1 && !joins) throw UsageError("-c/--stdout takes one input (" + std::to_string(inputs.size()) + " given)");
    if (!output_dir.empty()) throw UsageError("-c/--stdout and --output-dir cannot be used together");
    output = "-";
}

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

CLI::Validator existing_folder() {
    return value_check([](const std::string &path) -> std::string {
        const os::Kind kind = os::kind_of(path);
        // A missing one is made, with its parents, once the command line is sound.
        if (kind != os::Kind::folder && kind != os::Kind::missing) return path + " is not a folder";
        return "";
    });
}

// Makes --output-dir (and the folders above it) when it is missing.
void make_output_dir(const std::string &folder) {
    if (folder.empty()) return;
    const int error = os::make_folders(folder);
    if (error) throw Failure("--output-dir " + folder + ": cannot make the folder: " + system_error_text(error));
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

    EncodeOptions encode;
    auto *enc = app.add_subcommand("encode", "Encode WAV, AIFF, FLAC, WavPack and other PCM files (16 to 24 bits, "
                                             "1 to 6 channels) to TTA");
    ListedInputs encode_list, decode_list, test_list, info_list;
    add_inputs(enc, encode.inputs, encode_list, "Input files");
    add_walk_options(enc, encode.walk, "audio files (.wav, .aiff, .flac, .w64, .rf64, .caf, .au)");
    auto *enc_out = enc->add_option("-o,--output", encode.output, "Output file for a single input; - writes standard output");
    enc_out->type_name("PATH");
    bool enc_stdout = false;
    enc->add_flag("-c,--stdout", enc_stdout, "Write the stream to standard output (as -o -)")->excludes(enc_out);
    enc->add_option("--output-dir", encode.output_dir, "Put the outputs in DIR instead of beside the inputs")
        ->type_name("DIR")
        ->check(existing_folder())
        ->excludes(enc_out);
    enc->add_flag("-f,--force", encode.force, "Overwrite existing outputs");
    enc->add_flag("-V,--verify", encode.verify, "Decode each new stream and compare every sample before keeping it");
    enc->add_flag("--delete-input", encode.delete_input,
                  "Delete each input once its stream is written and verified (implies --verify)");
    // flac's compression levels: this format has one mode, so they are
    // taken (a script written for flac runs) and change nothing.
    std::string level;
    for (const char *name : {"-0", "-1", "-2", "-3", "-4", "-5", "-6", "-7", "-8", "--fast", "--best"})
        enc->add_flag_function(name, [&level, name](std::int64_t) { level = name; }, "")->group("");
    enc->add_flag("--replay-gain", encode.replay_gain,
                  "Measure each input's loudness while encoding and store REPLAYGAIN_TRACK_GAIN and _PEAK (for "
                  "album values run 'pelk gain' on the album's files)");
    enc->add_flag("--no-md5", encode.no_md5,
                  "Store no MD5 of the audio in the tags (by default it is stored, so that decoding and pelk test "
                  "can check the samples, and a wrong password is caught)");
    add_password_options(enc, encode.password, true);
    add_input_options(enc, encode.input);
    enc->add_flag("--no-foreign-chunks", encode.input.no_foreign_chunks,
                  "Leave out the chunks of WAV, RF64, W64 and AIFF inputs other than their format and audio (bext, cue , LIST, "
                  "MARK, ...), which the stream otherwise keeps so that a decode to the same container gives the "
                  "input back byte for byte");
    add_encode_tag_options(enc, encode.tags);
    enc->footer(
        "Each FILE.ext becomes FILE.tta. Samples are never converted: 8-bit, 32-bit, floating-point and\n"
        "compressed inputs, and more than 6 channels, are refused.\n"
        "WavPack (.wv) is read when lossless: a hybrid file only with its correction file (.wvc) beside it.\n"
        "Standard input (-) reads every format; those read with seeks (WavPack, CAF, W64, ...), WAV and AIFF (for\n"
        "their chunks; not with --no-foreign-chunks), and raw PCM are first copied to an unnamed temporary file\n"
        "in $TMPDIR (or /tmp).\n"
        "Its output goes to standard output unless -o is given. Writing standard output:\n"
        "the seek table at the start of a stream is known only at its end, so the stream is built in a temporary\n"
        "file in $TMPDIR (or /tmp) and copied out once complete.");

    DecodeOptions decode;
    auto *dec = app.add_subcommand("decode", "Decode TTA files to WAV, AIFF, W64, RF64, CAF, FLAC or raw PCM");
    add_inputs(dec, decode.inputs, decode_list, "Input files");
    add_walk_options(dec, decode.walk, ".tta files");
    auto *dec_out = dec->add_option("-o,--output", decode.output, "Output file for a single input; - writes standard output");
    dec_out->type_name("PATH");
    bool dec_stdout = false;
    dec->add_flag("-c,--stdout", dec_stdout, "Write the audio to standard output (as -o -); several inputs of one format one after another")->excludes(dec_out);
    dec->add_option("--output-dir", decode.output_dir, "Put the outputs in DIR instead of beside the inputs")
        ->type_name("DIR")
        ->check(existing_folder())
        ->excludes(dec_out);
    dec->add_flag("-f,--force", decode.force, "Overwrite existing outputs");
    auto *delete_input = dec->add_flag("--delete-input", decode.delete_input,
                                       "Delete each stream once it is decoded whole with every frame intact");
    dec->add_flag("--pad-missing", decode.pad_missing,
                  "When a stream ends early, write silence for the frames it lacks (by default the output ends "
                  "where the stream does)");
    auto *start = dec->add_option("--skip,--start", "Begin the output at this place: seconds (12.5), m:ss.sss, "
                                                    "h:mm:ss.sss or a sample number (123456s)")
                      ->type_name("TIME")
                      ->check(value_check([&decode](const std::string &text) {
                          return parse_position(text, decode.range.start);
                      }));
    auto *until = dec->add_option("--until", "End the output before this place (as for --skip), or after a length "
                                             "from the start (+30, +1:00, +44100s), or a length before the end (-30)")
                      ->type_name("TIME")
                      ->check(value_check([&decode](const std::string &text) {
                          return parse_until(text, decode.range);
                      }));
    auto *track = dec->add_option("--track", "Decode only track N of the cue sheet, or tracks N to M (3-5), exact to "
                                             "the sample")
                      ->type_name("N[-M]")
                      ->check(value_check([&decode](const std::string &text) {
                          return parse_track_choice(text, decode.track);
                      }));
    auto *split = dec->add_flag("--split", decode.split,
                                "Write every track of the cue sheet to a file of its own, 'NN - TITLE.EXT', in the "
                                "input's folder or --output-dir");
    auto *cue = dec->add_option("--cue", decode.cue,
                                "The cue sheet for --track and --split: a .cue file (one FILE line), or a FLAC file "
                                "whose CUESHEET is taken (default: the one the stream stores)")
                    ->type_name("FILE");
    auto *track_gain = dec->add_flag("--replay-gain", decode.replay_gain,
                                     "With --track or --split: each output gets its REPLAYGAIN_TRACK_GAIN and _PEAK, "
                                     "and with --split REPLAYGAIN_ALBUM_GAIN and _PEAK over the tracks (the stream is "
                                     "read twice)");
    bool raw = false;
    auto *raw_flag = dec->add_flag("--raw", raw, "The same as --format raw: bare PCM (little-endian, signed, 2 bytes a "
                                                 "sample at 16 bits, 3 above) to FILE.raw");
    auto *format = dec->add_option("--format", decode.format,
                                   "Output format: wav, aiff, w64, rf64, caf, flac, oga (Ogg FLAC) or raw (default: from the "
                                   "output's extension, else wav)")
                       ->type_name("NAME")
                       ->check(value_check([](const std::string &name) -> std::string {
                           OutputFormat f;
                           if (parse_output_format(name, f)) return "";
                           return "'" + name + "' is no format pelk writes (" + format_names() + ")";
                       }))
                       ->excludes(raw_flag);
    // A developer's switch: it works, but the user's help does not list it.
    auto *via = dec->add_flag("--via-component", decode.via_component,
                              "Decode through the PelkNative component's IDecoder::Decode and write its WAV image "
                              "as it is (the whole stream is held in memory)")
                    ->group(developer_group);
    dec->add_option("--component-library", decode.component, "The component library to load (default: the installed one, by its versioned name)")
        ->type_name("PATH")
        ->group(developer_group)
        ->needs(via);
    add_password_options(dec, decode.password, false);
    dec->add_flag("--no-md5-check", decode.no_md5_check, "Do not check the decoded audio against its stored MD5");
    // An excerpt is not the whole stream, and the component reports no damage.
    delete_input->excludes(start)->excludes(until)->excludes(track)->excludes(split);
    track->excludes(split)->excludes(start)->excludes(until);
    split->excludes(start)->excludes(until)->excludes(dec_out)->excludes("--stdout");
    via->excludes(track)->excludes(split);
    via->excludes(start)->excludes(until)->excludes(raw_flag)->excludes(format)->excludes(delete_input)->excludes("--password-file")->excludes("--ask-password");
    dec->footer(
        "Each FILE.tta becomes FILE.wav: plain PCM for 16- and 24-bit mono or stereo, WAVE_FORMAT_EXTENSIBLE\n"
        "with the valid bits for other widths and more channels, RF64 beyond 4 GiB. Other formats by the\n"
        "extension of -o (.aiff, .w64, .rf64, .caf, .flac, .raw) or --format.\n"
        "Ranges: --skip 1:30 --until +30 is the 30 seconds from 1:30; 44100s is a sample number.\n"
        "Tracks: --track 3 (or 2-4) and --split by the stream's cue sheet or --cue FILE, exact to the sample;\n"
        "a track runs from its INDEX 01 to the next one's (a pregap belongs to the track before it). --split\n"
        "names each file NN - TITLE.EXT ('/ \\ : * ? \" < > |' become '_') and writes none while a name is taken.\n"
        "A damaged frame is reported with its number and time and replaced by silence; the output is\n"
        "complete and the exit status is 1. Standard input (-) decodes to standard output unless -o is given.\n"
        "Several inputs with -c (or -o -) are written one after another when their formats agree.\n"
        "A stream that stores the MD5 of its audio (pelk encode stores it) is checked against it: a wrong\n"
        "password or damage the CRCs missed is then reported, exit status 1. Without it a wrong password\n"
        "cannot be told for sure: the stream decodes to noise (a warning names it when it sounds so).");

    TestOptions test;
    auto *tst = app.add_subcommand("test", "Check TTA files: header, seek table and every frame's CRC");
    add_inputs(tst, test.inputs, test_list, "Files to check");
    add_walk_options(tst, test.walk, ".tta files");
    tst->add_flag("--json", test.json,
                  "Write the verdicts as one JSON document on standard output (an array for several files; the "
                  "schema is in docs/json.md)");
    tst->add_flag("--no-md5-check", test.no_md5_check,
                  "Only check the frames, even when the stream stores the MD5 of its audio");
    add_password_options(tst, test.password, false);
    tst->footer("Writes nothing. Names each damaged frame with its time. A stream that stores the MD5 of its audio\n"
                "is decoded and the digest checked (a password-protected one when its password is given).\n"
                "Exit status 0 only when all is intact.");

    InfoOptions info;
    auto *inf = app.add_subcommand("info", "Show what TTA files hold");
    add_inputs(inf, info.inputs, info_list, "Files to inspect");
    add_walk_options(inf, info.walk, ".tta files");
    inf->add_flag("--json", info.json,
                  "Write one JSON document (an array of them for several files; the schema is in docs/json.md)");
    inf->footer("Reads the header and the seek table only; 'pelk test' checks every frame. Exit status 1 when\n"
                "the header or seek table is damaged or the file is truncated.");

    CompareOptions compare;
    auto *cmp = app.add_subcommand("compare", "Tell whether two audio files (TTA, WAV, FLAC, WavPack, AIFF, ...) hold the same samples");
    cmp->add_option("FILE1", compare.first, "First file")->required();
    cmp->add_option("FILE2", compare.second, "Second file")->required();
    cmp->add_flag("--no-md5-check", compare.no_md5_check, "Do not check a TTA stream's audio against its stored MD5");
    cmp->footer("Compares channels, sample rate, width and every sample, not the headers; a TTA stream's audio is\n"
                "also checked against its stored MD5. Exit status 0 when the same. Samples of different widths are\n"
                "compared at the wider; a difference names the first sample that differs, its channel and values.");

    TagCommandOptions tag;
    auto *tag_command = add_tag_command(app, tag);

    GainOptions gain;
    ListedInputs gain_list;
    auto *gain_command = app.add_subcommand("gain", "Compute ReplayGain 2.0 values and write them into TTA files' tags");
    add_inputs(gain_command, gain.inputs, gain_list, "Files to measure");
    FolderWalk gain_walk;
    add_walk_options(gain_command, gain_walk, ".tta files");
    gain_command->add_flag("--album-by-folder", gain.album_by_folder,
                           "Each folder's files are an album (by default all the files given are one)");
    gain_command->add_flag("-n,--dry-run", gain.dry_run, "Show the values; write nothing");
    add_password_options(gain_command, gain.password, false);
    gain_command->footer(
        "Writes REPLAYGAIN_TRACK_GAIN and _PEAK for each file and REPLAYGAIN_ALBUM_GAIN and _PEAK over its album,\n"
        "for a loudness of -18 LUFS (ITU-R BS.1770 integrated loudness; peaks are sample peaks, 1.0 is full\n"
        "scale). The tags are rewritten as 'pelk tag' does: the frames stay byte-identical. When a file of an\n"
        "album cannot be measured, no file of that album is changed.");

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
        if (enc->parsed()) {
            if (!gather_inputs(encode.inputs, encode_list)) return 0;
            to_stdout(enc_stdout, encode.inputs, encode.output, encode.output_dir);
            check_files(encode.inputs, encode.output, encode.output_dir);
            if (encode.delete_input) encode.verify = true;
            check_raw_input(encode.input);
            if (encode.output.empty() && encode.inputs.size() == 1 && encode.inputs[0] == "-") encode.output = "-";
            if (!level.empty())
                report_note("note: " + level + " changes nothing: TTA has one compression mode");
            make_output_dir(encode.output_dir);
            return run_encode(encode);
        }
        if (dec->parsed()) {
            if (!gather_inputs(decode.inputs, decode_list)) return 0;
            to_stdout(dec_stdout, decode.inputs, decode.output, decode.output_dir, true);
            check_files(decode.inputs, decode.output, decode.output_dir, true);
            if (raw) decode.format = "raw";
            check_track_options(decode, *cue, *track_gain);
            // A name whose format cannot be told is a usage error, found before any work.
            if (!decode.output.empty() && decode.format.empty()) {
                try {
                    output_format_for(decode.output, "");
                } catch (const Failure &e) {
                    throw UsageError(e.what());
                }
            }
            make_output_dir(decode.output_dir);
            return run_decode(decode);
        }
        if (tst->parsed()) {
            if (!gather_inputs(test.inputs, test_list)) return 0;
            check_files(test.inputs, "", "");
            test.inputs = walked_paths(test.inputs, test.walk, stream_extensions());
            return run_test(test);
        }
        if (inf->parsed()) {
            if (!gather_inputs(info.inputs, info_list)) return 0;
            check_files(info.inputs, "", "");
            info.inputs = walked_paths(info.inputs, info.walk, stream_extensions());
            return run_info(info);
        }
        if (tag_command->parsed()) {
            check_files(tag.inputs, "", "");
            return run_tag(tag);
        }
        if (gain_command->parsed()) {
            if (!gather_inputs(gain.inputs, gain_list)) return 0;
            check_files(gain.inputs, "", "");
            gain.inputs = walked_paths(gain.inputs, gain_walk, stream_extensions());
            return run_gain(gain);
        }
        if (cmp->parsed()) {
            check_files({compare.first, compare.second}, "", "");
            return run_compare(compare);
        }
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
