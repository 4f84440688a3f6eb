// Edits of a tag set: single fields, and those the command line asks for.
#ifndef PELK_TAG_EDITS_H
#define PELK_TAG_EDITS_H

#include <tta/tta.hpp>

#include <string>

#include "tag_options.h"

namespace pelk {

// A field set or added; Failure "tag NAME: reason" when the library refuses it.
void set_tag(tta::tag_set &tags, const std::string &name, const std::string &value);
void add_tag(tta::tag_set &tags, const std::string &name, const std::string &value);
// True when the set holds no field and no picture (binary items and kept
// frames aside).
bool no_fields_or_pictures(const tta::tag_set &tags);

// A file given to an option (--cue, --import, ...), read whole: Failure
// naming the option when it cannot be read or is larger than 64 MiB.
std::string file_contents(const std::string &path, const char *option);

// The TTA_TAG_* kinds of a --tag-format value (0: keep / the default).
unsigned tag_kinds_of(const std::string &format);

// Applies the edits in the order --clear, --import, --remove,
// --remove-picture, then -T, --tag-from-file, --cue and --picture. The first
// -T of a name replaces its values, later ones of that name add to it.
// --import reads the listing's form (tag_text.h). The audio's MD5 is kept
// whatever the edits, and an edit that names it is refused. Failure names a
// bad edit.
void apply_tag_edits(tta::tag_set &tags, const TagOptions &options);

}  // namespace pelk

#endif  // PELK_TAG_EDITS_H
