// Tags in pelk: the set handle, edits from the command line, the listing.
#include "tags.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

#include "report.h"

namespace pelk {

namespace {

constexpr std::uintmax_t largest_tag_file = 64u << 20;  // a picture or a text given by file

void check(tta_status status, const std::string &what) {
    if (status != TTA_OK) throw Failure(what + ": " + tta_strerror(status));
}

// NAME=VALUE split at the first '='.
std::pair<std::string, std::string> name_and_value(const std::string &text, const char *option) {
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        throw UsageError(std::string(option) + " '" + text + "' is not NAME=VALUE");
    return {text.substr(0, eq), text.substr(eq + 1)};
}

std::string file_contents(const std::string &path, const char *option) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure(std::string(option) + ": cannot open " + path);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::uintmax_t>(size) > largest_tag_file)
        throw Failure(std::string(option) + ": " + path + " is larger than the 64 MiB a tag field takes here");
    in.seekg(0);
    std::string data(static_cast<std::size_t>(size), '\0');
    if (size && !in.read(&data[0], size)) throw Failure(std::string(option) + ": cannot read " + path);
    return data;
}

const char *picture_kind(std::uint32_t type) {
    static const char *const kinds[] = {"other", "file icon", "other icon", "front cover", "back cover",
                                        "leaflet page", "media", "lead artist", "artist", "conductor",
                                        "band", "composer", "lyricist", "recording location",
                                        "during recording", "during performance", "video capture",
                                        "a bright coloured fish", "illustration", "band logotype",
                                        "publisher logotype"};
    return type < sizeof kinds / sizeof kinds[0] ? kinds[type] : "picture";
}

}  // namespace

TagSet::TagSet() : tags_(nullptr) {
    if (tta_tags_create(&tags_) != TTA_OK) throw Failure("out of memory");
}

TagSet &TagSet::operator=(TagSet &&other) noexcept {
    if (this != &other) {
        tta_tags_free(tags_);
        tags_ = other.tags_;
        other.tags_ = nullptr;
    }
    return *this;
}

void TagSet::set(const std::string &name, const std::string &value) {
    check(tta_tags_set(tags_, name.c_str(), value.c_str()), "tag " + name);
}

void TagSet::add(const std::string &name, const std::string &value) {
    check(tta_tags_add(tags_, name.c_str(), value.c_str()), "tag " + name);
}

std::string AudioMd5::hex() const {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : digest) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

AudioMd5 take_audio_md5(TagSet &tags) {
    AudioMd5 md5;
    md5.present = tta_tags_audio_md5(tags.get(), md5.digest) == TTA_OK;
    tta_tags_set_audio_md5(tags.get(), nullptr);
    return md5;
}

AudioMd5 stored_audio_md5(const std::string &path) {
    AudioMd5 md5;
    tta_tags *tags = nullptr;
    if (path == "-" || tta_tags_read_path(&tags, path.c_str()) != TTA_OK) return md5;
    md5.present = tta_tags_audio_md5(tags, md5.digest) == TTA_OK;
    tta_tags_free(tags);
    return md5;
}

TagSet read_stream_tags(const std::string &path) {
    tta_tags *tags = nullptr;
    const tta_status status = tta_tags_read_path(&tags, path.c_str());
    if (status != TTA_OK) throw Failure(std::string("cannot read its tags: ") + tta_strerror(status));
    return TagSet(tags);
}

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

void apply_tag_edits(TagSet &tags, const TagOptions &options) {
    for (const std::string &text : options.set) refuse_audio_md5(text.substr(0, text.find('=')), "-T/--tag");
    for (const std::string &text : options.from_file) refuse_audio_md5(text.substr(0, text.find('=')), "--tag-from-file");
    for (const std::string &name : options.remove) refuse_audio_md5(name, "--remove");
    AudioMd5 kept;
    kept.present = tta_tags_audio_md5(tags.get(), kept.digest) == TTA_OK;
    if (options.clear) tta_tags_clear(tags.get());
    for (const std::string &path : options.imports) {
        const std::string text = file_contents(path, "--import");
        std::size_t line_number = 0;
        std::set<std::string> seen;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            ++line_number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            const std::size_t eq = line.find('=');
            if (eq == std::string::npos || eq == 0)
                throw Failure("--import " + path + ": line " + std::to_string(line_number) + " is not NAME=VALUE");
            const std::string name = line.substr(0, eq);
            refuse_audio_md5(name, "--import " + path + " line " + std::to_string(line_number));
            // The file's own values replace those of the stream.
            if (seen.insert(name).second)
                tags.set(name, line.substr(eq + 1));
            else
                tags.add(name, line.substr(eq + 1));
        }
    }
    for (const std::string &name : options.remove)
        check(tta_tags_remove(tags.get(), name.c_str(), nullptr), "--remove " + name);
    std::set<std::string> replaced;
    auto put = [&](const std::string &name, const std::string &value) {
        std::string key = name;
        for (char &c : key) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (replaced.insert(key).second)
            tags.set(name, value);
        else
            tags.add(name, value);
    };
    for (const std::string &text : options.set) {
        const auto nv = name_and_value(text, "-T/--tag");
        put(nv.first, nv.second);
    }
    for (const std::string &text : options.from_file) {
        const auto nv = name_and_value(text, "--tag-from-file");
        std::string value = file_contents(nv.second, "--tag-from-file");
        if (!value.empty() && value.back() == '\n') value.pop_back();
        if (!value.empty() && value.back() == '\r') value.pop_back();
        put(nv.first, value);
    }
    for (const std::string &path : options.pictures) {
        const std::string image = file_contents(path, "--picture");
        const tta_picture picture{3, "", "", image.data(), image.size()};
        check(tta_tags_add_picture(tags.get(), &picture), "--picture " + path);
        tta_picture added{};
        tta_tags_picture(tags.get(), tta_tags_picture_count(tags.get()) - 1, &added);
        if (!*added.mime) {
            tta_tags_remove_picture(tags.get(), tta_tags_picture_count(tags.get()) - 1);
            throw Failure("--picture " + path + " is not a JPEG, PNG, GIF, BMP or WebP image");
        }
    }
    if (kept.present) check(tta_tags_set_audio_md5(tags.get(), kept.digest), "the audio's MD5");
}

void print_tags(const tta_tags *tags, const std::string &indent) {
    for (std::size_t i = 0; i < tta_tags_count(tags); ++i) {
        const char *name, *value;
        tta_tags_field(tags, i, &name, &value);
        if (std::string(name) == TTA_TAG_AUDIO_MD5) continue;  // the stream's, not a field to edit
        std::printf("%s%s=%s\n", indent.c_str(), name, value);
    }
    for (std::size_t i = 0; i < tta_tags_picture_count(tags); ++i) {
        tta_picture p{};
        tta_tags_picture(tags, i, &p);
        std::printf("%s# picture %zu: %s (type %u), %s, %zu bytes%s%s%s\n", indent.c_str(), i + 1,
                    picture_kind(p.type), p.type, *p.mime ? p.mime : "unknown type", p.size,
                    *p.description ? ", \"" : "", p.description, *p.description ? "\"" : "");
    }
    for (std::size_t i = 0; i < tta_tags_binary_count(tags); ++i) {
        const char *name;
        const void *data;
        std::size_t size;
        tta_tags_binary_at(tags, i, &name, &data, &size);
        std::printf("%s# binary item \"%s\", %zu bytes\n", indent.c_str(), name, size);
    }
    for (std::size_t i = 0; i < tta_tags_frame_count(tags); ++i) {
        const char *id;
        const void *data;
        std::size_t size;
        tta_tags_frame(tags, i, &id, &data, &size);
        std::printf("%s# ID3v2 frame %s kept whole, %zu bytes\n", indent.c_str(), id, size);
    }
}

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

std::string joined_list(const std::vector<std::string> &items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += i + 1 == items.size() ? " and " : ", ";
        out += items[i];
    }
    return out;
}

}  // namespace pelk
