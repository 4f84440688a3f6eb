// The text form of tag names and values in pelk's listings, which pelk tag
// --import reads back exactly: one NAME=VALUE line a value. A backslash is
// written "\\", a line feed "\n", a carriage return "\r", other control
// characters (C0, DEL and the C1 range) "\xNN" a byte, and a name that
// starts with '#' (the listing's comment lines) starts with "\x23". Reading
// undoes these; a backslash before anything else stays as it is.
#ifndef PELK_TAG_TEXT_H
#define PELK_TAG_TEXT_H

#include <string>

namespace pelk {

std::string escape_tag_text(const std::string &text);
std::string escape_tag_name(const std::string &name);
std::string unescape_tag_text(const std::string &text);

}  // namespace pelk

#endif  // PELK_TAG_TEXT_H
