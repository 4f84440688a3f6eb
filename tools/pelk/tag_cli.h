// The command-line options for tags that encode shares with pelk tag
// (subcommand.h adds pelk tag).
#ifndef PELK_TAG_CLI_H
#define PELK_TAG_CLI_H

#include <CLI/CLI.hpp>

#include "tag_options.h"

namespace pelk {

// -T/--tag, --tag-from-file, --picture, --tag-format and --no-tags.
void add_encode_tag_options(CLI::App *encode, TagOptions &options);

}  // namespace pelk

#endif  // PELK_TAG_CLI_H
