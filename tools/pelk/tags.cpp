// Tags in pelk: the set handle, edits from the command line, the listing.
#include "tags.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "cue_sheet.h"
#include "cue_tracks.h"
#include "picture_option.h"
#include "report.h"
#include "tag_text.h"

namespace pelk {

namespace {

// The same bound serves --import, --cue, --tag-from-file and --picture, as they all read through
// file_contents. It works out at 67108864 bytes.
constexpr std::uintmax_t largest_tag_file = 64u << 20;  // a picture or a text given by file

// The one way a library refusal leaves the edits: a status other than TTA_OK becomes a Failure
// made of the caller's text, a colon and the library's reason.
void check(tta_status status, const std::string &what) {
    if (status != TTA_OK) throw Failure(what + ": " + tta_strerror(status));
}

// NAME=VALUE split at the first '='.
std::pair<std::string, std::string> name_and_value(const std::string &text, const char *option) {
    // Position 0 means there is no name, which is refused like a missing '='. The value may be
    // empty and may hold more '=' signs: "URL=x?a=b" gives "URL" and "x?a=b".
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        throw UsageError(std::string(option) + " '" + text + "' is not NAME=VALUE");
    return {text.substr(0, eq), text.substr(eq + 1)};
}

// Makes the key for the sets of names already seen, so that "artist" and "ARTIST" count as the
// same name. Bytes outside a to z pass unchanged, UTF-8 sequences among them.
std::string upper(std::string text) {
    for (char &c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return text;
}

// ", 600x600x24" (and "/256 colours" for an indexed image); "" when not known.
std::string picture_size_text(const tta_tags *tags, std::size_t index) {
    // The stored size is asked for first, and the image is parsed only when width, height and
    // depth are all zero. If they are still zero after that, the size is left out of the listing.
    tta_picture_dimensions d{};
    tta_tags_picture_dimensions(tags, index, &d);
    tta_picture p{};
    // A stream's tag has no place for them: they are read from the image.
    if (!d.width && !d.height && !d.depth && tta_tags_picture(tags, index, &p) == TTA_OK)
        image_dimensions(std::string(static_cast<const char *>(p.data), p.size), d.width, d.height, d.depth,
                         d.colours);
    if (!d.width && !d.height && !d.depth) return "";
    // Depth follows the two sides, and the colour count is added only when it is not zero: 64, 64,
    // 8 and 16 read ", 64x64x8/16 colours".
    return ", " + std::to_string(d.width) + "x" + std::to_string(d.height) + "x" + std::to_string(d.depth) +
           (d.colours ? "/" + std::to_string(d.colours) + " colours" : "");
}

// Each line through printable(), the line feeds kept.
std::string printable_lines(const std::string &text) {
    // printable() sees one line at a time without its line feed, which is put back here. Each line
    // thus ends in a line feed, even a last one that had none.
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

// Finds the size by seeking to the end, then reads everything in one go, so the path must name
// something that can be sought. Binary mode keeps picture bytes and line ends as they are.
std::string file_contents(const std::string &path, const char *option) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure(std::string(option) + ": cannot open " + path);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 on failure, which is refused here as well; past this test the size lies
    // between 0 and the limit and can safely size the string.
    if (size < 0 || static_cast<std::uintmax_t>(size) > largest_tag_file)
        throw Failure(std::string(option) + ": " + path + " is larger than the 64 MiB a tag field takes here");
    in.seekg(0);
    std::string data(static_cast<std::size_t>(size), '\0');
    // An empty file skips the read and gives an empty string. A read that gets fewer bytes than
    // asked for sets the stream's fail state and so ends in the Failure.
    if (size && !in.read(&data[0], size)) throw Failure(std::string(option) + ": cannot read " + path);
    return data;
}

// The type indexes the table directly, so a name put in or left out would shift all after it: 0 is
// "other", 3 "front cover", 20 "publisher logotype". Any type from 21 up, which a file may well
// hold, gives "picture".
const char *picture_kind(std::uint32_t type) {
    static const char *const kinds[] = {"other", "file icon", "other icon", "front cover", "back cover",
                                        "leaflet page", "media", "lead artist", "artist", "conductor",
                                        "band", "composer", "lyricist", "recording location",
                                        "during recording", "during performance", "video capture",
                                        "a bright coloured fish", "illustration", "band logotype",
                                        "publisher logotype"};
    return type < sizeof kinds / sizeof kinds[0] ? kinds[type] : "picture";
}


void set_tag(tta::tag_set &tags, const std::string &name, const std::string &value) {
    check(tta_tags_set(tags.get(), name.c_str(), value.c_str()), "tag " + name);
}

void add_tag(tta::tag_set &tags, const std::string &name, const std::string &value) {
    check(tta_tags_add(tags.get(), name.c_str(), value.c_str()), "tag " + name);
}

bool no_fields_or_pictures(const tta::tag_set &tags) { return tags.field_count() == 0 && tags.picture_count() == 0; }

// Two lower-case digits a byte, the high half first: 0x3F gives "3f". It does not look at present,
// so the caller has to.
std::string AudioMd5::hex() const {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : digest) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The digest is copied out before the next call changes the set's own MD5. The caller may use
// digest only when present is true.
AudioMd5 take_audio_md5(tta::tag_set &tags) {
    AudioMd5 md5;
    md5.present = tta_tags_audio_md5(tags.get(), md5.digest) == TTA_OK;
    tta_tags_set_audio_md5(tags.get(), nullptr);
    return md5;
}

// A path of "-" or tags that cannot be read are no error here: the result comes back as it was
// constructed. read_stream_tags is the one that throws.
AudioMd5 stored_audio_md5(const std::string &path) {
    AudioMd5 md5;
    tta_tags *read = nullptr;
    if (path == "-" || tta_tags_read_path(&read, path.c_str()) != TTA_OK) return md5;
    // The raw handle is wrapped only after the status was found to be OK, and the digest is copied
    // into md5 before the wrapper goes out of scope.
    const tta::tag_set tags = tta::tag_set::adopt(read);
    md5.present = tta_tags_audio_md5(tags.get(), md5.digest) == TTA_OK;
    return md5;
}

// Here a failed read is told to the user, with the library's reason, since the caller needs the
// set itself.
tta::tag_set read_stream_tags(const std::string &path) {
    tta_tags *tags = nullptr;
    const tta_status status = tta_tags_read_path(&tags, path.c_str());
    if (status != TTA_OK) throw Failure(std::string("cannot read its tags: ") + tta_strerror(status));
    return tta::tag_set::adopt(tags);
}

// An empty format gives 0, which is no kind at all and leaves the choice to the caller. "ape" and
// "apev2" mean the same; the spelling must be in lower case.
unsigned tag_kinds_of(const std::string &format) {
    if (format.empty()) return 0;
    if (format == "id3v2") return TTA_TAG_ID3V2;
    if (format == "ape" || format == "apev2") return TTA_TAG_APEV2;
    throw UsageError("--tag-format '" + format + "' is neither id3v2 nor ape");
}

namespace {

// The audio's MD5 is the stream's, set by encode only.
void refuse_audio_md5(const std::string &name, const std::string &option) {
    // Works on an upper-case copy, so a name typed in another case is compared alike, while the
    // message always shows the constant's own spelling.
    std::string key = name;
    for (char &c : key) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (key == TTA_TAG_AUDIO_MD5)
        throw Failure(option + ": " + TTA_TAG_AUDIO_MD5 +
                      " is the audio's MD5, which belongs to the stream; it is not edited as a tag");
}

}  // namespace

void apply_tag_edits(tta::tag_set &tags, const TagOptions &options) {
    // All names from the command line are checked before the first change to the set. Names from
    // --import files are known only once their lines are read, so they are checked further down.
    for (const std::string &text : options.set) refuse_audio_md5(text.substr(0, text.find('=')), "-T/--tag");
    for (const std::string &text : options.from_file) refuse_audio_md5(text.substr(0, text.find('=')), "--tag-from-file");
    for (const std::string &name : options.remove) refuse_audio_md5(name, "--remove");
    AudioMd5 kept;
    // Read before --clear, which empties the set; present remembers whether there is a digest to
    // put back at the end.
    kept.present = tta_tags_audio_md5(tags.get(), kept.digest) == TTA_OK;
    if (options.clear) tta_tags_clear(tags.get());
    for (const std::string &path : options.imports) {
        const std::string text = file_contents(path, "--import");
        std::size_t line_number = 0;
        // Starts empty for each file, so the first line of a name in a later file replaces the
        // values an earlier file set, and only repeats within one file add up.
        std::set<std::string> seen;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            // May end up one past the size when the last line has no line feed, which ends the
            // loop. A line feed at the very end does not produce an extra empty line.
            at = end + 1;
            ++line_number;
            // Files with CR LF line ends are read like those with LF; a carriage return that
            // belongs to the value is written as "\r" and is not touched.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            // The split comes before unescaping, so an escaped "\x3D" in a name is not taken for
            // the separator.
            const std::size_t eq = line.find('=');
            if (eq == std::string::npos || eq == 0)
                throw Failure("--import " + path + ": line " + std::to_string(line_number) + " is not NAME=VALUE");
            const std::string name = unescape_tag_text(line.substr(0, eq));
            const std::string value = unescape_tag_text(line.substr(eq + 1));
            refuse_audio_md5(name, "--import " + path + " line " + std::to_string(line_number));
            // The file's own values replace those of the stream.
            if (seen.insert(upper(name)).second)
                set_tag(tags, name, value);
            else
                add_tag(tags, name, value);
        }
    }
    // Runs after the imports, so --remove also drops a field that an imported file has just set,
    // while -T can set the same name again below.
    for (const std::string &name : options.remove)
        check(tta_tags_remove(tags.get(), name.c_str(), nullptr), "--remove " + name);
    // Numbers of the listing before the edits: the highest goes first.
    std::vector<std::size_t> doomed = options.remove_pictures;
    // Descending order keeps the lower numbers valid while pictures are removed. For 2, 5, 2 the
    // list becomes 5, 2, 2 and, without the repeat, 5, 2; unique drops neighbours only and so
    // relies on the sort.
    std::sort(doomed.rbegin(), doomed.rend());
    doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
    for (const std::size_t n : doomed) {
        // The highest number comes first, so one past the end fails before any picture is gone.
        // Zero must be caught, as n - 1 would wrap to a huge index.
        if (n == 0 || n > tta_tags_picture_count(tags.get()))
            throw Failure("--remove-picture " + std::to_string(n) + ": there is no picture " + std::to_string(n) +
                          " (it has " + counted(tta_tags_picture_count(tags.get()), "picture") + ")");
        check(tta_tags_remove_picture(tags.get(), n - 1), "--remove-picture " + std::to_string(n));
    }
    // Lives across -T and --tag-from-file, so both options together form one list of values per
    // name. It knows nothing of the imports, so the first -T of a name replaces imported values.
    std::set<std::string> replaced;
    auto put = [&](const std::string &name, const std::string &value) {
        if (replaced.insert(upper(name)).second)
            set_tag(tags, name, value);
        else
            add_tag(tags, name, value);
    };
    for (const std::string &text : options.set) {
        const auto nv = name_and_value(text, "-T/--tag");
        put(nv.first, nv.second);
    }
    for (const std::string &text : options.from_file) {
        const auto nv = name_and_value(text, "--tag-from-file");
        std::string value = file_contents(nv.second, "--tag-from-file");
        // An editor's final line end is not part of the value. Just one is removed, the line feed
        // before the carriage return: "abc\r\n" becomes "abc".
        if (!value.empty() && value.back() == '\n') value.pop_back();
        if (!value.empty() && value.back() == '\r') value.pop_back();
        put(nv.first, value);
    }
    if (!options.cue.empty()) {
        const std::string text = file_contents(options.cue, "--cue");
        // sheet is filled but not read again; parsing only proves the text usable, and why carries
        // the reason if it is not. The text itself goes into the field, replacing a CUESHEET given
        // by -T.
        CueSheet sheet;
        std::string why;
        if (!parse_cue_sheet(text, sheet, why)) throw Failure("--cue " + options.cue + " is no cue sheet of one audio file: " + why);
        check(tta_tags_set(tags.get(), "CUESHEET", text.c_str()), "--cue " + options.cue);
    }
    for (const std::string &text : options.pictures) {
        const PictureOption given = parse_picture_option(text);
        // With the ID3v2 link type "-->" the picture's data is the link text itself, so given.file
        // is stored and not read.
        const bool link = given.mime == "-->";
        const std::string image = link ? given.file : file_contents(given.file, "--picture");
        // No data is copied into this struct: its pointers lead into given and image, which stay
        // alive to the end of the loop body.
        const tta_picture picture{given.type, given.mime.c_str(), given.description.c_str(), image.data(), image.size()};
        check(tta_tags_add_picture(tags.get(), &picture), "--picture " + given.file);
        // The new picture is taken to be the last one, so its index is the new count less one.
        const std::size_t added_at = tta_tags_picture_count(tags.get()) - 1;
        tta_picture added{};
        tta_tags_picture(tags.get(), added_at, &added);
        // An empty type after adding means that none was given and none was recognised. The
        // picture is removed before the throw, so the set holds only pictures with a type from
        // this option.
        if (!*added.mime) {
            tta_tags_remove_picture(tags.get(), added_at);
            throw Failure("--picture " + given.file + " is not a JPEG, PNG, GIF, BMP or WebP image (give its MIME type)");
        }
        // Starts from the option's values and lets image_dimensions overwrite them only when no
        // size was given and there are image bytes to read.
        tta_picture_dimensions size{given.width, given.height, given.depth, given.colours};
        if (!given.dimensions_given && !link) image_dimensions(image, size.width, size.height, size.depth, size.colours);
        check(tta_tags_set_picture_dimensions(tags.get(), added_at, &size), "--picture " + given.file);
    }
    // Must stay the last step, after --clear and the edits. An exception above bypasses it, so a
    // set whose edits failed may lack its digest and hold half of the changes.
    if (kept.present) check(tta_tags_set_audio_md5(tags.get(), kept.digest), "the audio's MD5");
}

// The order is fields, pictures, binary items, frames and last the cue sheet. Without stream the
// CUESHEET field is printed like the others, which is the form --import can read.
void print_tags(const tta_tags *tags, const std::string &indent, const StreamSpan *stream) {
    std::string cue_sheet;
    for (std::size_t i = 0; i < tta_tags_count(tags); ++i) {
        const char *name, *value;
        tta_tags_field(tags, i, &name, &value);
        if (std::string(name) == TTA_TAG_AUDIO_MD5) continue;  // the stream's, not a field to edit
        // An empty value is not held back, because an empty cue_sheet is the sign that none was
        // found yet. Once one is held, later CUESHEET values fall through to the plain print.
        if (stream && cue_sheet.empty() && *value && std::strcmp(name, "CUESHEET") == 0) {
            cue_sheet = value;
            continue;
        }
        std::printf("%s%s=%s\n", indent.c_str(), escape_tag_name(name).c_str(), escape_tag_text(value).c_str());
    }
    for (std::size_t i = 0; i < tta_tags_picture_count(tags); ++i) {
        tta_picture p{};
        tta_tags_picture(tags, i, &p);
        // Type and description are escaped, so a line feed in them cannot break out of the '#'
        // line and be read as a field.
        std::printf("%s# picture %zu: %s (type %u), %s, \"%s\", %zu bytes%s\n", indent.c_str(), i + 1,
                    picture_kind(p.type), p.type, *p.mime ? escape_tag_text(p.mime).c_str() : "unknown type",
                    escape_tag_text(p.description).c_str(), p.size, picture_size_text(tags, i).c_str());
    }
    for (std::size_t i = 0; i < tta_tags_binary_count(tags); ++i) {
        const char *name;
        const void *data;
        std::size_t size;
        tta_tags_binary_at(tags, i, &name, &data, &size);
        std::printf("%s# binary item \"%s\", %zu bytes\n", indent.c_str(), printable(name).c_str(), size);
    }
    for (std::size_t i = 0; i < tta_tags_frame_count(tags); ++i) {
        const char *id;
        const void *data;
        std::size_t size;
        tta_tags_frame(tags, i, &id, &data, &size);
        std::printf("%s# ID3v2 frame %s kept whole, %zu bytes\n", indent.c_str(), id, size);
    }
    // Non-empty only if stream was given, which makes the two reads through the pointer valid. The
    // listing takes the stream's rate and sample count to place the tracks.
    if (!cue_sheet.empty())
        std::fputs(printable_lines(cue_sheet_listing(cue_sheet, stream->rate, stream->samples, indent)).c_str(), stdout);
}

// Each bit adds one entry, in a fixed order, and joined_list makes a phrase of them; without any
// the text is "none".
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
    // Pictures are named as one entry, not one by one, so a set with ten covers adds just "10
    // pictures".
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

// The separator is chosen before each item but the first: two items give "A and B", three give "A,
// B and C".
std::string joined_list(const std::vector<std::string> &items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += i + 1 == items.size() ? " and " : ", ";
        out += items[i];
    }
    return out;
}

}  // namespace pelk
