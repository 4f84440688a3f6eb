// Which ID3v2 text frame holds which field name.
#include <cstring>

#include "tags/id3v2_format.h"

namespace tta::tags {

namespace {

// Maps between frame ids and field names by searching two small tables in order. Both directions
// share the main table, while the version 3 table is used for reading only, so a TYER frame read
// as DATE goes back out as TDRC. The returned pointers are to string literals and stay valid.
struct frame_name {
    const char *id;
    const char *name;
};

// Version 4 frames (most also exist in version 3).
const frame_name frames[] = {
    {"TIT2", "TITLE"},        {"TPE1", "ARTIST"},          {"TALB", "ALBUM"},
    {"TPE2", "ALBUMARTIST"},  {"TDRC", "DATE"},            {"TRCK", "TRACKNUMBER"},
    {"TPOS", "DISCNUMBER"},   {"TCON", "GENRE"},           {"TCOM", "COMPOSER"},
    {"TIT1", "GROUPING"},     {"TIT3", "SUBTITLE"},        {"TPE3", "CONDUCTOR"},
    {"TPE4", "REMIXER"},      {"TEXT", "LYRICIST"},        {"TPUB", "LABEL"},
    {"TCOP", "COPYRIGHT"},    {"TSRC", "ISRC"},            {"TENC", "ENCODEDBY"},
    {"TSSE", "ENCODER"},      {"TBPM", "BPM"},             {"TLAN", "LANGUAGE"},
    {"TMED", "MEDIA"},        {"TCMP", "COMPILATION"},     {"TDOR", "ORIGINALDATE"},
    {"TOPE", "ORIGINALARTIST"}, {"TSOP", "ARTISTSORT"},    {"TSOA", "ALBUMSORT"},
    {"TSOT", "TITLESORT"},    {"TSO2", "ALBUMARTISTSORT"}, {"TKEY", "KEY"},
    {"TMOO", "MOOD"},
};

// Version 3 frames that version 4 replaced.
const frame_name v3_frames[] = {{"TYER", "DATE"}, {"TORY", "ORIGINALDATE"}};

}  // namespace

const char *name_of_text_frame(const std::string &id, unsigned version) {
    for (const frame_name &f : frames)
        if (id == f.id) return f.name;
    // Under version 4 these older ids give nullptr, and the reader then uses the id itself as the
    // field name.
    if (version == 3)
        for (const frame_name &f : v3_frames)
            if (id == f.id) return f.name;
    return nullptr;
}

// An id must stand in the main table to be found here, and if a name were listed twice the first
// row would win.
const char *text_frame_of_name(const std::string &name) {
    for (const frame_name &f : frames)
        if (name == f.name) return f.id;
    return nullptr;
}

bool is_text_frame_id(const std::string &name) {
    // The length is tested before name[0] is read. "TDAT" passes, "TITLE" is too long, and TXXX is
    // left out because such a frame carries its field name inside.
    if (name.size() != 4 || name[0] != 'T' || name == "TXXX") return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace tta::tags
