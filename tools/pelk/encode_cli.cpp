// pelk encode's command line.
#include "subcommand.h"

#include <memory>
#include <string>

#include "cli_options.h"
#include "commands.h"
#include "help_format.h"
#include "report.h"
#include "tag_cli.h"

namespace pelk {

namespace {

// The constructor only binds flags to fields, and ready() then settles what depends on several of
// them together. The base class is handed the options type and run_encode as template arguments,
// so an option matters to the encoding only once it is in options_; stdout_ and level_ stay behind
// in this class.
class EncodeCommand : public FilesCommand<EncodeOptions, run_encode> {
public:
    explicit EncodeCommand(CLI::App &app)
        : FilesCommand(app, "encode",
                       "Encode WAV, AIFF, FLAC, WavPack and other PCM files (16 to 24 bits, 1 to 6 channels) to TTA",
                       "Input files", "audio files (.wav, .aiff, .flac, .w64, .rf64, .caf, .au)") {
        add_output_options(command_, options_.output, stdout_, options_.output_dir, options_.force,
                           "Write the stream to standard output (as -o -)");
        command_->add_flag("-V,--verify", options_.verify,
                           "Decode each new stream and compare every sample before keeping it");
        command_->add_flag("--delete-input", options_.delete_input,
                           "Delete each input once its stream is written and verified (implies --verify)");
        // flac's compression levels: this format has one mode, so they are
        // taken (a script written for flac runs) and change nothing.
        for (const char *name : {"-0", "-1", "-2", "-3", "-4", "-5", "-6", "-7", "-8", "--fast", "--best"})
            command_
                ->add_flag_function(
                    name, [this, name](std::int64_t) { level_ = name; }, "")
                ->group("");
        command_->add_flag(
            "--replay-gain", options_.replay_gain,
            "Measure each input's loudness while encoding and store REPLAYGAIN_TRACK_GAIN and _PEAK (for "
            "album values run 'pelk gain' on the album's files)");
        command_->add_flag(
            "--no-md5", options_.no_md5,
            "Store no MD5 of the audio in the tags (by default it is stored, so that decoding and pelk test "
            "can check the samples, and a wrong password is caught)");
        add_password_options(command_, options_.password, true);
        add_input_options(command_, options_.input);
        // Shares options_.input with the flags of add_input_options, so the one struct passed to
        // check_raw_input in ready() holds all of them.
        command_->add_flag(
            "--no-foreign-chunks", options_.input.no_foreign_chunks,
            "Leave out the chunks of WAV, RF64, W64 and AIFF inputs other than their format and audio (bext, cue , "
            "LIST, "
            "MARK, ...), which the stream otherwise keeps so that a decode to the same container gives the "
            "input back byte for byte");
        add_encode_tag_options(command_, options_.tags);
        command_->footer(
            "Each FILE.ext becomes FILE.tta. Samples are never converted: 8-bit, 32-bit, floating-point and\n"
            "compressed inputs, and more than 6 channels, are refused.\n"
            "WavPack (.wv) is read when lossless: a hybrid file only with its correction file (.wvc) beside it.\n"
            "Standard input (-) reads every format; those read with seeks (WavPack, CAF, W64, ...), WAV and AIFF (for\n"
            "their chunks; not with --no-foreign-chunks), and raw PCM are first copied to an unnamed temporary file\n"
            "in $TMPDIR (or /tmp).\n"
            "Its output goes to standard output unless -o is given. Writing standard output:\n"
            "the seek table at the start of a stream is known only at its end, so the stream is built in a temporary\n"
            "file in $TMPDIR (or /tmp) and copied out once complete.");
    }

protected:
    // Returns false as soon as the outputs cannot be settled. The steps after that work on the
    // inputs and output as gather_outputs left them, so it has to stay first.
    bool ready() override {
        if (!gather_outputs(options_.inputs, list_, stdout_, options_.output, options_.output_dir)) return false;
        // walk_ is kept outside options_, so it is copied in to travel with the other options.
        options_.walk = walk_;
        // An input may go only after its stream has been compared with it, so deleting switches
        // verification on even without -V.
        if (options_.delete_input) options_.verify = true;
        check_raw_input(options_.input);
        // Applies to a lone "-" without -o. With "-" and a.wav together the size is 2, and the
        // output name stays empty.
        if (options_.output.empty() && options_.inputs.size() == 1 && options_.inputs[0] == "-") options_.output = "-";
        if (!level_.empty()) report_note("note: " + level_ + " changes nothing: TTA has one compression mode");
        // Left to the end so that a refusal by gather_outputs creates no directory.
        make_output_dir(options_.output_dir);
        return true;
    }

private:
    // Set through add_output_options while parsing and read by gather_outputs in ready().
    bool stdout_ = false;
    // Each level flag overwrites it, so ready() prints one note however many were given. Empty
    // means none was.
    std::string level_;  // a flac compression level given: it changes nothing
};

}  // namespace

// The parser keeps references to the command's fields, and the level callbacks hold its this
// pointer. The object therefore needs a fixed address, which the heap gives it, and must live
// until parsing is over.
std::unique_ptr<Subcommand> add_encode_command(CLI::App &app) { return std::make_unique<EncodeCommand>(app); }

}  // namespace pelk
