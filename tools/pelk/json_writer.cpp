/*
 * Builds indented JSON text by appending to one string, with commas and line breaks worked out
 * from a stack holding one flag per open object or array. Values, keys and opening brackets first
 * pass through before_value(), which writes the separator due at that point. Strings go through
 * json_quoted(), which checks them as UTF-8 and escapes them. Calls must nest properly: a begin
 * before its end, and inside an object a key() before its value.
 */
#include "json_writer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace pelk {

namespace {

// The length of the UTF-8 sequence at text[i] (1 to 4), or 0 when the bytes
// there are not one (overlong forms, surrogates and values past U+10FFFF
// included).
std::size_t utf8_length(const std::string &text, std::size_t i) {
    const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) return 1;
    // C0 and C1 are left out because they could only start overlong forms, so two-byte sequences
    // need no range check later.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (byte(i + k) & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

std::string json_quoted(const std::string &text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t n = utf8_length(text, i);
        if (n == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (n > 1) {
            // U+2028 and U+2029 escaped too: JavaScript takes them as line ends.
            if (n == 3 && c == 0xE2 && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9'))
                out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            else
                out.append(text, i, n);
            i += n;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    return out + "\"";
}

// After key() the value stays on the key's line, so only the flag is cleared. At the top level
// nothing is written.
void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (first_.empty()) return;
    if (!first_.back()) out_ += ",";
    first_.back() = false;
    out_ += "\n" + std::string(2 * first_.size(), ' ');
}

void JsonWriter::open(char bracket) {
    before_value();
    out_ += bracket;
    // Pushed after before_value(), so that the bracket itself is placed as a member of the
    // enclosing level.
    first_.push_back(true);
}

// Needs an open level. Popping first puts the bracket at the parent's indentation; an empty level
// closes on the same line, as {} or [].
void JsonWriter::close(char bracket) {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) out_ += "\n" + std::string(2 * first_.size(), ' ');
    out_ += bracket;
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

JsonWriter &JsonWriter::key(const std::string &name) {
    before_value();
    out_ += json_quoted(name) + ": ";
    after_key_ = true;
    return *this;
}

void JsonWriter::value(const std::string &text) {
    before_value();
    out_ += json_quoted(text);
}

void JsonWriter::value(bool b) {
    before_value();
    out_ += b ? "true" : "false";
}

void JsonWriter::value(double d) {
    before_value();
    // JSON has no notation for infinities or NaN.
    if (!std::isfinite(d)) {
        out_ += "null";
        return;
    }
    char text[40];
    // 17 significant digits bring any double back exactly, so this stands if the loop finds
    // nothing shorter. -16.25 stops at 4 digits; 100 stops at 1, as "1e+02".
    std::snprintf(text, sizeof text, "%.17g", d);
    // Shortest form that reads back the same.
    for (int digits = 1; digits < 17; ++digits) {
        char shorter[40];
        std::snprintf(shorter, sizeof shorter, "%.*g", digits, d);
        if (std::strtod(shorter, nullptr) == d) {
            std::snprintf(text, sizeof text, "%s", shorter);
            break;
        }
    }
    out_ += text;
}

void JsonWriter::value(std::uint64_t n) {
    before_value();
    out_ += std::to_string(n);
}

void JsonWriter::value(std::int64_t n) {
    before_value();
    out_ += std::to_string(n);
}

void JsonWriter::null() {
    before_value();
    out_ += "null";
}

void JsonWriter::value(const std::vector<std::string> &texts) {
    begin_array();
    for (const std::string &t : texts) value(t);
    end_array();
}

}  // namespace pelk
