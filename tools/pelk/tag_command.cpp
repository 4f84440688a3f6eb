// pelk tag FILE...: lists the tags of TTA files, or edits them and rewrites
// each file safely: the new stream goes to a temporary file beside it, its
// header, seek table and frames are compared with the original's and every
// frame is checked against its CRC by the library's reader, and only then
// does it take the original's place. The new file keeps the mode, owner
// and group of the one it replaces; a symbolic link is followed and its
// target rewritten; a file with several names (hard links) is refused,
// since a new file under one name would split them.

#include "tag_command.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "cue_tracks.h"
#include "descriptor_io.h"
#include "input_stream.h"
#include "json_writer.h"
#include "os/files.h"
#include "os/identity.h"
#include "output_file.h"
#include "paths.h"
#include "report.h"
#include "stored_tags.h"
#include "stream_reader.h"
#include "tag_edits.h"
#include "tag_listing.h"
#include "tag_options.h"
#include "tags_json.h"
#include "threads.h"

namespace pelk {

namespace {

struct FileReader {
    std::FILE *file;
    std::int64_t size;
    static std::int64_t read(void *user, void *buffer, std::size_t n) {
        const std::size_t got = std::fread(buffer, 1, n, static_cast<FileReader *>(user)->file);
        return got == 0 && std::ferror(static_cast<FileReader *>(user)->file) ? -1 : static_cast<std::int64_t>(got);
    }
    static int seek(void *user, std::uint64_t offset) {
        return fseeko(static_cast<FileReader *>(user)->file, static_cast<off_t>(offset), SEEK_SET);
    }
    static std::int64_t size_of(void *user) { return static_cast<FileReader *>(user)->size; }
};

struct OutputWriter {
    OutputFile &out;
    std::string failure;
    static int write(void *user, const void *data, std::size_t n) {
        auto *w = static_cast<OutputWriter *>(user);
        try {
            w->out.write(data, n);
            return 0;
        } catch (const Failure &e) {
            w->failure = e.what();
            return -1;
        }
    }
};

class OpenFile {
public:
    OpenFile(const std::string &path) : file_(os::open_stream_for_reading(path)) {
        if (!file_) throw Failure("cannot open " + path + ": " + system_error_text(errno));
    }
    ~OpenFile() { std::fclose(file_); }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    std::FILE *get() const { return file_; }

private:
    std::FILE *file_;
};

// The temporary output, read back through its descriptor.
const char *const frames_differ = "the rewritten stream's frames do not match; the file was left as it was";

// The header, seek table and frames of the original and of the new file,
// byte for byte.
void check_same_frames(const std::string &original, int written_fd, std::uint64_t written_size) {
    const tta::tag_set old_tags = read_stream_tags(original);
    tta_tags_layout a{}, b{};
    tta_tags_layout_of(old_tags.get(), &a);
    DescriptorReader reader{written_fd, written_size};
    const tta_io io{DescriptorReader::read, nullptr, DescriptorReader::seek, DescriptorReader::size_of};
    try {
        b = tta::tag_set(io, &reader).layout();
    } catch (const tta::error &) {
        throw Failure(frames_differ);
    }
    const std::uint64_t size = a.frames_offset + a.frames_size - a.header_offset;
    if (!b.frames_known || b.frames_offset + b.frames_size - b.header_offset != size) throw Failure(frames_differ);
    OpenFile fa(original);
    fseeko(fa.get(), static_cast<off_t>(a.header_offset), SEEK_SET);
    std::vector<std::uint8_t> x(1u << 16), y(1u << 16);
    std::uint64_t at = b.header_offset;
    for (std::uint64_t left = size; left;) {
        const std::size_t n = left < x.size() ? static_cast<std::size_t>(left) : x.size();
        if (std::fread(x.data(), 1, n, fa.get()) != n ||
            os::read_at(written_fd, y.data(), n, at) != static_cast<std::int64_t>(n) ||
            std::memcmp(x.data(), y.data(), n) != 0)
            throw Failure(frames_differ);
        left -= n;
        at += n;
    }
}

// Every frame of the new file checked by the library's reader (its CRC, and
// that its codes fit it), a keyed stream without its password.
void check_frames_decode(int written_fd, std::uint64_t written_size) {
    DescriptorReader source{written_fd, written_size};
    const tta_io io{DescriptorReader::read, nullptr, DescriptorReader::seek, DescriptorReader::size_of};
    tta_status status = TTA_OK;
    try {
        tta::reader reader(io, &source);
        reader.damage_is_error(true).threads(worker_threads()).check_frames();
        if (reader.missing_samples()) status = TTA_E_READ;
    } catch (const tta::error &e) {
        status = e.status();
    }
    if (status != TTA_OK)
        throw Failure(std::string("the rewritten stream does not check (") + tta_strerror(status) +
                      "); the file was left as it was");
}

void rewrite(const std::string &path, const os::FileStatus &st, const tta::tag_set &tags, unsigned kinds) {
    OutputFile out(path, st, OutputFile::Rewrite{});
    {
        // Closed before the new file takes the name: Windows replaces no
        // file that is open.
        OpenFile in(path);
        FileReader reader{in.get(), static_cast<std::int64_t>(st.size)};
        OutputWriter writer{out, {}};
        const tta_io in_io{FileReader::read, nullptr, FileReader::seek, FileReader::size_of};
        const tta_io out_io{nullptr, OutputWriter::write, nullptr, nullptr};
        const tta_status status = tta_tags_rewrite(tags.get(), kinds, &in_io, &reader, &out_io, &writer);
        if (status != TTA_OK) {
            out.abort();
            if (!writer.failure.empty()) throw Failure(writer.failure);
            throw Failure(std::string("not rewritten: ") + tta_strerror(status) + "; the file was left as it was");
        }
    }
    out.write_at(out.size(), nullptr, 0);  // hands the buffered bytes to the file
    check_same_frames(path, out.descriptor(), out.size());
    check_frames_decode(out.descriptor(), out.size());
    out.commit();
}

// The file a symbolic link leads to (path itself when it is none): that
// file is rewritten, and the link keeps leading to it.
std::string file_behind(const std::string &path) {
    std::string target;
    if (!os::file_behind(path, target)) throw Failure("cannot follow the symbolic link: " + system_error_text(errno));
    return target;
}

void refuse_hard_links(const std::string &file, const os::FileStatus &st) {
    if (st.links <= 1) return;
    std::vector<std::string> names = os::other_names_in_folder(file, st);
    for (std::string &name : names) name = display_name(name);
    const auto elsewhere = static_cast<std::uint64_t>(st.links - 1) - names.size();
    std::string list;
    for (const std::string &name : names) list += (list.empty() ? "" : ", ") + name;
    if (elsewhere) list += (list.empty() ? "" : " and ") + std::to_string(elsewhere) + " outside its folder";
    throw Failure("has " + std::to_string(st.links) + " names (hard links: also " + list +
                  "); a rewrite would make this name a new file apart from the others, so it was left as it is "
                  "(to tag this name alone, make it a copy of its own first)");
}

// Whether the set holds nothing but the audio's MD5.
bool only_audio_md5(const tta_tags *tags) {
    return tta_tags_count(tags) == 1 && tta_tags_picture_count(tags) == 0 && tta_tags_get(tags, TTA_TAG_AUDIO_MD5);
}

// The kinds to write: those asked for; else those the file has, except
// that a tag of nothing but the audio's MD5 counts as none (new fields go
// in front as ID3v2, as encode puts them), and a set left with nothing but
// the MD5 keeps it after the frames, as encode does.
unsigned rewrite_kinds(const std::string &format, bool had_only_md5, const tta::tag_set &tags) {
    if (const unsigned asked = tag_kinds_of(format)) return asked;
    if (only_audio_md5(tags.get())) return TTA_TAG_APEV2;
    return had_only_md5 ? TTA_TAG_ID3V2 : 0;
}

// --export-picture N OUT: the bytes of picture N as the tag holds them.
void export_picture(const std::string &path, const os::FileStatus &st, const tta::tag_set &tags,
                    const std::vector<std::string> &args, bool force) {
    const std::string &number = args.at(0);
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(number) == 0)
        throw UsageError("--export-picture '" + number + "': not a picture number (1 for the first)");
    const std::size_t n = std::stoul(number);
    const std::size_t count = tta_tags_picture_count(tags.get());
    if (n > count)
        throw Failure("has no picture " + std::to_string(n) + " (it has " + counted(count, "picture") + ")");
    tta_picture p{};
    tta_tags_picture(tags.get(), n - 1, &p);
    OutputFile out(args.at(1), force, false, &st);
    out.write(p.data, p.size);
    out.commit();
    report_note(display_name(path) + ": picture " + std::to_string(n) + " -> " + display_name(args.at(1), true) +
                " (" + std::to_string(p.size) + " bytes)");
}

// A named regular file's tags as pelk tag reads them: given is the name
// on the command line (a symbolic link: path is its target).
struct TaggedFile {
    os::FileStatus st;
    std::string path;
    tta::tag_set tags;
    tta_tags_layout layout{};
};

TaggedFile read_tagged_file(const std::string &given) {
    if (given == "-") throw Failure("pelk tag rewrites files in place; standard input cannot be tagged");
    TaggedFile file;
    if (!os::status_of(given, file.st)) throw Failure("cannot open it: " + system_error_text(errno));
    if (!file.st.regular()) throw Failure("is not a regular file");
    file.path = file_behind(given);
    file.tags = read_stream_tags(file.path);
    tta_tags_layout_of(file.tags.get(), &file.layout);
    return file;
}

void tag_one(const std::string &given, const TagCommandOptions &options, bool several) {
    const bool editing = options.tags.edits() || !options.tags.format.empty();
    if (editing && !options.export_picture.empty()) throw UsageError("--export-picture cannot be given with edits");
    if (editing) {
        const tta::tag_set written = edit_stream_tags(given, options.tags.format, [&](tta::tag_set &tags) {
            apply_tag_edits(tags, options.tags);
            // A new cue sheet must name places in this stream's audio.
            if (!options.tags.cue.empty()) {
                InputStream in(given);
                const StreamReader stream(in);
                check_cue_sheet_fits(tta_tags_get(tags.get(), "CUESHEET"), stream.info().format.sample_count,
                                     stream.info().format.sample_rate, "--cue " + options.tags.cue);
            }
        });
        tta_tags_layout now{};
        tta_tags_layout_of(written.get(), &now);
        report_note(display_name(given) + ": tags now " + tag_kinds_text(now) + ", " +
                    std::to_string(tta_tags_count(written.get()) - (tta_tags_get(written.get(), TTA_TAG_AUDIO_MD5) ? 1 : 0)) +
                    " fields, " +
                    std::to_string(tta_tags_picture_count(written.get())) + " pictures; frames unchanged");
        return;
    }
    const TaggedFile file = read_tagged_file(given);
    const tta_tags *tags = file.tags.get();
    if (!options.export_picture.empty()) {
        export_picture(given, file.st, file.tags, options.export_picture, options.force);
        return;
    }
    if (several) std::printf("# %s: %s\n", file.path.c_str(), tag_kinds_text(file.layout).c_str());
    print_tags(tags, "");  // without the audio's MD5 (pelk info shows it)
    for (std::size_t i = 0; i < tta_tags_skipped_count(tags); ++i)
        std::printf("# not shown: %s\n", tta_tags_skipped(tags, i));
    std::fflush(stdout);
}

}  // namespace

tta::tag_set edit_stream_tags(const std::string &given, const std::string &format,
                        const std::function<void(tta::tag_set &)> &edit) {
    TaggedFile file = read_tagged_file(given);
    const std::string &path = file.path;
    tta::tag_set &tags = file.tags;
    const tta_tags_layout &layout = file.layout;
    if (!layout.frames_known)
        throw Failure("its frames cannot be located (damaged seek table, or cut short); the file was left as it was");
    refuse_hard_links(path, file.st);
    const bool had_only_md5 = only_audio_md5(tags.get());
    edit(tags);
    std::vector<std::string> lost;
    for (std::size_t i = 0; i < tta_tags_skipped_count(tags.get()); ++i) lost.push_back(tta_tags_skipped(tags.get(), i));
    // ID3v2 frames kept whole go only into an ID3v2 tag.
    const unsigned kinds = rewrite_kinds(format, had_only_md5, tags);
    const unsigned stays = kinds ? kinds : (layout.kinds & (TTA_TAG_ID3V2 | TTA_TAG_APEV2)) ? layout.kinds : TTA_TAG_ID3V2;
    if (!(stays & TTA_TAG_ID3V2))
        for (std::size_t i = 0; i < tta_tags_frame_count(tags.get()); ++i) {
            const char *id;
            const void *data;
            std::size_t size;
            tta_tags_frame(tags.get(), i, &id, &data, &size);
            lost.push_back(std::string("ID3v2 frame ") + id + " (an APEv2 tag has no place for it)");
        }
    if (!lost.empty()) report_warning(display_name(given), "the new tag leaves out " + joined_list(lost));
    rewrite(path, file.st, tags, kinds);
    return read_stream_tags(path);
}

// pelk tag --json: the listing of each file as JSON.
int list_tags_json(const TagCommandOptions &options) {
    int status = 0;
    JsonWriter w;
    const bool several = options.inputs.size() > 1;
    if (several) w.begin_array();
    for (const std::string &input : options.inputs) {
        w.begin_object();
        w.key("schema").value("pelk-tag");
        w.key("schema_version").value(1);
        w.key("file").value(input);
        try {
            if (input == "-") throw Failure("tags are not read from standard input");
            const tta::tag_set tags = read_stream_tags(input);
            write_tag_members(w, tags.get());
            w.key("error").null();
        } catch (const Failure &e) {
            report_error(display_name(input), e.what());
            w.key("error").value(e.what());
            status = 1;
        }
        w.end_object();
    }
    if (several) w.end_array();
    std::fputs(w.text().c_str(), stdout);
    std::fflush(stdout);
    return status;
}

int run_tag(const TagCommandOptions &options) {
    if (options.json) {
        if (options.tags.edits() || !options.tags.format.empty())
            throw UsageError("--json lists the tags; it is not taken with edits");
        return list_tags_json(options);
    }
    int status = 0;
    for (const std::string &input : options.inputs) {
        try {
            tag_one(input, options, options.inputs.size() > 1);
        } catch (const Failure &e) {
            std::fflush(stdout);
            report_error(display_name(input), e.what());
            status = 1;
        }
    }
    return status;
}

}  // namespace pelk
