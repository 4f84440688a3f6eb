// Text conversions for tags.
#include "tags/utf_text.h"

#include <tta/tta.h>

#include "tags/tag_model.h"

namespace tta::tags {

namespace {

// Callers must pass a real code point, as neither surrogates nor values past U+10FFFF are rejected
// here. U+00E9 takes the two-byte branch: 0xE9 >> 6 is 3, giving C3, and the low six bits 0x29
// give A9.
void append_utf8(std::string &out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code point at p[*at], advancing; -1 for an invalid sequence
// (overlong forms, surrogates and values past U+10FFFF included).
long next_utf8(const std::uint8_t *p, std::size_t n, std::size_t *at) {
    // Reads without a bounds check, so callers must keep *at below n.
    const std::uint8_t b = p[*at];
    std::size_t length;
    std::uint32_t c;
    if (b < 0x80) {
        ++*at;
        return b;
    } else if (b >= 0xC2 && b <= 0xDF) {
        // C0 and C1 could only start overlong forms, so leaving them out here spares two-byte
        // sequences the range check below.
        length = 2, c = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, c = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, c = b & 0x07u;
    } else {
        return -1;
    }
    // Must precede the loop, which would otherwise read past the end of a truncated sequence.
    if (n - *at < length) return -1;
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t t = p[*at + i];
        if ((t & 0xC0) != 0x80) return -1;
        c = (c << 6) | (t & 0x3Fu);
    }
    // E0 80 80 decodes to 0 and F4 90 80 80 to 0x110000; both have well-formed bytes and are
    // caught only here. *at moves only on success.
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF))
        return -1;
    *at += length;
    return static_cast<long>(c);
}

}  // namespace

bool is_valid_utf8(const std::uint8_t *p, std::size_t n) {
    // Empty input never enters the loop and counts as valid.
    for (std::size_t at = 0; at < n;)
        if (next_utf8(p, n, &at) < 0) return false;
    return true;
}

std::string checked_utf8(const std::uint8_t *p, std::size_t n) {
    if (!is_valid_utf8(p, n)) fail(TTA_E_TAG_TEXT);
    return std::string(reinterpret_cast<const char *>(p), n);
}

std::string latin1_to_utf8(const std::uint8_t *p, std::size_t n) {
    std::string out;
    // A lower bound: bytes from 0x80 up become two each.
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) append_utf8(out, p[i]);
    return out;
}

std::string utf16_to_utf8(const std::uint8_t *p, std::size_t n, bool big_endian) {
    if (n % 2) fail(TTA_E_TAG_TEXT);
    std::size_t at = 0;
    // A mark overrides the caller's big_endian and is dropped from the output.
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        big_endian = p[0] == 0xFE;
        at = 2;
    }
    auto unit = [&](std::size_t i) -> std::uint32_t {
        return big_endian ? (std::uint32_t{p[i]} << 8 | p[i + 1]) : (std::uint32_t{p[i + 1]} << 8 | p[i]);
    };
    std::string out;
    out.reserve(n);
    while (at < n) {
        std::uint32_t c = unit(at);
        at += 2;
        if (c >= 0xDC00 && c <= 0xDFFF) fail(TTA_E_TAG_TEXT);
        if (c >= 0xD800 && c <= 0xDBFF) {
            // With n and at both even, at < n guarantees a whole unit to read.
            if (at >= n) fail(TTA_E_TAG_TEXT);
            const std::uint32_t low = unit(at);
            if (low < 0xDC00 || low > 0xDFFF) fail(TTA_E_TAG_TEXT);
            at += 2;
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, c);
    }
    return out;
}

std::string utf8_to_latin1(const std::string &text) {
    const auto *p = reinterpret_cast<const std::uint8_t *>(text.data());
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const long c = next_utf8(p, text.size(), &at);
        // Invalid input ends the conversion and keeps the text so far; at has not advanced, so
        // continuing would loop forever.
        if (c < 0) break;
        // Each character yields one byte, so U+00E9 shrinks from two bytes to E9.
        out += c < 0x100 ? static_cast<char>(c) : '?';
    }
    return out;
}

}  // namespace tta::tags
