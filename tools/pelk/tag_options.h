// What the command line says about tags, for encode and pelk tag (their
// options: tag_cli.h).
#ifndef PELK_TAG_OPTIONS_H
#define PELK_TAG_OPTIONS_H

#include <cstddef>
#include <string>
#include <vector>

namespace pelk {

// What the command line says about tags (encode and pelk tag).
struct TagOptions {
    std::vector<std::string> set;        // -T NAME=VALUE, in order
    std::vector<std::string> from_file;  // --tag-from-file NAME=FILE
    std::vector<std::string> pictures;   // --picture PICTURE (see picture_option.h)
    std::string cue;                     // --cue FILE: the CUESHEET field
    std::vector<std::string> remove;     // --remove NAME (pelk tag)
    std::vector<std::size_t> remove_pictures;  // --remove-picture N, 1-based (pelk tag)
    std::vector<std::string> imports;    // --import FILE of NAME=VALUE lines (pelk tag)
    bool clear = false;                  // --clear (pelk tag)
    bool no_tags = false;                // --no-tags (encode)
    std::string format;                  // --tag-format: "", "id3v2" or "ape"

    bool edits() const {
        return !set.empty() || !from_file.empty() || !pictures.empty() || !cue.empty() || !remove.empty() ||
               !remove_pictures.empty() || !imports.empty() || clear;
    }
};

}  // namespace pelk

#endif  // PELK_TAG_OPTIONS_H
