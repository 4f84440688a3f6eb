// Tags of audio inputs: a FLAC file's Vorbis comments and pictures, read
// from its metadata blocks (libsndfile gives only ten of the comments and
// no pictures); for WAV, AIFF and the others, the strings libsndfile reads.
#include <sndfile.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "report.h"
#include "tags.h"

namespace pelk {

namespace {

using bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t largest_block = 16u << 20;  // FLAC blocks have 24-bit sizes

std::uint32_t be32(const std::uint8_t *p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint32_t le32(const std::uint8_t *p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// A reader over one block that refuses to run past it.
struct block_reader {
    const bytes &b;
    std::size_t at = 0;
    bool ok = true;
    std::uint32_t u32(bool big_endian) {
        if (b.size() - at < 4) return ok = false, 0;
        const std::uint32_t v = big_endian ? be32(&b[at]) : le32(&b[at]);
        at += 4;
        return v;
    }
    std::string text(std::uint32_t n) {
        if (!ok || b.size() - at < n) return ok = false, std::string();
        std::string s(reinterpret_cast<const char *>(&b[at]), n);
        at += n;
        return s;
    }
};

void read_comments(const bytes &block, TagSet &tags, std::vector<std::string> &left_out) {
    block_reader r{block};
    r.text(r.u32(false));  // the vendor string
    const std::uint32_t count = r.u32(false);
    for (std::uint32_t i = 0; r.ok && i < count; ++i) {
        const std::string comment = r.text(r.u32(false));
        if (!r.ok) break;
        const std::size_t eq = comment.find('=');
        if (eq == std::string::npos || eq == 0) {
            left_out.push_back("a Vorbis comment without a name");
            continue;
        }
        const std::string name = comment.substr(0, eq);
        if (tta_tags_add(tags.get(), name.c_str(), comment.c_str() + eq + 1) != TTA_OK)
            left_out.push_back(name + " (a name or value a tag cannot hold)");
    }
    if (!r.ok) left_out.push_back("the Vorbis comments after a damaged one");
}

void read_picture(const bytes &block, TagSet &tags, std::vector<std::string> &left_out) {
    block_reader r{block};
    const std::uint32_t type = r.u32(true);
    const std::string mime = r.text(r.u32(true));
    const std::string description = r.text(r.u32(true));
    for (int i = 0; i < 4; ++i) r.u32(true);  // width, height, depth, colours
    const std::uint32_t size = r.u32(true);
    if (!r.ok || block.size() - r.at < size) {
        left_out.push_back("a damaged picture");
        return;
    }
    const tta_picture picture{type, mime.c_str(), description.c_str(), block.data() + r.at, size};
    if (tta_tags_add_picture(tags.get(), &picture) != TTA_OK) left_out.push_back("a picture of type " + mime);
}

// Reads the metadata blocks of a FLAC file (after an ID3v2 tag, if any);
// false when the file is no FLAC file.
bool read_flac_tags(const std::string &path, TagSet &tags, std::vector<std::string> &left_out) {
    std::ifstream in(path, std::ios::binary);
    std::uint8_t head[10];
    if (!in.read(reinterpret_cast<char *>(head), 4)) return false;
    if (std::memcmp(head, "ID3", 3) == 0) {
        if (!in.read(reinterpret_cast<char *>(head) + 4, 6)) return false;
        const std::uint32_t size = (head[6] & 0x7Fu) << 21 | (head[7] & 0x7Fu) << 14 | (head[8] & 0x7Fu) << 7 |
                                   (head[9] & 0x7Fu);
        in.seekg(10 + std::streamoff{size} + ((head[5] & 0x10) ? 10 : 0));
        left_out.push_back("the ID3v2 tag in front of the FLAC stream");
        if (!in.read(reinterpret_cast<char *>(head), 4)) return false;
    }
    if (std::memcmp(head, "fLaC", 4) != 0) return false;
    for (bool last = false; !last;) {
        std::uint8_t h[4];
        if (!in.read(reinterpret_cast<char *>(h), 4)) break;
        last = h[0] & 0x80;
        const unsigned type = h[0] & 0x7F;
        const std::uint32_t size = std::uint32_t{h[1]} << 16 | std::uint32_t{h[2]} << 8 | h[3];
        if (type != 4 && type != 6) {
            in.seekg(size, std::ios::cur);
            continue;
        }
        if (size > largest_block) break;
        bytes block(size);
        if (size && !in.read(reinterpret_cast<char *>(block.data()), size)) {
            left_out.push_back("the metadata of a cut-short file");
            break;
        }
        if (type == 4)
            read_comments(block, tags, left_out);
        else
            read_picture(block, tags, left_out);
    }
    return true;
}

struct sndfile_string {
    int type;
    const char *name;
};

const sndfile_string sndfile_strings[] = {
    {SF_STR_TITLE, "TITLE"},       {SF_STR_ARTIST, "ARTIST"},   {SF_STR_ALBUM, "ALBUM"},
    {SF_STR_DATE, "DATE"},         {SF_STR_TRACKNUMBER, "TRACKNUMBER"}, {SF_STR_GENRE, "GENRE"},
    {SF_STR_COMMENT, "COMMENT"},   {SF_STR_COPYRIGHT, "COPYRIGHT"}, {SF_STR_SOFTWARE, "ENCODER"},
    {SF_STR_LICENSE, "LICENSE"},
};

// Several values of a name in one string.
std::string joined_values(const tta_tags *tags, const char *name) {
    std::string text;
    for (std::size_t i = 0; i < tta_tags_value_count(tags, name); ++i) {
        if (i) text += "; ";
        text += tta_tags_value(tags, name, i);
    }
    return text;
}

}  // namespace

void set_sndfile_strings(SNDFILE *file, int major, const tta_tags *tags, std::vector<std::string> &left_out) {
    for (const std::string &name : tag_names(tags)) {
        const sndfile_string *match = nullptr;
        for (const sndfile_string &s : sndfile_strings)
            if (name == s.name) match = &s;
        // Strings libsndfile takes but does not write as given, checked by
        // reading its outputs back: it adds its own name to the software
        // string, and its RF64 writer leaves the licence out.
        if (match && match->type == SF_STR_SOFTWARE) {
            left_out.push_back(name + " (libsndfile would add its own name to it)");
            continue;
        }
        if (match && match->type == SF_STR_LICENSE && major == SF_FORMAT_RF64) match = nullptr;
        if (!match || sf_set_string(file, match->type, joined_values(tags, match->name).c_str()) != 0)
            left_out.push_back(name);
    }
}

TagSet audio_input_tags(const std::string &path, SNDFILE *file, std::vector<std::string> &left_out) {
    TagSet tags;
    // Only a regular file is opened a second time: from a pipe that would
    // take bytes the audio reader needs.
    struct stat st {};
    const bool regular = path != "-" && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (regular && read_flac_tags(path, tags, left_out)) return tags;
    // pelk reads WAV and AIFF samples itself; their strings come from
    // libsndfile, which reads LIST/INFO and the AIFF text chunks.
    SNDFILE *own = nullptr;
    if (!file && regular) {
        SF_INFO info{};
        own = sf_open(path.c_str(), SFM_READ, &info);
        file = own;
    }
    if (!file) return tags;
    for (const sndfile_string &s : sndfile_strings) {
        const char *value = sf_get_string(file, s.type);
        if (value && *value && tta_tags_add(tags.get(), s.name, value) != TTA_OK)
            left_out.push_back(std::string(s.name) + " (not UTF-8 text)");
    }
    if (own) sf_close(own);
    return tags;
}

}  // namespace pelk
