// The command-line options for tags.
#include "tag_cli.h"

#include <memory>

#include "cli_options.h"
#include "help_format.h"
#include "subcommand.h"
#include "tag_command.h"

namespace pelk {

namespace {

// Accepts a text with at least one character before its first '='. "TITLE=" and "A=B=C" pass, "=x"
// and "TITLE" do not. The lambda keeps only the pointer what, so it must outlive the validator;
// the callers pass literals.
CLI::Validator name_equals(const char *what) {
    return value_check([what](const std::string &text) -> std::string {
        const std::size_t eq = text.find('=');
        if (eq == std::string::npos || eq == 0) return "'" + text + "' is not " + what;
        return "";
    });
}

// The comparison is exact, so "APE" in capitals is refused.
CLI::Validator tag_format() {
    return value_check([](const std::string &text) -> std::string {
        if (text == "id3v2" || text == "ape") return "";
        return "'" + text + "' is not a tag format (id3v2 or ape)";
    });
}

// The options both commands take. The parser writes straight into options, which must therefore
// still exist when the command line is parsed.
void add_common(CLI::App *command, TagOptions &options) {
    // allow_extra_args(false) limits each -T to one value. options.set is a vector, and without
    // the limit "-T A=B x.tta" would take x.tta as a second value instead of leaving it to FILE.
    command->add_option("-T,--tag", options.set,
                        "Set a tag field, NAME=VALUE (repeatable: the first of a name replaces its values, the "
                        "next ones add to them)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false)
        ->check(name_equals("NAME=VALUE"));
    command->add_option("--tag-from-file", options.from_file, "Set a tag field to the contents of FILE (UTF-8 text)")
        ->type_name("NAME=FILE")
        ->allow_extra_args(false)
        ->check(name_equals("NAME=FILE"));
    // No check is attached here, so a malformed picture text gets past the parser.
    command->add_option("--picture", options.pictures,
                        "Add a picture: FILE (JPEG, PNG, GIF, BMP, WebP) as the front cover, or "
                        "[TYPE]|[MIME]|[DESCRIPTION]|[WxHxD[/C]]|FILE as flac takes it (repeatable)")
        ->type_name("PICTURE")
        ->allow_extra_args(false);
    command->add_option("--cue", options.cue, "Keep the cue sheet FILE (UTF-8) as the CUESHEET field")
        ->type_name("FILE");
    command->add_option("--tag-format", options.format,
                        "Write the tags as ID3v2.4 in front of the stream (id3v2) or APEv2 after it (ape)")
        ->type_name("FORMAT")
        ->check(tag_format());
}

}  // namespace

// --no-tags is registered for encode alone; pelk tag has --clear for starting from an empty set.
void add_encode_tag_options(CLI::App *encode, TagOptions &options) {
    add_common(encode, options);
    encode->add_flag("--no-tags", options.no_tags, "Do not carry the input's tags over (-T and the others still apply)");
}

std::unique_ptr<Subcommand> add_tag_command(CLI::App &app) {
    // Built on CommandOf, not StreamsCommand, so the command takes plain file names, without the
    // list and folder options. The parser's references point into this heap object and stay valid
    // when the pointer is returned as a Subcommand.
    auto tag = std::make_unique<CommandOf<TagCommandOptions, run_tag>>(app, "tag", "List or edit the tags of TTA files");
    CLI::App *command = tag->command();
    TagCommandOptions &options = tag->options();
    command->add_option("FILE", options.inputs, "TTA files")->required();
    add_common(command, options.tags);
    command->add_option("--remove", options.tags.remove, "Remove every value of the field NAME (repeatable)")
        ->type_name("NAME")
        ->allow_extra_args(false);
    command->add_option("--remove-picture", options.tags.remove_pictures,
                        "Remove picture N (1 for the first, as the listing numbers them; repeatable)")
        ->type_name("N")
        ->allow_extra_args(false);
    // Takes exactly two values, kept in order: N first, OUT second. Both arrive as text;
    // export_picture checks that N is a number from 1 up and that the file has such a picture.
    command->add_option("--export-picture", options.export_picture, "Write picture N to the file OUT, byte for byte")
        ->type_name("N OUT")
        ->expected(2);
    command->add_flag("-f,--force", options.force, "Let --export-picture replace an existing OUT");
    command->add_flag("--clear", options.tags.clear, "Remove every field and picture first");
    command->add_flag("--json", options.json,
                      "List the tags as one JSON document (an array for several files; the schema is in docs/json.md)");
    command->add_option("--import", options.tags.imports,
                        "Set the fields of FILE's NAME=VALUE lines ('#' lines are skipped; the listing's own form)")
        ->type_name("FILE")
        ->allow_extra_args(false);
    // The order given here is that of the edits, whatever their order on the command line, so a
    // field removed with --remove can be set anew with -T in the same run.
    command->footer(
        "Without an edit, lists the fields as NAME=VALUE lines and the pictures as '# picture' lines. In\n"
        "the listing a backslash is written \\\\, a line feed \\n, a carriage return \\r and other control\n"
        "characters \\xNN, so that --import reads it back exactly.\n"
        "Edits apply in the order --clear, --import, --remove, --remove-picture, -T, --tag-from-file, --cue,\n"
        "--picture. The file is rewritten through a temporary file beside it: its header, seek table and\n"
        "frames are checked to be byte for byte the same (every frame's CRC too) before it replaces the\n"
        "original. The tag format the file has is kept unless --tag-format says otherwise (ID3v2.4 for a\n"
        "file without tags).");
    // Runs from CommandOf::run after parsing and before run_tag, so a UsageError here stops the
    // command before a file is touched. Options that exclude each other, such as --json with
    // edits, are refused later, in run_tag and tag_one.
    tag->check([](const TagCommandOptions &given) { check_files(given.inputs, "", ""); });
    return tag;
}

}  // namespace pelk
