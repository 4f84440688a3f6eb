// pelk tag, and the checked rewrite of a TTA file's tags it shares.
#ifndef PELK_TAG_COMMAND_H
#define PELK_TAG_COMMAND_H

#include <tta/tta.hpp>

#include <functional>
#include <string>
#include <vector>

#include "tag_options.h"

namespace pelk {

// pelk tag FILE...: list, or edit and rewrite.
struct TagCommandOptions {
    std::vector<std::string> inputs;
    std::vector<std::string> export_picture;  // --export-picture N OUT
    bool force = false;                       // -f: --export-picture replaces an existing OUT
    TagOptions tags;
    bool json = false;  // --json listing
};
int run_tag(const TagCommandOptions &options);

// Rewrites a TTA file (a symbolic link: its target) with its tags as edit
// leaves them, in the --tag-format given ("": those it has), checked as pelk tag
// checks: header, seek table and frames byte-identical, every frame's CRC.
// Returns the tags as written; Failure leaves the file as it was.
tta::tag_set edit_stream_tags(const std::string &given, const std::string &format,
                        const std::function<void(tta::tag_set &)> &edit);

}  // namespace pelk

#endif  // PELK_TAG_COMMAND_H
