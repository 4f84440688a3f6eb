// Writing an ID3v2.4 tag: every field as a UTF-8 text frame (TXXX for
// names without a frame of their own, COMM for comments, USLT for LYRICS),
// the frames kept whole as they were read, binary items as PRIV, pictures
// as APIC.
#include <tta/tta.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include "tags/id3v2_format.h"
#include "tags/picture_details.h"
#include "tags/tag_writers.h"

namespace tta::tags {

namespace {

constexpr std::uint8_t utf8_encoding = 3;

void append(bytes &out, const std::string &s) { out.insert(out.end(), s.begin(), s.end()); }

// Values after one another, separated by zero bytes; an empty last value
// gets a closing zero too, which a reader takes as ending it.
void append_values(bytes &out, const tag_set &set, const positions &positions) {
    const std::vector<field> &fields = set.fields();
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (i) out.push_back(0);
        append(out, fields[positions[i]].value);
    }
    if (positions.size() > 1 && fields[positions.back()].value.empty()) out.push_back(0);
}

// status: the frame's status flags (those of a frame kept whole as read).
void append_frame(bytes &tag, const char *id, const bytes &data, std::uint8_t status = 0) {
    if (data.size() > id3v2_largest_size) fail(TTA_E_TAG_TOO_LARGE);
    tag.insert(tag.end(), id, id + 4);
    put_syncsafe(tag, static_cast<std::uint32_t>(data.size()));
    tag.push_back(status);
    tag.push_back(0);
    tag.insert(tag.end(), data.begin(), data.end());
}

// LYRICS as USLT frames: a value read from a USLT frame goes back as that
// frame, unchanged; any other as a new frame.
void append_lyrics(bytes &tag, const tag_set &set, const positions &positions) {
    struct frames_of_text {
        std::vector<const lyrics_frame *> frames;
        std::size_t used = 0;
    };
    std::unordered_map<std::string, frames_of_text> read;
    for (const lyrics_frame &f : set.lyrics_frames) read[f.text].frames.push_back(&f);
    for (std::size_t i : positions) {
        const std::string &value = set.fields()[i].value;
        const auto found = read.find(value);
        if (found != read.end() && found->second.used < found->second.frames.size()) {
            const lyrics_frame &kept = *found->second.frames[found->second.used++];
            append_frame(tag, "USLT", kept.data, kept.status);
            continue;
        }
        bytes data{utf8_encoding, 'X', 'X', 'X', 0};
        append(data, value);
        append_frame(tag, "USLT", data);
    }
}

}  // namespace

bytes write_id3v2(const tag_set &set) {
    bytes tag = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
    for (const std::string &name : set.names()) {
        const positions &values = *set.positions_of(name);
        if (name == "LYRICS") {
            append_lyrics(tag, set, values);
            continue;
        }
        bytes data{utf8_encoding};
        const char *id = text_frame_of_name(name);
        if (id) {
            append_values(data, set, values);
        } else if (is_text_frame_id(name) && !name_of_text_frame(name, 4)) {
            // A frame read under its own id goes back to it; the id of a
            // frame that has a name (TXXX "TPE1") would come back as that
            // name, so it stays in TXXX.
            id = name.c_str();
            append_values(data, set, values);
        } else if (name == "COMMENT" || (name.size() > 8 && name.compare(0, 8, "COMMENT:") == 0)) {
            id = "COMM";
            append(data, "XXX");
            if (name.size() > 8) append(data, name.substr(8));
            data.push_back(0);
            append_values(data, set, values);
        } else {
            id = "TXXX";
            append(data, name);
            data.push_back(0);
            append_values(data, set, values);
        }
        append_frame(tag, id, data);
    }
    // Binary items as PRIV frames owned by their name.
    auto append_private = [&](const std::string &owner, const bytes &body) {
        bytes data(owner.begin(), owner.end());
        data.push_back(0);
        data.insert(data.end(), body.begin(), body.end());
        append_frame(tag, "PRIV", data);
    };
    for (const binary_item &b : set.binaries()) append_private(b.name, b.data);
    const bytes details = picture_details(set, false);
    if (!details.empty()) append_private(picture_details_name, details);
    // The frames kept whole after the binary items: a kept PRIV frame of an
    // item's owner (a second one) then reads back as kept again.
    for (const opaque_frame &f : set.frames) append_frame(tag, f.id.c_str(), f.data, f.status);
    for (const picture &pic : set.pictures) {
        bytes data{utf8_encoding};
        append(data, pic.mime);
        data.push_back(0);
        data.push_back(static_cast<std::uint8_t>(pic.type));
        append(data, pic.description);
        data.push_back(0);
        data.insert(data.end(), pic.data.begin(), pic.data.end());
        append_frame(tag, "APIC", data);
    }
    const std::size_t body = tag.size() - id3v2_header_size;
    if (body > id3v2_largest_size) fail(TTA_E_TAG_TOO_LARGE);
    bytes size;
    put_syncsafe(size, static_cast<std::uint32_t>(body));
    std::memcpy(tag.data() + 6, size.data(), 4);
    return tag;
}

}  // namespace tta::tags
