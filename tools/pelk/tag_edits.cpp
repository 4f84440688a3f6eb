// The tag edits of the command line, applied to a tag set.
#include "tag_edits.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

#include "cue_sheet.h"
#include "os/files.h"
#include "picture_option.h"
#include "report.h"
#include "stored_tags.h"
#include "tag_text.h"

namespace pelk {

namespace {

// That is 67108864 bytes; a file of exactly this size still passes, since only a greater size is
// refused.
constexpr std::uintmax_t largest_tag_file = 64u << 20;  // a picture or a text given by file

// Turns any status but TTA_OK into an exception, so the first edit the library refuses stops those
// after it. The caller's text goes in front of the library's reason.
void check(tta_status status, const std::string &what) {
    if (status != TTA_OK) throw Failure(what + ": " + tta_strerror(status));
}

// NAME=VALUE split at the first '='.
std::pair<std::string, std::string> name_and_value(const std::string &text, const char *option) {
    // An empty name is refused but an empty value is not: "TITLE=" gives "TITLE" and "". Later '='
    // signs belong to the value, so "A=b=c" gives "A" and "b=c".
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        throw UsageError(std::string(option) + " '" + text + "' is not NAME=VALUE");
    return {text.substr(0, eq), text.substr(eq + 1)};
}

// Only a to z are changed, whatever the locale, so the bytes of UTF-8 letters stay whole. The
// result serves as a set key that makes "Title" and "TITLE" one name.
std::string upper(std::string text) {
    for (char &c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return text;
}

}  // namespace

std::string file_contents(const std::string &path, const char *option) {
    // Through the OS layer, so that a UTF-8 name opens on Windows too; read
    // up to one byte past the limit, so that a larger file is told.
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> in(os::open_stream_for_reading(path), &std::fclose);
    if (!in) throw Failure(std::string(option) + ": cannot open " + path);
    std::string data;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) {
        data.append(buffer, got);
        // Tested after each chunk, so an endless or huge input stops with at most one buffer more
        // than the limit in memory.
        if (data.size() > largest_tag_file)
            throw Failure(std::string(option) + ": " + path + " is larger than the 64 MiB a tag field takes here");
    }
    // fread gives 0 both at the end and on an error; without this test a file cut short by an
    // error would be taken as whole.
    if (std::ferror(in.get())) throw Failure(std::string(option) + ": cannot read " + path);
    return data;
}

void set_tag(tta::tag_set &tags, const std::string &name, const std::string &value) {
    check(tta_tags_set(tags.get(), name.c_str(), value.c_str()), "tag " + name);
}

void add_tag(tta::tag_set &tags, const std::string &name, const std::string &value) {
    check(tta_tags_add(tags.get(), name.c_str(), value.c_str()), "tag " + name);
}

bool no_fields_or_pictures(const tta::tag_set &tags) { return tags.field_count() == 0 && tags.picture_count() == 0; }

// The comparison is exact, so "APE" in capitals is a usage error.
unsigned tag_kinds_of(const std::string &format) {
    if (format.empty()) return 0;
    if (format == "id3v2") return TTA_TAG_ID3V2;
    if (format == "ape" || format == "apev2") return TTA_TAG_APEV2;
    throw UsageError("--tag-format '" + format + "' is neither id3v2 nor ape");
}

namespace {

// The audio's MD5 is the stream's, set by encode only.
void refuse_audio_md5(const std::string &name, const std::string &option) {
    std::string key = name;
    for (char &c : key) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (key == TTA_TAG_AUDIO_MD5)
        throw Failure(option + ": " + TTA_TAG_AUDIO_MD5 +
                      " is the audio's MD5, which belongs to the stream; it is not edited as a tag");
}

}  // namespace

void apply_tag_edits(tta::tag_set &tags, const TagOptions &options) {
    // These three loops run before the set is touched, so a refusal here leaves it as it was.
    // Without a '=' find gives npos and substr the whole text; such an entry is turned down later
    // by name_and_value.
    for (const std::string &text : options.set) refuse_audio_md5(text.substr(0, text.find('=')), "-T/--tag");
    for (const std::string &text : options.from_file) refuse_audio_md5(text.substr(0, text.find('=')), "--tag-from-file");
    for (const std::string &name : options.remove) refuse_audio_md5(name, "--remove");
    // The digest has to be read before --clear empties the set; the last step of this function
    // puts it back.
    AudioMd5 kept;
    kept.present = tta_tags_audio_md5(tags.get(), kept.digest) == TTA_OK;
    if (options.clear) tta_tags_clear(tags.get());
    for (const std::string &path : options.imports) {
        const std::string text = file_contents(path, "--import");
        std::size_t line_number = 0;
        // One set per file: a name repeated within a file adds a value, while the same name in a
        // second --import file replaces what the first one gave.
        std::set<std::string> seen;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            ++line_number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Tested on the raw line, so a name written with a leading "\x23" is not taken for a
            // comment and gets its '#' back below.
            if (line.empty() || line[0] == '#') continue;
            const std::size_t eq = line.find('=');
            if (eq == std::string::npos || eq == 0)
                throw Failure("--import " + path + ": line " + std::to_string(line_number) + " is not NAME=VALUE");
            const std::string name = unescape_tag_text(line.substr(0, eq));
            const std::string value = unescape_tag_text(line.substr(eq + 1));
            // Checked after unescaping, so that the name is also recognised when it is spelled
            // with "\xNN" escapes.
            refuse_audio_md5(name, "--import " + path + " line " + std::to_string(line_number));
            // The file's own values replace those of the stream.
            if (seen.insert(upper(name)).second)
                set_tag(tags, name, value);
            else
                add_tag(tags, name, value);
        }
    }
    for (const std::string &name : options.remove)
        check(tta_tags_remove(tags.get(), name.c_str(), nullptr), "--remove " + name);
    // Numbers of the listing before the edits: the highest goes first.
    std::vector<std::size_t> doomed = options.remove_pictures;
    // Sorting through reverse iterators gives descending order, and unique needs equal numbers
    // side by side: 1, 3, 1 becomes 3, 1, 1 and then 3, 1. Removing picture 1 first would turn
    // picture 3 into picture 2.
    std::sort(doomed.rbegin(), doomed.rend());
    doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
    for (const std::size_t n : doomed) {
        // The count shrinks as pictures go, but each number left is lower than the one just
        // removed, so a valid one stays in range. The user counts from 1, the library from 0.
        if (n == 0 || n > tta_tags_picture_count(tags.get()))
            throw Failure("--remove-picture " + std::to_string(n) + ": there is no picture " + std::to_string(n) +
                          " (it has " + counted(tta_tags_picture_count(tags.get()), "picture") + ")");
        check(tta_tags_remove_picture(tags.get(), n - 1), "--remove-picture " + std::to_string(n));
    }
    // Shared by the next two loops: after -T ARTIST=a, a --tag-from-file for ARTIST adds a second
    // value instead of replacing the first.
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
        // Drops one line end only, "\n" or "\r\n": "abc\n\n" is stored as "abc\n".
        if (!value.empty() && value.back() == '\n') value.pop_back();
        if (!value.empty() && value.back() == '\r') value.pop_back();
        put(nv.first, value);
    }
    if (!options.cue.empty()) {
        const std::string text = file_contents(options.cue, "--cue");
        // The parsed sheet is used only as a check; the field receives the file's text, not a
        // rewritten form.
        CueSheet sheet;
        std::string why;
        if (!parse_cue_sheet(text, sheet, why)) throw Failure("--cue " + options.cue + " is no cue sheet of one audio file: " + why);
        check(tta_tags_set(tags.get(), "CUESHEET", text.c_str()), "--cue " + options.cue);
    }
    for (const std::string &text : options.pictures) {
        const PictureOption given = parse_picture_option(text);
        // "-->" is the ID3v2 mark for a linked picture: the text given as file becomes the
        // picture's data, and nothing is opened.
        const bool link = given.mime == "-->";
        const std::string image = link ? given.file : file_contents(given.file, "--picture");
        // This struct only points into given and image, so both must live until the library call
        // is done.
        const tta_picture picture{given.type, given.mime.c_str(), given.description.c_str(), image.data(), image.size()};
        check(tta_tags_add_picture(tags.get(), &picture), "--picture " + given.file);
        const std::size_t added_at = tta_tags_picture_count(tags.get()) - 1;
        tta_picture added{};
        tta_tags_picture(tags.get(), added_at, &added);
        // The picture is read back to see the MIME type it ended up with. With none it is taken
        // out again before the Failure, so the set does not keep it.
        if (!*added.mime) {
            tta_tags_remove_picture(tags.get(), added_at);
            throw Failure("--picture " + given.file + " is not a JPEG, PNG, GIF, BMP or WebP image (give its MIME type)");
        }
        // Sizes from the option win; otherwise they are read from the image bytes, which a link
        // does not have.
        tta_picture_dimensions size{given.width, given.height, given.depth, given.colours};
        if (!given.dimensions_given && !link) image_dimensions(image, size.width, size.height, size.depth, size.colours);
        check(tta_tags_set_picture_dimensions(tags.get(), added_at, &size), "--picture " + given.file);
    }
    // Comes last, so that neither --clear nor a later edit can drop the digest. A Failure thrown
    // earlier skips this step and leaves the edits already made in the set.
    if (kept.present) check(tta_tags_set_audio_md5(tags.get(), kept.digest), "the audio's MD5");
}

}  // namespace pelk
