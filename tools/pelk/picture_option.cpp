/*
 * Parses the text of a picture option into a PictureOption, and separately finds an image's
 * dimensions from its leading bytes. The parser opens no file and leaves absent fields at their
 * defaults; it throws UsageError on malformed text. The image reader works on bytes already in
 * memory, tells the format by its signature and reports failure by returning false. The two share
 * no state.
 */
#include "picture_option.h"

#include <cstring>

#include "report.h"

namespace pelk {

namespace {

constexpr std::uint32_t largest_picture_type = 20;

// A decimal number of at most 9 digits; false for anything else.
bool number(const std::string &text, std::uint32_t &value) {
    // Nine digits reach at most 999999999, which fits 32 bits, so the sum below can't overflow. On
    // failure value may hold a partial number: "12a" leaves 12.
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return true;
}

// Neither helper checks bounds; callers make sure the bytes are there. The bytes 01 02 give 258.
std::uint32_t be16(const unsigned char *p) { return std::uint32_t{p[0]} << 8 | p[1]; }
std::uint32_t be32(const unsigned char *p) { return be16(p) << 16 | be16(p + 2); }

}  // namespace

PictureOption parse_picture_option(const std::string &given) {
    PictureOption out;
    const std::string bad = "--picture '" + given + "': ";
    if (given.find('|') == std::string::npos) {
        if (given.empty()) throw UsageError("--picture needs a file");
        out.file = given;
        return out;
    }
    std::string parts[4];
    std::size_t at = 0;
    // Each pass takes the text up to the next bar. "3||Front||a|b.png" gives "3", "", "Front" and
    // "", and the rest, "a|b.png", is the file.
    for (std::string &part : parts) {
        const std::size_t bar = given.find('|', at);
        if (bar == std::string::npos)
            throw UsageError(bad + "not [TYPE]|[MIME]|[DESCRIPTION]|[WxHxD[/C]]|FILE (four '|' are needed)");
        part = given.substr(at, bar - at);
        at = bar + 1;
    }
    out.file = given.substr(at);  // the file's name may hold '|'
    if (out.file.empty()) throw UsageError(bad + "no FILE after the fourth '|'");
    // An empty TYPE skips the check and keeps the default of 3.
    if (!parts[0].empty() && (!number(parts[0], out.type) || out.type > largest_picture_type))
        throw UsageError(bad + "TYPE '" + parts[0] + "' is not a picture type (0 to 20; 3 is the front cover)");
    out.mime = parts[1];
    out.description = parts[2];
    if (!parts[3].empty()) {
        const std::string &d = parts[3];
        // The second search runs only if the first found something, as npos + 1 would wrap to 0.
        // For "600x400x24/256" x1 is 3, x2 is 7 and slash is 10.
        const std::size_t x1 = d.find('x'), x2 = x1 == std::string::npos ? x1 : d.find('x', x1 + 1);
        const std::size_t slash = d.find('/');
        const std::size_t depth_end = slash == std::string::npos ? d.size() : slash;
        // x2 must lie before the slash, or the length taken for the depth would wrap; "6x4/2x8"
        // stops here. Empty pieces, as in "600x400x", are refused by number().
        const bool ok = x2 != std::string::npos && x2 < depth_end && number(d.substr(0, x1), out.width) &&
                        number(d.substr(x1 + 1, x2 - x1 - 1), out.height) &&
                        number(d.substr(x2 + 1, depth_end - x2 - 1), out.depth) &&
                        (slash == std::string::npos || number(d.substr(slash + 1), out.colours));
        if (!ok) throw UsageError(bad + "'" + d + "' is not WIDTHxHEIGHTxDEPTH or WIDTHxHEIGHTxDEPTH/COLOURS");
        out.dimensions_given = true;
    }
    return out;
}

bool image_dimensions(const std::string &image, std::uint32_t &width, std::uint32_t &height, std::uint32_t &depth,
                      std::uint32_t &colours) {
    // Cleared first, so that every false return leaves zeros.
    width = height = depth = colours = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(image.data());
    const std::size_t n = image.size();
    // 33 bytes are the 8 of the signature and the 25 of a whole IHDR chunk, so the fixed offsets
    // below are in range.
    if (n >= 33 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(p + 12, "IHDR", 4) == 0) {
        width = be32(p + 16);
        height = be32(p + 20);
        const unsigned bits = p[24], kind = p[25];
        const unsigned channels = kind == 2 ? 3 : kind == 3 ? 3 : kind == 4 ? 2 : kind == 6 ? 4 : 1;
        depth = bits * channels;
        if (kind == 3) {
            // The palette's colours: PLTE's length over three.
            for (std::size_t at = 8; at + 12 <= n;) {
                const std::uint32_t length = be32(p + at);
                if (std::memcmp(p + at + 4, "PLTE", 4) == 0) {
                    colours = length / 3;
                    break;
                }
                // PLTE comes before IDAT, so the search ends there. The length test keeps at
                // within the data; the loop's condition keeps its subtraction from wrapping.
                // Without a palette colours stays 0 and the result is still true.
                if (std::memcmp(p + at + 4, "IDAT", 4) == 0 || length > n - at - 12) break;
                // The 12 bytes are length, type and CRC: from IHDR at 8, with 13 bytes of data,
                // the next chunk is at 33.
                at += 12 + length;
            }
        }
        return true;
    }
    if (n >= 4 && p[0] == 0xFF && p[1] == 0xD8) {
        for (std::size_t at = 2; at + 4 <= n;) {
            if (p[at] != 0xFF) return false;
            const unsigned marker = p[at + 1];
            // Extra 0xFF bytes may pad a marker, so step over one and look again.
            if (marker == 0xFF) {
                ++at;
                continue;
            }
            const std::uint32_t length = be16(p + at + 2);
            // C4, C8 and CC fall in the range of the frame headers but are not frames.
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (frame && at + 10 <= n) {
                height = be16(p + at + 5);
                width = be16(p + at + 7);
                // Sample precision times components: 8 bits by 3 gives 24.
                depth = std::uint32_t{p[at + 4]} * p[at + 9];
                return true;
            }
            if (marker == 0xD9 || marker == 0xDA || length < 2) return false;
            // The length counts its own two bytes but not the marker's two: a segment of 16 at
            // offset 2 leads to 20. A length under 2 was refused above.
            at += 2 + length;
        }
        return false;
    }
    if (n >= 13 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0)) {
        width = p[6] | std::uint32_t{p[7]} << 8;
        height = p[8] | std::uint32_t{p[9]} << 8;
        // With a packed byte of 0xF7 the depth is (7 + 1) * 3 = 24, and the global table has 1 <<
        // 8 = 256 colours.
        depth = ((p[10] >> 4 & 7u) + 1) * 3;
        if (p[10] & 0x80) colours = 1u << ((p[10] & 7u) + 1);
        return true;
    }
    return false;
}

}  // namespace pelk
