/*
 * Turns tag names and values into text that fits on one line, and back, without any shared state.
 * Names are escaped like values and then get their leading '#' guarded. One reader undoes both
 * forms, so an escape added to the writer needs its case in the reader too.
 */
#include "tag_text.h"

#include <cstdio>

namespace pelk {

namespace {

void hex_byte(std::string &out, unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", c);
    out += text;
}

// -1 marks a character that is no hex digit, so 0 stays a valid result.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string escape_tag_text(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // As a signed char, UTF-8 bytes would be negative and pass for control characters below.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7F)
            hex_byte(out, c);
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080..U+009F, which some terminals take as commands.
            hex_byte(out, c);
            // Steps over the second byte too: C2 85 becomes "\xC2\x85".
            hex_byte(out, static_cast<unsigned char>(text[++i]));
        } else
            out += static_cast<char>(c);
    }
    return out;
}

std::string escape_tag_name(const std::string &name) {
    const std::string out = escape_tag_text(name);
    return !out.empty() && out[0] == '#' ? "\\x23" + out.substr(1) : out;
}

std::string unescape_tag_text(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[i + 1];
        if (next == '\\' || next == 'n' || next == 'r' || next == 't') {
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : '\\';
            ++i;
        } else if (next == 'x' && i + 3 < text.size() && hex_value(text[i + 2]) >= 0 &&
                   hex_value(text[i + 3]) >= 0) {
            // "\x41" gives 4 * 16 + 1 = 65, the letter A.
            out += static_cast<char>(hex_value(text[i + 2]) * 16 + hex_value(text[i + 3]));
            i += 3;
        } else {
            // Only the backslash is consumed; the next round copies what follows it.
            out += '\\';
        }
    }
    return out;
}

}  // namespace pelk
