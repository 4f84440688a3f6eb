// pelk decode's command line.
#include "subcommand.h"

#include <memory>
#include <string>

#include "audio_output.h"
#include "cli_options.h"
#include "commands.h"
#include "folder_walk.h"
#include "help_format.h"
#include "report.h"

namespace pelk {

namespace {

// --cue and --replay-gain serve --track and --split; --split writes files
// of a stream that is read from its start, named by its tracks.
void check_track_options(const DecodeOptions &decode, const CLI::Option &cue, const CLI::Option &gain) {
    // A zero track.first means --track was not given, the same test decode_one uses to choose
    // between a track and a plain range.
    const bool tracks = decode.track.first || decode.split;
    if (cue.count() && !tracks) throw UsageError("--cue serves --track and --split");
    if (gain.count() && !tracks) throw UsageError("--replay-gain (decode) serves --track and --split");
    if (cue.count() && decode.inputs.size() > 1)
        throw UsageError("--cue gives the cue sheet of one input, not of " + std::to_string(decode.inputs.size()));
    for (const std::string &input : decode.inputs) {
        if (decode.split && input == "-")
            throw UsageError("--split writes files named by the tracks of a file; standard input cannot be split");
        // The gain is a tag, so decode_one has to measure the loudness in a first pass, before the
        // output is built with its tags, and then decode in a second one.
        if (decode.replay_gain && input == "-")
            throw UsageError("--replay-gain reads the stream twice; standard input cannot be read again");
    }
}

// Ties the command line to DecodeOptions: the constructor binds options and checks to options_ and
// the fields below, and ready() settles what needs several of them together, before run_decode
// gets the result. The bound references and the callbacks' captured this point into the object, so
// it must stay at one address from construction until parsing is over.
class DecodeCommand : public FilesCommand<DecodeOptions, run_decode> {
public:
    explicit DecodeCommand(CLI::App &app)
        : FilesCommand(app, "decode", "Decode TTA files to WAV, AIFF, W64, RF64, CAF, FLAC or raw PCM", "Input files") {
        // The returned option is kept for the exclusion with --split further down; --stdout is
        // reachable there by its name.
        auto *dec_out = add_output_options(
            command_, options_.output, stdout_, options_.output_dir, options_.force,
            "Write the audio to standard output (as -o -); several inputs of one format one after another");
        auto *delete_input = command_->add_flag("--delete-input", options_.delete_input,
                                                "Delete each stream once it is decoded whole with every frame intact");
        // Inputs joined on standard output are padded even without this flag: decode_joined writes
        // a header for the total length first, so a short part would shift the parts after it.
        command_->add_flag(
            "--pad-missing", options_.pad_missing,
            "When a stream ends early, write silence for the frames it lacks (by default the output ends "
            "where the stream does)");
        // No variable is bound here: the check parses the text and stores the position itself.
        // Turning it into a sample waits for resolve_range, since the sample rate is known once
        // the stream is open.
        auto *start = command_
                          ->add_option("--skip,--start",
                                       "Begin the output at this place: seconds (12.5), m:ss.sss, "
                                       "h:mm:ss.sss or a sample number (123456s)")
                          ->type_name("TIME")
                          ->check(value_check(
                              [this](const std::string &text) { return parse_position(text, options_.range.start); }));
        // The parser gets the whole range, not just its end, because the value may be relative. At
        // 44100 Hz, --skip 1:30 --until +30 starts at sample 3969000 and ends before sample
        // 5292000.
        auto *until =
            command_
                ->add_option("--until",
                             "End the output before this place (as for --skip), or after a length "
                             "from the start (+30, +1:00, +44100s), or a length before the end (-30)")
                ->type_name("TIME")
                ->check(value_check([this](const std::string &text) { return parse_until(text, options_.range); }));
        // A span such as 3-5 gives one output, from the start of track 3 to the end of track 5.
        // Fields of a track's own are set when first and last are the same track.
        auto *track = command_
                          ->add_option("--track",
                                       "Decode only track N of the cue sheet, or tracks N to M (3-5), exact to "
                                       "the sample")
                          ->type_name("N[-M]")
                          ->check(value_check(
                              [this](const std::string &text) { return parse_track_choice(text, options_.track); }));
        auto *split =
            command_->add_flag("--split", options_.split,
                               "Write every track of the cue sheet to a file of its own, 'NN - TITLE.EXT', in the "
                               "input's folder or --output-dir");
        cue_ = command_
                   ->add_option("--cue", options_.cue,
                                "The cue sheet for --track and --split: a .cue file (one FILE line), or a FLAC file "
                                "whose CUESHEET is taken (default: the one the stream stores)")
                   ->type_name("FILE");
        track_gain_ =
            command_->add_flag("--replay-gain", options_.replay_gain,
                               "With --track or --split: each output gets its REPLAYGAIN_TRACK_GAIN and _PEAK, "
                               "and with --split REPLAYGAIN_ALBUM_GAIN and _PEAK over the tracks (the stream is "
                               "read twice)");
        // Sets a field of its own rather than options_.format; ready() merges the two. The
        // exclusion on --format keeps that merge from overwriting a format the user named.
        auto *raw_flag = command_->add_flag("--raw", raw_,
                                            "The same as --format raw: bare PCM (little-endian, signed, 2 bytes a "
                                            "sample at 16 bits, 3 above) to FILE.raw");
        auto *format =
            command_
                ->add_option("--format", options_.format,
                             "Output format: wav, aiff, w64, rf64, caf, flac, oga (Ogg FLAC) or raw (default: from the "
                             "output's extension, else wav)")
                ->type_name("NAME")
                ->check(value_check([](const std::string &name) -> std::string {
                    // The parsed value is dropped: the check just accepts or refuses the name, and
                    // run_decode parses the stored text again. An empty format stays meaningful,
                    // as it lets the output's extension decide.
                    OutputFormat f;
                    // An empty string accepts the value; other text is the error shown.
                    if (parse_output_format(name, f)) return "";
                    return "'" + name + "' is no format pelk writes (" + format_names() + ")";
                }))
                ->excludes(raw_flag);
        // A developer's switch: it works, but the user's help does not list it.
        auto *via = command_
                        ->add_flag("--via-component", options_.via_component,
                                   "Decode through the PelkNative component's IDecoder::Decode and write its WAV image "
                                   "as it is (the whole stream is held in memory)")
                        ->group(developer_group);
        command_
            ->add_option("--component-library", options_.component,
                         "The component library to load (default: the installed one, by its versioned name)")
            ->type_name("PATH")
            ->group(developer_group)
            ->needs(via);
        add_password_options(command_, options_.password, false);
        // With a password, this also makes --delete-input keep the input, because decode_one then
        // has no MD5 to prove the password right.
        command_->add_flag("--no-md5-check", options_.no_md5_check,
                           "Do not check the decoded audio against its stored MD5");
        // An excerpt is not the whole stream, and the component reports no damage.
        delete_input->excludes(start)->excludes(until)->excludes(track)->excludes(split);
        // Once a track is chosen decode_one takes its range from the cue sheet and does not look
        // at options.range, so --skip or --until would be ignored without a word.
        track->excludes(split)->excludes(start)->excludes(until);
        // Exclusion by name looks the option up at once, so --stdout here and the password options
        // below must be registered before these lines.
        split->excludes(start)->excludes(until)->excludes(dec_out)->excludes("--stdout");
        via->excludes(track)->excludes(split);
        // decode_via_component is handed neither range, format nor password, so these options
        // would have no effect. An -o name with another format's extension gets past this and is
        // refused in run_decode.
        via->excludes(start)
            ->excludes(until)
            ->excludes(raw_flag)
            ->excludes(format)
            ->excludes(delete_input)
            ->excludes("--password-file")
            ->excludes("--ask-password");
        command_->footer(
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
    }

protected:
    // Runs after parsing, and the order matters: the inputs are gathered before the track checks
    // count them, and a false result stops before any check or folder creation.
    bool ready() override {
        if (!gather_outputs(options_.inputs, list_, stdout_, options_.output, options_.output_dir, true)) return false;
        options_.walk = walk_;
        // Must precede the extension check below: with the format set, an output name of unknown
        // extension is accepted.
        if (raw_) options_.format = "raw";
        check_track_options(options_, *cue_, *track_gain_);
        // A name whose format cannot be told is a usage error, found before any work.
        if (!options_.output.empty() && options_.format.empty()) {
            // Called for its exception alone. Without this the same failure would come up inside
            // the batch, after folders are walked and a password is asked for.
            try {
                output_format_for(options_.output, "");
            } catch (const Failure &e) {
                throw UsageError(e.what());
            }
        }
        // Comes last so that a usage error found above leaves no new folder behind.
        make_output_dir(options_.output_dir);
        return true;
    }

private:
    bool stdout_ = false;
    bool raw_ = false;  // --raw
    // Both options belong to the CLI app, not to this class; ready() reads their counts, which
    // mean something only after parsing.
    CLI::Option *cue_ = nullptr;
    CLI::Option *track_gain_ = nullptr;
};

}  // namespace

// The caller must keep the returned object while the app parses, since the app's options refer to
// its fields.
std::unique_ptr<Subcommand> add_decode_command(CLI::App &app) { return std::make_unique<DecodeCommand>(app); }

}  // namespace pelk
