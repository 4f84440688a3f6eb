// Tags built byte by byte, independently of the library's writers: ID3v2
// frames in every text encoding, unsynchronisation, extended headers,
// footers and padding; APE items; ID3v1. And small streams to carry them.
#ifndef PELK_TESTS_TAG_FIXTURES_H
#define PELK_TESTS_TAG_FIXTURES_H

#include <tta/codec.h>
#include <tta/tta.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../hostile/hostile_support.h"

namespace tagfix {

using bytes = std::vector<std::uint8_t>;
using fields = std::vector<std::pair<std::string, std::string>>;

// Composes test tags in layers, each returned as bytes and joined with cat. Text goes from UTF-8
// through code_points into the encoding asked for, the *_data functions wrap it as a frame body,
// id3v2_frame puts a frame header in front and id3v2_tag the tag header. Sizes are taken from the
// finished bytes at each layer, so a test that wants a wrong size patches the result afterwards.
// The APE and ID3v1 builders stand beside this path. plain_stream, memory_in and memory_out supply
// audio and callbacks to carry the tags, and fields_of and sorted bring field lists into one
// comparable order.
inline bytes of(const std::string &s) { return bytes(s.begin(), s.end()); }
inline bytes cat(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// UTF-8 to code points (the fixtures' own texts are valid).
inline std::vector<std::uint32_t> code_points(const std::string &s) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<std::uint8_t>(s[i]);
        // The lead byte gives the sequence length n, and 0x7F >> n masks off its length bits. For
        // C3 A9, n is 2, C3 & 1F is 3, and 3 << 6 | 29 (hex) gives U+00E9.
        int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        std::uint32_t c = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

inline bytes utf16(const std::string &s, bool big_endian, bool bom) {
    bytes out;
    auto unit = [&](std::uint32_t u) {
        if (big_endian) {
            out.push_back(static_cast<std::uint8_t>(u >> 8));
            out.push_back(static_cast<std::uint8_t>(u));
        } else {
            out.push_back(static_cast<std::uint8_t>(u));
            out.push_back(static_cast<std::uint8_t>(u >> 8));
        }
    };
    // The mark goes through unit like any other code unit, so it comes out as FF FE in
    // little-endian order and as FE FF in big-endian order.
    if (bom) unit(0xFEFF);
    for (std::uint32_t c : code_points(s)) {
        if (c >= 0x10000) {
            // Code points above U+FFFF become a surrogate pair of ten bits each. U+1F600 leaves
            // F600 after the subtraction, which gives D83D and DE00.
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

inline bytes latin1(const std::string &s) {
    bytes out;
    // The cast keeps only the low byte, so texts given here must stay within U+00FF.
    for (std::uint32_t c : code_points(s)) out.push_back(static_cast<std::uint8_t>(c));
    return out;
}

// Text in ID3v2 encoding 0 (Latin-1), 1 (UTF-16 with BOM), 2 (UTF-16BE), 3 (UTF-8).
inline bytes encoded(int encoding, const std::string &s) {
    switch (encoding) {
    case 0: return latin1(s);
    case 1: return utf16(s, false, true);
    case 2: return utf16(s, true, false);
    default: return of(s);
    }
}
// UTF-16 needs two zero bytes, since a single one can be half of a character: "A" in UTF-16LE is
// 41 00.
inline bytes terminator(int encoding) { return encoding == 1 || encoding == 2 ? bytes{0, 0} : bytes{0}; }

inline bytes text_frame_data(int encoding, const std::string &s) {
    return cat(bytes{static_cast<std::uint8_t>(encoding)}, encoded(encoding, s));
}
// Only the description gets a terminator; the value runs to the end of the frame. In encoding 1
// each of the two strings starts with its own byte order mark.
inline bytes txxx_data(int encoding, const std::string &description, const std::string &value) {
    return cat(cat(cat(bytes{static_cast<std::uint8_t>(encoding)}, encoded(encoding, description)), terminator(encoding)),
               encoded(encoding, value));
}
inline bytes comm_data(int encoding, const std::string &description, const std::string &value) {
    return cat(cat(cat(bytes{static_cast<std::uint8_t>(encoding), 'e', 'n', 'g'}, encoded(encoding, description)),
                   terminator(encoding)),
               encoded(encoding, value));
}
inline bytes apic_data(int encoding, const std::string &mime, std::uint8_t type, const std::string &description,
                       const bytes &image) {
    bytes d{static_cast<std::uint8_t>(encoding)};
    // The MIME type is Latin-1 and ends in a single zero whatever the encoding, unlike the
    // description below, whose terminator follows the encoding byte.
    d = cat(cat(d, of(mime)), {0});
    d.push_back(type);
    return cat(cat(cat(d, encoded(encoding, description)), terminator(encoding)), image);
}

// A small "JPEG": its magic holds FF D8 FF E0, which unsynchronisation changes.
inline bytes jpeg() {
    bytes b{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0xFF, 0xFF, 0x00, 0xFF};
    for (int i = 0; i < 40; ++i) b.push_back(static_cast<std::uint8_t>(i * 37));
    return b;
}

inline bytes unsynchronise(const bytes &in) {
    bytes out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        out.push_back(in[i]);
        // A zero goes in after FF where the next byte is E0 or above, is itself zero, or does not
        // exist. FF D8 FF E0 becomes FF D8 FF 00 E0. Stuffing FF 00 to FF 00 00 as well lets a
        // reader drop one zero after each FF and get the original back.
        if (in[i] == 0xFF && (i + 1 == in.size() || (in[i + 1] & 0xE0) == 0xE0 || in[i + 1] == 0)) out.push_back(0);
    }
    return out;
}

// Seven bits go in each byte, highest first, so 257 becomes 00 00 02 01. Four bytes hold 28 bits;
// anything above is dropped.
inline void put_syncsafe(bytes &out, std::uint32_t v) {
    for (int shift = 21; shift >= 0; shift -= 7) out.push_back(static_cast<std::uint8_t>((v >> shift) & 0x7F));
}
inline void put_be32(bytes &out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
inline void put_le32(bytes &out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Tests fill this by position, and the format flags come before the status flags here although the
// tag stores them the other way round.
struct frame {
    std::string id;
    bytes data;
    std::uint8_t format_flags = 0;  // second flags byte
    std::uint8_t status_flags = 0;  // first flags byte
};

// Also filled by position: {4, false, false, true, 0} is a v2.4 tag with a footer, and {3} a plain
// v2.3 tag.
struct id3v2_options {
    int version = 4;
    bool unsynchronised = false;  // v3: the whole body; v4: every frame and the header flag
    bool extended_header = false;
    bool footer = false;
    std::size_t padding = 0;
    bool frame_unsync_flags = true;  // v4: each unsynchronised frame flagged too (not only the header)
};

inline bytes id3v2_frame(int version, const frame &f, bool unsync_v4, bool flag_unsync = true) {
    bytes data = f.data;
    std::uint8_t format = f.format_flags;
    if (version == 4 && unsync_v4) {
        data = unsynchronise(data);
        if (flag_unsync) format |= 0x02;
    }
    bytes out = of(f.id);
    // The size counts the data after unsynchronisation. Version 2.4 stores it syncsafe and 2.3 as
    // a plain integer, which differ from 128 up: 00 00 01 00 against 00 00 00 80.
    if (version == 4)
        put_syncsafe(out, static_cast<std::uint32_t>(data.size()));
    else
        put_be32(out, static_cast<std::uint32_t>(data.size()));
    out.push_back(f.status_flags);
    out.push_back(format);
    return cat(out, data);
}

inline bytes id3v2_tag(const std::vector<frame> &frames, const id3v2_options &o = {}) {
    bytes body;
    // Both versions write a size of 6 but count differently: in 2.3 it leaves out its own four
    // bytes, so the header takes ten, while in 2.4 it covers the whole header.
    if (o.extended_header) {
        if (o.version == 3) {
            body = {0, 0, 0, 6, 0, 0, 0, 0, 0, 0};
        } else {
            body = {0, 0, 0, 6, 1, 0};
        }
    }
    for (const frame &f : frames) {
        const bytes whole = id3v2_frame(o.version, f, o.unsynchronised, o.frame_unsync_flags);
        body.insert(body.end(), whole.begin(), whole.end());
    }
    // This runs after the frames are built, so 2.3 frame sizes count the original bytes while the
    // tag size below counts the stuffed ones. The extended header is stuffed too, but the padding,
    // added later, is not.
    if (o.version == 3 && o.unsynchronised) body = unsynchronise(body);
    body.insert(body.end(), o.padding, 0);
    std::uint8_t flags = (o.unsynchronised ? 0x80 : 0) | (o.extended_header ? 0x40 : 0) | (o.footer ? 0x10 : 0);
    bytes head{'I', 'D', '3', static_cast<std::uint8_t>(o.version), 0, flags};
    // The tag size covers extended header, frames and padding, but neither the ten header bytes
    // nor the footer.
    put_syncsafe(head, static_cast<std::uint32_t>(body.size()));
    bytes tag = cat(head, body);
    if (o.footer) {
        // The footer repeats the header's version, flags and size; only the marker is reversed to
        // 3DI.
        bytes foot = head;
        foot[0] = '3', foot[1] = 'D', foot[2] = 'I';
        tag = cat(tag, foot);
    }
    return tag;
}

struct ape_item {
    std::string key;
    bytes value;
    std::uint32_t flags = 0;
};

// The marker is 32 bytes: eight of magic, four little-endian numbers and eight zeros. The size
// field sits at offset 12, or 20 bytes before the end.
inline bytes ape_marker(std::uint32_t size, std::uint32_t count, std::uint32_t flags, std::uint32_t version = 2000) {
    bytes m = of("APETAGEX");
    put_le32(m, version);
    put_le32(m, size);
    put_le32(m, count);
    put_le32(m, flags);
    m.insert(m.end(), 8, 0);
    return m;
}

inline bytes ape_tag(const std::vector<ape_item> &items, bool header) {
    bytes body;
    for (const ape_item &i : items) {
        put_le32(body, static_cast<std::uint32_t>(i.value.size()));
        put_le32(body, i.flags);
        body.insert(body.end(), i.key.begin(), i.key.end());
        body.push_back(0);
        body.insert(body.end(), i.value.begin(), i.value.end());
    }
    // Items and footer count, the header does not. One item "Title" with value "x" takes 15 bytes,
    // so the size is 47 while a tag with a header is 79 bytes long.
    const auto size = static_cast<std::uint32_t>(body.size() + 32);
    const auto count = static_cast<std::uint32_t>(items.size());
    // Bit 31 says that the tag has a header, and bit 29 that this marker is the header rather than
    // the footer.
    bytes tag = header ? ape_marker(size, count, 0xA0000000u) : bytes{};
    return cat(cat(tag, body), ape_marker(size, count, header ? 0x80000000u : 0));
}

// ID3v1.1 (a track byte after a 28-byte comment), or with track 0 ID3v1.0
// (a 30-byte comment); fields padded with zeros or with spaces.
inline bytes id3v1_tag(const std::string &title, const std::string &artist, const std::string &album,
                       const std::string &year, const std::string &comment, std::uint8_t track, std::uint8_t genre,
                       char padding = 0) {
    bytes t(128, static_cast<std::uint8_t>(padding));
    std::memcpy(t.data(), "TAG", 3);
    auto put = [&](std::size_t at, std::size_t room, const std::string &s) {
        const bytes l = latin1(s);
        // Longer text is cut at the field's width with no terminator, and shorter text leaves the
        // padding in place. Empty text is skipped because its data pointer may be null.
        if (!l.empty()) std::memcpy(t.data() + at, l.data(), std::min(room, l.size()));
    };
    put(3, 30, title);
    put(33, 30, artist);
    put(63, 30, album);
    put(93, 4, year);
    put(97, track ? 28 : 30, comment);
    if (track) {
        // The zero before the track number is what marks ID3v1.1, so it is written even when the
        // fields are padded with spaces.
        t[125] = 0;
        t[126] = track;
    }
    t[127] = genre;
    return t;
}

// A small stereo stream of ten frames (through our encoder).
inline const bytes &plain_stream() {
    // Encoded on the first call only; later callers share the same constant bytes.
    static const bytes s = hostile::encode({1, 2, 16, 4410, 44100}, hostile::make_pcm(2, 16, 44100));
    return s;
}

// A stream in memory as the io callbacks of a rewrite: the input, the output.
struct memory_out {
    bytes data;
    static int write(void *u, const void *p, size_t n) {
        auto *m = static_cast<memory_out *>(u);
        const auto *b = static_cast<const std::uint8_t *>(p);
        m->data.insert(m->data.end(), b, b + n);
        return 0;
    }
};

struct memory_in {
    const bytes *data;
    std::uint64_t at = 0;
    static int64_t read(void *u, void *b, size_t n) {
        auto *m = static_cast<memory_in *>(u);
        // The count is cut to what remains, so a read near the end comes back short and one at the
        // end returns 0.
        const std::size_t k = std::min<std::size_t>(n, m->data->size() - static_cast<std::size_t>(m->at));
        std::memcpy(b, m->data->data() + m->at, k);
        m->at += k;
        return static_cast<int64_t>(k);
    }
    static int seek(void *u, uint64_t off) {
        static_cast<memory_in *>(u)->at = off;
        return 0;
    }
    static int64_t size(void *u) { return static_cast<int64_t>(static_cast<memory_in *>(u)->data->size()); }
};

// Fields of a set, sorted, for comparing without regard to order.
inline fields fields_of(const tta_tags *t) {
    fields out;
    for (std::size_t i = 0; i < tta_tags_count(t); ++i) {
        const char *name, *value;
        tta_tags_field(t, i, &name, &value);
        // Names and values are copied into strings, so the result does not depend on the set
        // staying alive.
        out.emplace_back(name, value);
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline fields sorted(fields f) {
    std::sort(f.begin(), f.end());
    return f;
}

}  // namespace tagfix

#endif  // PELK_TESTS_TAG_FIXTURES_H
