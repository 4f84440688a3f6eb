// Tags of audio inputs and outputs: a FLAC file's Vorbis comments, pictures
// and cue sheet, as its reader found them, and the same for its writer; a
// WavPack file's APEv2 tag, read by the library as a stream's;
// for WAV, AIFF and the others, the strings libsndfile reads and writes.
#include "audio_tags.h"

#include <sndfile.h>

#include <cstring>

#include "flac_metadata.h"
#include "os/identity.h"
#include "picture_option.h"

#include "report.h"
#include "tag_listing.h"

namespace pelk {

namespace {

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

namespace {

const char *const cue_sheet_field = "CUESHEET";

void add_flac_tags(const FlacMetadata &flac, tta::tag_set &tags, std::vector<std::string> &left_out) {
    for (const std::string &comment : flac.comments) {
        const std::size_t eq = comment.find('=');
        if (eq == std::string::npos || eq == 0) {
            left_out.push_back("a Vorbis comment without a name");
            continue;
        }
        const std::string name = comment.substr(0, eq);
        if (comment.find('\0') != std::string::npos ||
            tta_tags_add(tags.get(), name.c_str(), comment.c_str() + eq + 1) != TTA_OK)
            left_out.push_back(name + " (a name or value a tag cannot hold)");
    }
    for (const FlacPicture &p : flac.pictures) {
        const tta_picture picture{p.type, p.mime.c_str(), p.description.c_str(), p.data.data(), p.data.size()};
        const tta_picture_dimensions size{p.width, p.height, p.depth, p.colours};
        if (tta_tags_add_picture(tags.get(), &picture) != TTA_OK ||
            tta_tags_set_picture_dimensions(tags.get(), tta_tags_picture_count(tags.get()) - 1, &size) != TTA_OK)
            left_out.push_back("a picture of type " + (p.mime.empty() ? std::string("unknown") : p.mime));
    }
    if (flac.cue_sheet.empty()) return;
    if (tta_tags_get(tags.get(), cue_sheet_field))
        left_out.push_back("the CUESHEET block (the file has a CUESHEET comment as well, which is kept)");
    else if (tta_tags_add(tags.get(), cue_sheet_field, flac.cue_sheet.c_str()) != TTA_OK)
        left_out.push_back("the CUESHEET block");
    else if (flac.cue_sheet_rounded)
        left_out.push_back("the cue sheet's offsets finer than 1/75 s (kept to the nearest 1/75 s)");
    if (flac.id3v2_in_front) left_out.push_back("the ID3v2 tag in front of the FLAC stream");
}

}  // namespace

FlacMetadata flac_metadata_of(const tta_tags *tags) {
    FlacMetadata out;
    if (!tags) return out;
    for (std::size_t i = 0; i < tta_tags_count(tags); ++i) {
        const char *name, *value;
        tta_tags_field(tags, i, &name, &value);
        if (out.cue_sheet.empty() && *value && std::strcmp(name, cue_sheet_field) == 0)
            out.cue_sheet = value;
        else
            out.comments.push_back(std::string(name) + "=" + value);
    }
    for (std::size_t i = 0; i < tta_tags_picture_count(tags); ++i) {
        tta_picture p{};
        tta_tags_picture(tags, i, &p);
        FlacPicture picture;
        picture.type = p.type;
        picture.mime = p.mime;
        picture.description = p.description;
        picture.data.assign(static_cast<const char *>(p.data), p.size);
        tta_picture_dimensions size{};
        tta_tags_picture_dimensions(tags, i, &size);
        picture.width = size.width;
        picture.height = size.height;
        picture.depth = size.depth;
        picture.colours = size.colours;
        // A stream's tag has no place for them: they are read from the image.
        if (!size.width && !size.height && !size.depth)
            image_dimensions(picture.data, picture.width, picture.height, picture.depth, picture.colours);
        out.pictures.push_back(std::move(picture));
    }
    return out;
}

tta::tag_set audio_input_tags(const std::string &path, SNDFILE *file, const FlacMetadata *flac,
                              std::vector<std::string> &left_out, const std::vector<std::uint8_t> *trailing) {
    tta::tag_set tags;
    if (flac) {
        add_flac_tags(*flac, tags, left_out);
        return tags;
    }
    if (trailing) {
        const tta_status status = tta_tags_read_trailing(tags.get(), trailing->data(), trailing->size());
        if (status != TTA_OK)
            left_out.push_back(std::string("its tags, which cannot be read (") + tta_strerror(status) + ")");
        for (std::size_t i = 0; i < tta_tags_skipped_count(tags.get()); ++i)
            left_out.push_back(tta_tags_skipped(tags.get(), i));
        return tags;
    }
    // Only a regular file is opened a second time: from a pipe that would
    // take bytes the audio reader needs.
    const bool regular = path != "-" && os::kind_of(path) == os::Kind::regular;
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
