// The command-line options for tags: those of encode, and pelk tag.
#ifndef PELK_TAG_CLI_H
#define PELK_TAG_CLI_H

#include <CLI/CLI.hpp>

#include "tag_command.h"
#include "tag_options.h"

namespace pelk {

// -T/--tag, --tag-from-file, --picture, --tag-format and --no-tags.
void add_encode_tag_options(CLI::App *encode, TagOptions &options);
// The tag subcommand.
CLI::App *add_tag_command(CLI::App &app, TagCommandOptions &options);

}  // namespace pelk

#endif  // PELK_TAG_CLI_H
