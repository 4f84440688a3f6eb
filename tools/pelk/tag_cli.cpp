// The command-line options for tags.
#include "tag_cli.h"

#include "help_format.h"

namespace pelk {

namespace {

CLI::Validator name_equals(const char *what) {
    return value_check([what](const std::string &text) -> std::string {
        const std::size_t eq = text.find('=');
        if (eq == std::string::npos || eq == 0) return "'" + text + "' is not " + what;
        return "";
    });
}

CLI::Validator tag_format() {
    return value_check([](const std::string &text) -> std::string {
        if (text == "id3v2" || text == "ape") return "";
        return "'" + text + "' is not a tag format (id3v2 or ape)";
    });
}

void add_common(CLI::App *command, TagOptions &options) {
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
    command->add_option("--picture", options.pictures, "Add FILE (JPEG, PNG, GIF, BMP, WebP) as the front cover")
        ->type_name("FILE")
        ->allow_extra_args(false);
    command->add_option("--tag-format", options.format,
                        "Write the tags as ID3v2.4 in front of the stream (id3v2) or APEv2 after it (ape)")
        ->type_name("FORMAT")
        ->check(tag_format());
}

}  // namespace

void add_encode_tag_options(CLI::App *encode, TagOptions &options) {
    add_common(encode, options);
    encode->add_flag("--no-tags", options.no_tags, "Do not carry the input's tags over (-T and the others still apply)");
}

CLI::App *add_tag_command(CLI::App &app, TagCommandOptions &options) {
    auto *tag = app.add_subcommand("tag", "List or edit the tags of TTA files");
    tag->add_option("FILE", options.inputs, "TTA files")->required();
    add_common(tag, options.tags);
    tag->add_option("--remove", options.tags.remove, "Remove every value of the field NAME (repeatable)")
        ->type_name("NAME")
        ->allow_extra_args(false);
    tag->add_flag("--clear", options.tags.clear, "Remove every field and picture first");
    tag->add_option("--import", options.tags.imports,
                    "Set the fields of FILE's NAME=VALUE lines ('#' lines are skipped; the listing's own form)")
        ->type_name("FILE")
        ->allow_extra_args(false);
    tag->footer(
        "Without an edit, lists the fields as NAME=VALUE lines and the pictures as '# picture' lines.\n"
        "Edits apply in the order --clear, --import, --remove, -T, --tag-from-file, --picture. The file is\n"
        "rewritten through a temporary file beside it: its header, seek table and frames are checked to be\n"
        "byte for byte the same (every frame's CRC too) before it replaces the original. The tag format the\n"
        "file has is kept unless --tag-format says otherwise (ID3v2.4 for a file without tags).");
    return tag;
}

}  // namespace pelk
