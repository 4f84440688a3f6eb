// The tag listing and the names of tags in messages.
#include "tag_listing.h"

#include <cstring>

#include "cue_sheet.h"
#include "cue_tracks.h"
#include "picture_option.h"
#include "report.h"
#include "tag_text.h"

namespace pelk {

namespace {

// ", 600x600x24" (and "/256 colours" for an indexed image); "" when not known.
std::string picture_size_text(const tta_tags *tags, std::size_t index) {
    // Width, height and depth all zero stand for "not known". If one of them is set, the stored
    // values are used as they are and the image is not parsed.
    tta_picture_dimensions d{};
    tta_tags_picture_dimensions(tags, index, &d);
    tta_picture p{};
    // A stream's tag has no place for them: they are read from the image.
    if (!d.width && !d.height && !d.depth && tta_tags_picture(tags, index, &p) == TTA_OK)
        image_dimensions(std::string(static_cast<const char *>(p.data), p.size), d.width, d.height, d.depth,
                         d.colours);
    if (!d.width && !d.height && !d.depth) return "";
    // Colours are written only when not zero: 300, 200, 8 and 256 give ", 300x200x8/256 colours".
    // The leading comma lets the caller append the result directly.
    return ", " + std::to_string(d.width) + "x" + std::to_string(d.height) + "x" + std::to_string(d.depth) +
           (d.colours ? "/" + std::to_string(d.colours) + " colours" : "");
}

// Each line through printable(), the line feeds kept.
std::string printable_lines(const std::string &text) {
    // The text is cut at line feeds first, so printable() is never handed one. A last line without
    // a line feed gains one, and an empty text stays empty.
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out += printable(text.substr(at, end - at)) + "\n";
        at = end + 1;
    }
    return out;
}

}  // namespace

// The type is the index, so the order of the names must stay that of the ID3v2 picture types: 3 is
// "front cover". There are 21 names, so 20 is the last known type and 21 gives "picture".
const char *picture_kind(std::uint32_t type) {
    static const char *const kinds[] = {"other", "file icon", "other icon", "front cover", "back cover",
                                        "leaflet page", "media", "lead artist", "artist", "conductor",
                                        "band", "composer", "lyricist", "recording location",
                                        "during recording", "during performance", "video capture",
                                        "a bright coloured fish", "illustration", "band logotype",
                                        "publisher logotype"};
    return type < sizeof kinds / sizeof kinds[0] ? kinds[type] : "picture";
}

// A null set gives an empty list. Unlike print_tags, this does not leave out TTA_TAG_AUDIO_MD5, so
// a caller that wants only editable fields must filter it.
std::vector<std::pair<std::string, std::string>> tag_fields(const tta_tags *tags) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (std::size_t i = 0; tags && i < tta_tags_count(tags); ++i) {
        const char *name, *value;
        tta_tags_field(tags, i, &name, &value);
        fields.emplace_back(name, value);
    }
    return fields;
}

// Only fields are written as NAME=VALUE; pictures, binary items and frames become '#' lines.
// --import skips a line only when '#' is its first character, so a listing meant to be read back
// needs an empty indent.
void print_tags(const tta_tags *tags, const std::string &indent, const StreamSpan *stream) {
    // Holds the first CUESHEET value that is not empty, and being empty itself means none was
    // found yet. Further CUESHEET values are printed as ordinary fields.
    std::string cue_sheet;
    for (std::size_t i = 0; i < tta_tags_count(tags); ++i) {
        const char *name, *value;
        tta_tags_field(tags, i, &name, &value);
        if (std::string(name) == TTA_TAG_AUDIO_MD5) continue;  // the stream's, not a field to edit
        if (stream && cue_sheet.empty() && *value && std::strcmp(name, "CUESHEET") == 0) {
            cue_sheet = value;
            continue;
        }
        std::printf("%s%s=%s\n", indent.c_str(), escape_tag_name(name).c_str(), escape_tag_text(value).c_str());
    }
    for (std::size_t i = 0; i < tta_tags_picture_count(tags); ++i) {
        tta_picture p{};
        tta_tags_picture(tags, i, &p);
        // The number is i + 1, the one --remove-picture takes. The c_str() pointers come from
        // temporaries that live until printf returns, so they must not be moved into variables of
        // pointer type.
        std::printf("%s# picture %zu: %s (type %u), %s, \"%s\", %zu bytes%s\n", indent.c_str(), i + 1,
                    picture_kind(p.type), p.type, *p.mime ? escape_tag_text(p.mime).c_str() : "unknown type",
                    escape_tag_text(p.description).c_str(), p.size, picture_size_text(tags, i).c_str());
    }
    for (std::size_t i = 0; i < tta_tags_binary_count(tags); ++i) {
        const char *name;
        const void *data;
        std::size_t size;
        tta_tags_binary_at(tags, i, &name, &data, &size);
        // The name goes through printable() and not the escapes, as this line is not read back.
        std::printf("%s# binary item \"%s\", %zu bytes\n", indent.c_str(), printable(name).c_str(), size);
    }
    for (std::size_t i = 0; i < tta_tags_frame_count(tags); ++i) {
        const char *id;
        const void *data;
        std::size_t size;
        tta_tags_frame(tags, i, &id, &data, &size);
        std::printf("%s# ID3v2 frame %s kept whole, %zu bytes\n", indent.c_str(), id, size);
    }
    // The sheet is held back only when stream is given, so a non-empty text also means that stream
    // may be dereferenced here.
    if (!cue_sheet.empty())
        std::fputs(printable_lines(cue_sheet_listing(cue_sheet, stream->rate, stream->samples, indent)).c_str(), stdout);
}

// The kinds are bits and a file can carry several, so each is tested by itself. The order of the
// tests is the order in the text; with no bit set the result is "none".
std::string tag_kinds_text(const tta_tags_layout &l) {
    std::vector<std::string> kinds;
    if (l.kinds & TTA_TAG_ID3V2)
        kinds.push_back("ID3v2." + std::to_string(l.id3v2_version) + " in front (" +
                        format_bytes(double(l.id3v2_size)) + ")");
    if (l.kinds & TTA_TAG_APEV2) kinds.push_back("APEv2 at the end (" + format_bytes(double(l.apev2_size)) + ")");
    if (l.kinds & TTA_TAG_ID3V1) kinds.push_back("ID3v1 at the end");
    return kinds.empty() ? "none" : joined_list(kinds);
}

std::vector<std::string> tag_names(const tta_tags *tags) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < tta_tags_name_count(tags); ++i) names.push_back(tta_tags_name(tags, i));
    const std::size_t pictures = tta_tags_picture_count(tags);
    // One picture reads "the picture", three read "3 pictures", and with none nothing is added.
    if (pictures) names.push_back(pictures == 1 ? "the picture" : std::to_string(pictures) + " pictures");
    // Only an ID3v2 tag holds the frames kept whole.
    for (std::size_t i = 0; i < tta_tags_frame_count(tags); ++i) {
        const char *id;
        const void *data;
        std::size_t size;
        tta_tags_frame(tags, i, &id, &data, &size);
        names.push_back(std::string("the ID3v2 frame ") + id);
    }
    return names;
}

// The last item is joined with " and ", those before it with commas: A, B, C gives "A, B and C". A
// single item stands alone, and an empty list gives an empty string.
std::string joined_list(const std::vector<std::string> &items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += i + 1 == items.size() ? " and " : ", ";
        out += items[i];
    }
    return out;
}

}  // namespace pelk
