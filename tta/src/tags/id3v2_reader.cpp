// Reading ID3v2.3 and 2.4 tags: text frames, TXXX, COMM, USLT and APIC as
// fields and pictures, PRIV as binary items, every other frame kept whole;
// with unsynchronisation, extended headers, padding and footers. Every length is
// checked against what holds it before it is used.
#include "tags/id3v2_reader.h"

#include <tta/tta.h>

#include <cstring>

#include "tags/id3v2_format.h"
#include "tags/picture_details.h"
#include "tags/utf_text.h"

namespace tta::tags {

namespace {

// Undoes unsynchronisation: FF 00 becomes FF.
bytes resynchronised(const std::uint8_t *p, std::size_t n) {
    bytes out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(p[i]);
        if (p[i] == 0xFF && i + 1 < n && p[i + 1] == 0x00) ++i;
    }
    return out;
}

bool wide(std::uint8_t encoding) { return encoding == 1 || encoding == 2; }

std::string decode_text(std::uint8_t encoding, const std::uint8_t *p, std::size_t n) {
    switch (encoding) {
    case 0: return latin1_to_utf8(p, n);
    case 1: return utf16_to_utf8(p, n, false);
    case 2: return utf16_to_utf8(p, n, true);
    case 3: return checked_utf8(p, n);
    default: fail(TTA_E_TAG_TEXT);
    }
}

// Where the terminator of a string that starts at at ends (the index after
// it), or npos when the string runs to the end.
std::size_t end_of_string(std::uint8_t encoding, const std::uint8_t *p, std::size_t n, std::size_t at,
                          std::size_t *text_end) {
    if (wide(encoding)) {
        for (std::size_t i = at; i + 1 < n; i += 2)
            if (p[i] == 0 && p[i + 1] == 0) {
                *text_end = i;
                return i + 2;
            }
    } else {
        for (std::size_t i = at; i < n; ++i)
            if (p[i] == 0) {
                *text_end = i;
                return i + 1;
            }
    }
    *text_end = n;
    return std::string::npos;
}

// One terminated string (for descriptions and MIME types): its text, and at
// moves past the terminator. A missing terminator is a truncated frame.
std::string terminated(std::uint8_t encoding, const std::uint8_t *p, std::size_t n, std::size_t &at) {
    std::size_t text_end;
    const std::size_t next = end_of_string(encoding, p, n, at, &text_end);
    if (next == std::string::npos) fail(TTA_E_TAG_TRUNCATED);
    std::string s = decode_text(encoding, p + at, text_end - at);
    at = next;
    return s;
}

// The rest of a frame as values separated by terminators (2.4 allows
// several). A closing terminator ends the last value; with nothing after
// the encoding, the frame holds one empty value. Version 3 knows one value
// only: trailing empty ones are padding there.
std::vector<std::string> values_from(std::uint8_t encoding, const std::uint8_t *p, std::size_t n, std::size_t at,
                                     unsigned version) {
    std::vector<std::string> out;
    for (;;) {
        std::size_t text_end;
        const std::size_t next = end_of_string(encoding, p, n, at, &text_end);
        out.push_back(decode_text(encoding, p + at, text_end - at));
        if (next == std::string::npos || next >= n) break;
        at = next;
    }
    if (version == 3)
        while (out.size() > 1 && out.back().empty()) out.pop_back();
    return out;
}

std::string genre_text(const std::string &value) {
    // "(17)", "(17)Rock" (version 3) or "17" (version 4) name ID3v1 genres.
    std::size_t i = 0;
    const bool bracket = !value.empty() && value[0] == '(';
    if (bracket) ++i;
    const std::size_t digits_from = i;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9' && i - digits_from < 4) ++i;
    if (i == digits_from) return value;
    if (bracket) {
        if (i >= value.size() || value[i] != ')') return value;
        if (i + 1 < value.size()) return value.substr(i + 1);
    } else if (i != value.size()) {
        return value;
    }
    const char *name = genre_name(static_cast<unsigned>(std::stoul(value.substr(digits_from, i - digits_from))));
    return name ? name : value;
}

std::string upper(const std::string &s) {
    std::string out;
    for (char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E || c == '=') return {};
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

bool binary_name_allowed(const std::string &name) {
    try {
        check_binary_name(name);
        return true;
    } catch (const tag_failure &) {
        return false;
    }
}

// A frame the model has no field for, kept whole.
void keep_frame(const std::string &id, const std::uint8_t *p, std::size_t n, std::uint8_t status, tag_set &out) {
    out.frames.push_back({id, bytes(p, p + n), status});
}

// Returns false for a frame the model keeps whole instead.
bool read_field_frame(const std::string &id, const std::uint8_t *p, std::size_t n, unsigned version,
                      std::uint8_t status, tag_set &out) {
    const std::uint8_t encoding = p[0];
    if (id == "TXXX") {
        std::size_t at = 1;
        const std::string name = upper(terminated(encoding, p, n, at));
        if (name.empty()) return false;  // a name fields cannot have
        for (std::string &v : values_from(encoding, p, n, at, version)) out.add(name, std::move(v));
    } else if (id[0] == 'T') {
        const char *mapped = name_of_text_frame(id, version);
        // Version 3's pieces of a date that version 4 has no frame for.
        if (!mapped && version == 3 && (id == "TDAT" || id == "TIME" || id == "TRDA" || id == "TSIZ")) return false;
        const std::string name = mapped ? mapped : id;
        for (std::string &v : values_from(encoding, p, n, 1, version))
            out.add(name, name == "GENRE" ? genre_text(v) : std::move(v));
    } else if (id == "COMM") {
        if (n < 4) fail(TTA_E_TAG_TRUNCATED);
        std::size_t at = 4;  // encoding and a three-letter language
        const std::string description = terminated(encoding, p, n, at);
        std::string name = "COMMENT";
        if (!description.empty()) {
            const std::string d = upper(description);
            if (d.empty()) return false;
            name += ":" + d;
        }
        for (std::string &v : values_from(encoding, p, n, at, version)) out.add(name, std::move(v));
    } else if (id == "USLT") {
        // Kept whole, and its text is a value of LYRICS; one that does not
        // parse is kept whole only.
        std::string text;
        try {
            if (n < 4) fail(TTA_E_TAG_TRUNCATED);
            std::size_t at = 4;
            terminated(encoding, p, n, at);  // the description
            std::size_t text_end;
            end_of_string(encoding, p, n, at, &text_end);
            text = decode_text(encoding, p + at, text_end - at);
        } catch (const tag_failure &) {
            return false;
        }
        out.add("LYRICS", text);
        out.lyrics_frames.push_back({std::move(text), bytes(p, p + n), status});
    } else if (id == "APIC") {
        std::size_t at = 1;
        picture pic;
        pic.mime = terminated(0, p, n, at);
        if (at >= n) fail(TTA_E_TAG_TRUNCATED);
        pic.type = p[at++];
        pic.description = terminated(encoding, p, n, at);
        pic.data.assign(p + at, p + n);
        if (pic.mime.empty() || pic.mime.find('/') == std::string::npos) {
            // "-->" is a link, "JPG"/"PNG" an old-style format name.
            const std::string guessed = mime_of_image(pic.data);
            if (pic.mime == "-->" || (guessed.empty() && !pic.mime.empty())) return false;
            pic.mime = guessed;
        }
        out.pictures.push_back(std::move(pic));
    } else if (id == "PRIV") {
        // A binary item under its owner's name, unless the name cannot be
        // one or the set has it already.
        const auto *owner_end = static_cast<const std::uint8_t *>(std::memchr(p, 0, n));
        if (!owner_end) return false;
        const std::string owner(reinterpret_cast<const char *>(p), static_cast<std::size_t>(owner_end - p));
        if ((!is_picture_details(owner) && !binary_name_allowed(owner)) || out.binary(owner)) return false;
        out.set_binary(owner, bytes(owner_end + 1, p + n));
    } else {
        return false;
    }
    return true;
}

// status: the frame's status flags, as ID3v2.4 places them.
void read_frame(const std::string &id, const std::uint8_t *p, std::size_t n, unsigned version, std::uint8_t status,
                tag_set &out) {
    if (n == 0) return;  // an empty frame holds nothing, not even its encoding
    if (!read_field_frame(id, p, n, version, status, out)) keep_frame(id, p, n, status, out);
}

bool valid_frame_id(const std::uint8_t *p) {
    for (int i = 0; i < 4; ++i)
        if (!((p[i] >= 'A' && p[i] <= 'Z') || (p[i] >= '0' && p[i] <= '9'))) return false;
    return true;
}

}  // namespace

std::uint64_t id3v2_length(const std::uint8_t *p, std::size_t n) {
    if (n < id3v2_header_size || std::memcmp(p, "ID3", 3) != 0) return 0;
    const std::uint32_t size = std::uint32_t{p[6] & 0x7Fu} << 21 | std::uint32_t{p[7] & 0x7Fu} << 14 |
                               std::uint32_t{p[8] & 0x7Fu} << 7 | (p[9] & 0x7Fu);
    return std::uint64_t{size} + id3v2_header_size + ((p[5] & 0x10) ? id3v2_header_size : 0);
}

unsigned read_id3v2(const std::uint8_t *p, std::size_t n, tag_set &out) {
    if (n < id3v2_header_size || std::memcmp(p, "ID3", 3) != 0) fail(TTA_E_TAG_FORMAT);
    const unsigned version = p[3];
    if (version != 3 && version != 4) fail(TTA_E_TAG_VERSION);
    if (p[4] == 0xFF) fail(TTA_E_TAG_FORMAT);
    const std::uint8_t flags = p[5];
    std::uint32_t size;
    if (!read_syncsafe(p + 6, &size)) fail(TTA_E_TAG_FORMAT);
    if ((flags & (version == 3 ? 0x1F : 0x0F)) != 0) fail(TTA_E_TAG_FORMAT);
    const bool footer = flags & 0x10;
    const std::uint64_t length = std::uint64_t{size} + id3v2_header_size + (footer ? id3v2_header_size : 0);
    if (length > n) fail(TTA_E_TAG_TRUNCATED);
    if (footer && (std::memcmp(p + id3v2_header_size + size, "3DI", 3) != 0 ||
                   std::memcmp(p + id3v2_header_size + size + 3, p + 3, 7) != 0))
        fail(TTA_E_TAG_FORMAT);

    // Version 3 unsynchronises the whole body; version 4 each frame.
    const bool unsynchronised = flags & 0x80;
    bytes body_copy;
    const std::uint8_t *body = p + id3v2_header_size;
    std::size_t body_size = size;
    if (unsynchronised && version == 3) {
        body_copy = resynchronised(body, body_size);
        body = body_copy.data();
        body_size = body_copy.size();
    }

    std::size_t at = 0;
    if (flags & 0x40) {  // extended header: skipped after its size is checked
        if (body_size < 4) fail(TTA_E_TAG_TRUNCATED);
        std::uint32_t ext;
        if (version == 3) {
            ext = (std::uint32_t{body[0]} << 24 | std::uint32_t{body[1]} << 16 | std::uint32_t{body[2]} << 8 |
                   body[3]) + 4u;
            if (ext < 10) fail(TTA_E_TAG_FORMAT);
        } else {
            if (!read_syncsafe(body, &ext) || ext < 6) fail(TTA_E_TAG_FORMAT);
        }
        if (ext > body_size) fail(TTA_E_TAG_SIZE);
        at = ext;
    }

    while (at < body_size) {
        if (body[at] == 0) break;  // padding
        if (body_size - at < 10) fail(TTA_E_TAG_TRUNCATED);
        const std::uint8_t *h = body + at;
        if (!valid_frame_id(h)) fail(TTA_E_TAG_FORMAT);
        const std::string id(reinterpret_cast<const char *>(h), 4);
        std::uint32_t frame_size;
        if (version == 4) {
            if (!read_syncsafe(h + 4, &frame_size)) fail(TTA_E_TAG_FORMAT);
        } else {
            frame_size = std::uint32_t{h[4]} << 24 | std::uint32_t{h[5]} << 16 | std::uint32_t{h[6]} << 8 | h[7];
        }
        if (frame_size > body_size - at - 10) fail(TTA_E_TAG_SIZE);
        const std::uint8_t format = h[9];
        const std::uint8_t *data = h + 10;
        std::size_t data_size = frame_size;
        at += 10 + std::size_t{frame_size};

        bool compressed_or_encrypted, grouped, length_indicator = false, frame_unsync = false;
        if (version == 3) {
            compressed_or_encrypted = format & 0xC0;
            grouped = format & 0x20;
        } else {
            compressed_or_encrypted = format & 0x0C;
            grouped = format & 0x40;
            length_indicator = format & 0x01;
            frame_unsync = (format & 0x02) || unsynchronised;
        }
        if (compressed_or_encrypted) {
            out.skipped.push_back("ID3v2 frame " + id + " (compressed or encrypted)");
            continue;
        }
        const std::size_t extra = (grouped ? 1 : 0) + (length_indicator ? 4 : 0);
        if (extra > data_size) fail(TTA_E_TAG_TRUNCATED);
        data += extra;
        data_size -= extra;
        bytes frame_copy;
        if (frame_unsync) {
            frame_copy = resynchronised(data, data_size);
            data = frame_copy.data();
            data_size = frame_copy.size();
        }
        // Tag and file alter preservation and read only: ID3v2.3 has them a bit higher.
        const std::uint8_t status = version == 4 ? h[8] & 0x70 : (h[8] & 0xE0) >> 1;
        read_frame(id, data, data_size, version, status, out);
    }
    apply_picture_details(out);
    return version;
}

}  // namespace tta::tags
