/*
 * Gives one track of a cue sheet its file name and its tags. The name is built by walking the
 * title one UTF-8 character at a time, replacing what cannot stay, then trimming and limiting the
 * length. The tag functions change the set they are given, so each track should start from a fresh
 * copy_tags of the album's set; otherwise one track's ARTIST would stay on for a later track that
 * has no performer.
 */
#include "track_files.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "report.h"

namespace pelk {
namespace {

// The length of the UTF-8 character at p (at most n bytes there), 0 when
// the bytes are none (a stray byte, an overlong form, a surrogate).
std::size_t utf8_length(const unsigned char *p, std::size_t n) {
    const unsigned c = p[0];
    std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (!length || length > n) return 0;
    // Drops the length bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for two, three or
    // four bytes. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    unsigned long code = length == 1 ? c : c & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = code << 6 | (p[i] & 0x3F);
    }
    // The smallest code each length may hold, indexed by length. C0 AF would decode to 0x2F, a
    // slash, but is below 0x80 and so refused as overlong.
    static const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

void trim_ends(std::string &text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    const std::size_t start = text.find_first_not_of(" .");
    text.erase(0, start == std::string::npos ? text.size() : start);
}

}  // namespace

std::string track_file_name(unsigned number, const std::string &title, const std::string &extension) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02u", number);
    // Each piece: a character kept whole, or '_' in its place.
    std::string cleaned;
    std::vector<std::size_t> ends;  // where each character of cleaned ends
    const auto *p = reinterpret_cast<const unsigned char *>(title.data());
    for (std::size_t at = 0; at < title.size();) {
        const std::size_t length = utf8_length(p + at, title.size() - at);
        const char c = title[at];
        if (!length || (length == 1 && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F ||
                                        std::strchr("/\\:*?\"<>|", c))))
            cleaned += '_';
        else
            cleaned.append(title, at, length);
        // After a bad byte only that byte is passed over, so a valid character right behind it is
        // still kept.
        at += length ? length : 1;
        ends.push_back(cleaned.size());
    }
    trim_ends(cleaned);
    // The 3 is for " - ". With a two-digit number and ".flac" the title has 255 - 2 - 3 - 5 = 245
    // bytes.
    const std::size_t room = 255 - std::strlen(prefix) - 3 - extension.size();
    if (cleaned.size() > room) {
        std::size_t cut = 0;
        for (std::size_t end : ends)
            if (end <= room) cut = end;
        cleaned.resize(cut);
        // Shortening can leave a space or dot at the new end.
        trim_ends(cleaned);
    }
    return std::string(prefix) + (cleaned.empty() ? "" : " - " + cleaned) + extension;
}

void drop_whole_stream_fields(tta::tag_set &tags) {
    for (const char *name : {"CUESHEET", "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK"})
        tta_tags_remove(tags.get(), name, nullptr);
}

void set_track_fields(tta::tag_set &tags, const CueSheet &sheet, std::size_t index) {
    // index counts from 0 and is not the track's number; at() throws when it is out of range.
    const CueTrack &track = sheet.tracks.at(index);
    const auto put = [&](const char *name, const std::string &value) {
        if (value.empty())
            tta_tags_remove(tags.get(), name, nullptr);
        else
            tags.set(name, value.c_str());
    };
    put("TITLE", track.title);
    // put removes a field when its value is empty, so it is not called when neither performer is
    // known; that keeps the album's ARTIST.
    if (!track.performer.empty() || !sheet.performer.empty())
        put("ARTIST", track.performer.empty() ? sheet.performer : track.performer);
    put("TRACKNUMBER", std::to_string(track.number));
    put("TRACKTOTAL", std::to_string(sheet.tracks.size()));
    put("ISRC", track.isrc);
    if (!sheet.title.empty() && !tta_tags_get(tags.get(), "ALBUM")) put("ALBUM", sheet.title);
}

tta::tag_set copy_tags(const tta_tags *tags) {
    if (!tags) return tta::tag_set();
    tta_tags *copy = nullptr;
    if (tta_tags_copy(&copy, tags) != TTA_OK) throw Failure("out of memory");
    return tta::tag_set::adopt(copy);
}

}  // namespace pelk
