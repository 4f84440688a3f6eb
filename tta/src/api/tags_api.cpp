// The C interface of the tags: a tta_tags handle over the tag model,
// reading every tag of a stream, and rewriting a stream with new tags.
#include <tta/tta.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "common/file_names.h"
#include "common/status_error.h"
#include "format/byte_buffer.h"
#include "tags/apev2_format.h"
#include "tags/apev2_reader.h"
#include "tags/id3v1_reader.h"
#include "tags/id3v2_format.h"
#include "tags/id3v2_reader.h"
#include "tags/source_reads.h"
#include "tags/stream_extent.h"
#include "tags/tag_model.h"
#include "tags/tag_writers.h"

using namespace tta::tags;
using tta::byte_source;

// The object behind the C handle: the editable fields in set, plus what the last read found. Edits
// go to set alone, so extent, kinds and id3v2_version go on describing the source, not the tags as
// they now stand.
struct tta_tags {
    tag_set set;
    stream_extent extent;
    // TTA_TAG_ bits, each added once the tag of that kind has been parsed without an error.
    unsigned kinds = 0;
    unsigned id3v2_version = 0;
};

namespace {

using tta::guarded;

// Narrows a 64-bit stream size to a memory size. Where size_t has 32 bits, a tag of 4 GiB or more
// fails here instead of being cut to its low bits and read short.
std::size_t checked_size(std::uint64_t n) {
    if (n > std::numeric_limits<std::size_t>::max()) fail(TTA_E_TAG_TOO_LARGE);
    return static_cast<std::size_t>(n);
}

void read_trailing_tags(byte_source &in, tta_tags &t);

// Locates the tags first, then parses the ID3v2 tag straight into t.set and leaves the trailing
// ones to be merged in after it. An error leaves t partly filled, so callers drop t when this
// fails.
void read_stream_tags(byte_source &in, tta_tags &t) {
    t.extent = locate_stream(in);
    const stream_extent &e = t.extent;
    if (e.id3v2_size) {
        const bytes tag = read_bytes(in, 0, checked_size(e.id3v2_size));
        t.id3v2_version = read_id3v2(tag.data(), tag.size(), t.set);
        t.kinds |= TTA_TAG_ID3V2;
    }
    read_trailing_tags(in, t);
}

// The APEv2 and ID3v1 tags at the places t.extent gives, merged into t.
void read_trailing_tags(byte_source &in, tta_tags &t) {
    const stream_extent &e = t.extent;
    if (e.apev2_size) {
        // Parsed into a set of its own, so that merge_from decides how its fields join those
        // already in t.set.
        tag_set ape;
        const bytes tag = read_bytes(in, e.apev2_offset, checked_size(e.apev2_size));
        read_apev2(tag.data(), tag.size(), ape);
        t.set.merge_from(ape);
        t.kinds |= TTA_TAG_APEV2;
    }
    if (e.id3v1_offset) {
        tag_set v1;
        const bytes tag = read_bytes(in, e.id3v1_offset, id3v1_size);
        read_id3v1(tag.data(), v1);
        t.set.merge_from(v1);
        t.kinds |= TTA_TAG_ID3V1;
    }
}

// Allocates the handle, fills it under guarded, which turns a failure into a status, and hands it
// over only when the whole read succeeded. The caller then owns it and releases it with
// tta_tags_free.
tta_status read_into(tta_tags **tags, byte_source &in) {
    auto *t = new (std::nothrow) tta_tags;
    if (!t) return TTA_E_MEMORY;
    const tta_status s = guarded([&] { read_stream_tags(in, *t); });
    if (s != TTA_OK) {
        delete t;
        return s;
    }
    *tags = t;
    return TTA_OK;
}

// The tag code's source over the caller's callbacks: TTA_E_INVALID_ARGUMENT
// without read, TTA_E_SEEK without seek or size.
std::unique_ptr<byte_source> io_source(const tta_io *io, void *user) {
    if (!io || !io->read) fail(TTA_E_INVALID_ARGUMENT);
    if (!io->seek || !io->size) fail(TTA_E_SEEK);
    return tta::callback_source(*io, user);
}

// TTA_E_OPEN when the file cannot be opened.
std::unique_ptr<byte_source> path_source(const char *path) {
    if (!path) fail(TTA_E_INVALID_ARGUMENT);
    std::unique_ptr<byte_source> source = tta::file_source(path);
    if (!source) fail(TTA_E_OPEN);
    return source;
}

// Shared by the three tta_tags_read entry points, which differ only in how make builds the source.
// The output is cleared first, so a failed open or read leaves a null handle. The source lives
// only for the duration of the read.
template <class Make>
tta_status read_from(tta_tags **tags, Make &&make) {
    if (!tags) return TTA_E_INVALID_ARGUMENT;
    *tags = nullptr;
    tta_status s = TTA_OK;
    // Two statuses are kept apart: opened reports a failure in make, while s carries the result of
    // read_into, which has a guard of its own. The first one counts when it is an error, as s is
    // then still TTA_OK.
    const tta_status opened = guarded([&] {
        const std::unique_ptr<byte_source> source = make();
        s = read_into(tags, *source);
    });
    return opened != TTA_OK ? opened : s;
}

// Takes exactly one kind. Zero or several bits combined match no case and fail as an invalid
// argument.
bytes render(const tag_set &set, unsigned kind) {
    switch (kind) {
    case TTA_TAG_ID3V2: return write_id3v2(set);
    case TTA_TAG_APEV2: return write_apev2(set);
    case TTA_TAG_ID3V1: return write_id3v1(set);
    default: fail(TTA_E_INVALID_ARGUMENT);
    }
}

// The output side of a rewrite. The callback returns 0 for success and must take all n bytes,
// since there is no handling of partial writes. Empty pieces never reach it, so an absent tag
// costs no call.
struct io_sink {
    const tta_io *io;
    void *user;
    void write(const void *p, std::size_t n) const {
        if (n && io->write(user, p, n) != 0) fail(TTA_E_WRITE);
    }
};

// Copies the frames, checking each one's CRC on the way.
void copy_frames(byte_source &in, const stream_extent &e, const io_sink &out) {
    constexpr std::size_t piece = 1u << 20;
    bytes buffer(piece), sizes;
    std::uint64_t at = e.frames_offset;
    for (std::uint32_t k = 0; k < e.frame_count; ++k) {
        // The seek table holds one 4-byte size per frame and is read in blocks of 16384 entries
        // (64 KiB), which bounds the memory for long streams. With 20000 frames, the block read at
        // k = 16384 starts 65536 bytes into the table and holds the remaining 3616 entries.
        if (k % 16384 == 0) {
            const std::uint32_t n = e.frame_count - k < 16384 ? e.frame_count - k : 16384;
            // Widening k before the multiplication keeps the table offset from wrapping in 32
            // bits.
            sizes = read_bytes(in, e.seek_table_offset + std::uint64_t{k} * 4, std::size_t{n} * 4);
        }
        const std::uint32_t size = get_le32(sizes.data() + 4 * (k % 16384));
        // The last four bytes of a frame are its CRC, so a smaller size would make size - 4 below
        // wrap around.
        if (size < 4) fail(TTA_E_DAMAGED_FRAME);
        std::uint32_t crc = 0xFFFFFFFFu;
        std::uint8_t stored[4];
        // A frame may be larger than the buffer, and its stored CRC may straddle two pieces. For a
        // size of 1048578, the first piece hashes 1048574 bytes and puts two into stored[0] and
        // stored[1]; the second piece hashes nothing and fills stored[2] and stored[3].
        for (std::uint32_t done = 0; done < size;) {
            const std::size_t n = size - done < piece ? size - done : piece;
            read_exactly(in, at + done, buffer.data(), n);
            // The CRC covers the frame's bytes before its last four.
            const std::uint32_t body_end = size - 4;
            if (done < body_end) crc = tta::crc32_update(crc, buffer.data(), std::min<std::size_t>(n, body_end - done));
            for (std::size_t i = 0; i < n; ++i)
                if (done + i >= body_end) stored[done + i - body_end] = buffer[i];
            out.write(buffer.data(), n);
            done += static_cast<std::uint32_t>(n);
        }
        // The check comes after the frame's last piece has been written, so on a mismatch the
        // output already holds the damaged frame and has to be discarded.
        if ((crc ^ 0xFFFFFFFFu) != get_le32(stored)) fail(TTA_E_DAMAGED_FRAME);
        at += size;
    }
}

// Copies the half-open range from from up to to, in pieces of at most 1 MiB. An empty range, such
// as a stream with nothing after its frames, reads and writes nothing.
void copy_range(byte_source &in, std::uint64_t from, std::uint64_t to, const io_sink &out) {
    constexpr std::size_t piece = 1u << 20;
    bytes buffer;
    for (std::uint64_t at = from; at < to;) {
        const std::size_t n = checked_size(to - at < piece ? to - at : piece);
        buffer.resize(n);
        read_exactly(in, at, buffer.data(), n);
        out.write(buffer.data(), n);
        at += n;
    }
}

// What a rewrite writes besides the copied bytes, made before anything is
// written, so that a stream or a field no tag can hold fails the call with
// nothing written.
struct rewrite_plan {
    stream_extent extent;
    std::uint64_t others_end;  // bytes after the frames that are no tag end here
    bytes front, back, v1;
};

// Gathers all that can be refused before output begins: unknown frame positions, unreadable tags,
// unsupported kinds and fields that a writer rejects. The source is only read here.
rewrite_plan plan_rewrite(const tag_set &set, unsigned kinds, byte_source &in) {
    rewrite_plan plan;
    plan.extent = locate_stream(in);
    const stream_extent &e = plan.extent;
    // Without the frame sizes there is no telling where the audio ends and the trailing bytes
    // begin.
    if (!e.frames_known) fail(TTA_E_TAG_FRAMES);
    // Bytes after the frames that are no tag stay where they were; older
    // tags stacked under the last ones go with them.
    plan.others_end = start_of_stacked_tags(in, e.frames_offset + e.frames_size, e.size);
    // Zero kinds means keeping the kinds the stream already has. A stream with only an ID3v1 tag,
    // or with none, gets an ID3v2 tag as well.
    if (kinds == 0) {
        tta_tags found;
        read_stream_tags(in, found);  // the tags must be readable to know their kinds
        kinds = found.kinds;
        if (!(kinds & (TTA_TAG_ID3V2 | TTA_TAG_APEV2))) kinds |= TTA_TAG_ID3V2;
    }
    if (kinds & ~(TTA_TAG_ID3V2 | TTA_TAG_APEV2 | TTA_TAG_ID3V1)) fail(TTA_E_INVALID_ARGUMENT);
    // With an empty set the three buffers stay empty, so the rewrite strips the old tags and adds
    // none.
    if (!set.empty()) {
        if (kinds & TTA_TAG_ID3V2) plan.front = write_id3v2(set);
        if (kinds & TTA_TAG_APEV2) plan.back = write_apev2(set);
        if (kinds & TTA_TAG_ID3V1) plan.v1 = write_id3v1(set);
    }
    return plan;
}

// The order is the file layout: ID3v2 in front, then header and seek table, frames, other bytes,
// APEv2, and ID3v1 last, where readers look for it at the very end. Copying from header_offset
// leaves out the old ID3v2 tag. The seek table stays valid unchanged because it stores sizes, not
// positions.
void emit_rewrite(const rewrite_plan &plan, byte_source &in, const io_sink &out) {
    const stream_extent &e = plan.extent;
    out.write(plan.front.data(), plan.front.size());
    copy_range(in, e.header_offset, e.frames_offset, out);
    copy_frames(in, e, out);
    copy_range(in, e.frames_offset + e.frames_size, plan.others_end, out);
    out.write(plan.back.data(), plan.back.size());
    out.write(plan.v1.data(), plan.v1.size());
}

// Adapts fwrite to the write callback of tta_io: a short count becomes -1, which io_sink reports
// as TTA_E_WRITE.
int file_write(void *user, const void *data, std::size_t size) {
    return std::fwrite(data, 1, size, static_cast<std::FILE *>(user)) == size ? 0 : -1;
}

// A field set or added (put) once its name and value pass.
tta_status put_field(tta_tags *tags, const char *name, const char *value,
                     void (tag_set::*put)(const std::string &, std::string)) {
    // The member pointer put picks tag_set::set or tag_set::add. Both checks run before it, so a
    // refused name or value leaves the set unchanged.
    if (!tags) return TTA_E_INVALID_ARGUMENT;
    return guarded([&] {
        const std::string key = normalise_name(name);
        check_value(value);
        (tags->set.*put)(key, value);
    });
}

}  // namespace

extern "C" {

tta_status tta_tags_create(tta_tags **tags) {
    if (!tags) return TTA_E_INVALID_ARGUMENT;
    *tags = new (std::nothrow) tta_tags;
    return *tags ? TTA_OK : TTA_E_MEMORY;
}

void tta_tags_free(tta_tags *tags) { delete tags; }

tta_status tta_tags_copy(tta_tags **copy, const tta_tags *tags) {
    if (!copy || !tags) return TTA_E_INVALID_ARGUMENT;
    *copy = nullptr;
    // Plain new is enough here, as guarded turns its exception into a status and *copy is already
    // null.
    return guarded([&] { *copy = new tta_tags(*tags); });
}

size_t tta_tags_count(const tta_tags *tags) { return tags ? tags->set.fields().size() : 0; }

// The strings returned belong to the handle. They must not be freed, and changing or freeing the
// tags can leave them dangling; the same holds for the other getters that return pointers.
tta_status tta_tags_field(const tta_tags *tags, size_t index, const char **name, const char **value) {
    if (!tags || !name || !value) return TTA_E_INVALID_ARGUMENT;
    if (index >= tags->set.fields().size()) return TTA_E_TAG_NO_FIELD;
    *name = tags->set.fields()[index].name.c_str();
    *value = tags->set.fields()[index].value.c_str();
    return TTA_OK;
}

const char *tta_tags_get(const tta_tags *tags, const char *name) {
    if (!tags || !name) return nullptr;
    const char *value = nullptr;
    // The status is dropped on purpose of the signature: a name that fails to normalise and a name
    // that is absent both leave value null. With several values under one name, the first is
    // returned.
    guarded([&] {
        if (const positions *at = tags->set.positions_of(normalise_name(name)))
            value = tags->set.fields()[at->front()].value.c_str();
    });
    return value;
}

size_t tta_tags_value_count(const tta_tags *tags, const char *name) {
    if (!tags || !name) return 0;
    std::size_t n = 0;
    guarded([&] {
        if (const positions *at = tags->set.positions_of(normalise_name(name))) n = at->size();
    });
    return n;
}

// The index counts only the values of this name. If the name sits at positions 2 and 5, index 1
// returns the value of field 5.
const char *tta_tags_value(const tta_tags *tags, const char *name, size_t index) {
    if (!tags || !name) return nullptr;
    const char *value = nullptr;
    guarded([&] {
        const positions *at = tags->set.positions_of(normalise_name(name));
        if (at && index < at->size()) value = tags->set.fields()[(*at)[index]].value.c_str();
    });
    return value;
}

size_t tta_tags_name_count(const tta_tags *tags) { return tags ? tags->set.names().size() : 0; }

const char *tta_tags_name(const tta_tags *tags, size_t index) {
    if (!tags) return nullptr;
    const std::vector<std::string> &names = tags->set.names();
    return index < names.size() ? names[index].c_str() : nullptr;
}

tta_status tta_tags_set(tta_tags *tags, const char *name, const char *value) {
    return put_field(tags, name, value, &tag_set::set);
}

tta_status tta_tags_add(tta_tags *tags, const char *name, const char *value) {
    return put_field(tags, name, value, &tag_set::add);
}

tta_status tta_tags_remove(tta_tags *tags, const char *name, size_t *removed) {
    if (!tags) return TTA_E_INVALID_ARGUMENT;
    return guarded([&] {
        const std::size_t n = tags->set.remove(normalise_name(name));
        // Written only when the removal went through, so on an error the caller's count keeps its
        // old value.
        if (removed) *removed = n;
    });
}

void tta_tags_clear(tta_tags *tags) {
    if (tags) tags->set.clear();
}

// The name is checked but not normalised, unlike a text field's, and tta_tags_binary looks it up
// just as given. The data is copied, so the caller may release its buffer; null with size 0 stores
// an empty item.
tta_status tta_tags_set_binary(tta_tags *tags, const char *name, const void *data, size_t size) {
    if (!tags || !name || (!data && size)) return TTA_E_INVALID_ARGUMENT;
    return guarded([&] {
        check_binary_name(name);
        const auto *d = static_cast<const std::uint8_t *>(data);
        tags->set.set_binary(name, bytes(d, d + size));
    });
}

tta_status tta_tags_binary(const tta_tags *tags, const char *name, const void **data, size_t *size) {
    if (!tags || !name || !data || !size) return TTA_E_INVALID_ARGUMENT;
    const binary_item *item = nullptr;
    // A failed lookup and a missing item are told apart: the first returns its own status, the
    // second TTA_E_TAG_NO_FIELD.
    const tta_status s = guarded([&] { item = tags->set.binary(name); });
    if (s != TTA_OK) return s;
    if (!item) return TTA_E_TAG_NO_FIELD;
    *data = item->data.data();
    *size = item->data.size();
    return TTA_OK;
}

tta_status tta_tags_remove_binary(tta_tags *tags, const char *name, size_t *removed) {
    if (!tags || !name) return TTA_E_INVALID_ARGUMENT;
    return guarded([&] {
        const bool gone = tags->set.remove_binary(name);
        if (removed) *removed = gone ? 1 : 0;
    });
}

size_t tta_tags_binary_count(const tta_tags *tags) { return tags ? tags->set.binaries().size() : 0; }

tta_status tta_tags_binary_at(const tta_tags *tags, size_t index, const char **name, const void **data,
                              size_t *size) {
    if (!tags || !name || !data || !size) return TTA_E_INVALID_ARGUMENT;
    if (index >= tags->set.binaries().size()) return TTA_E_TAG_NO_FIELD;
    const binary_item &item = tags->set.binaries()[index];
    *name = item.name.c_str();
    *data = item.data.data();
    *size = item.data.size();
    return TTA_OK;
}

size_t tta_tags_frame_count(const tta_tags *tags) { return tags ? tags->set.frames.size() : 0; }

tta_status tta_tags_frame(const tta_tags *tags, size_t index, const char **id, const void **data, size_t *size) {
    if (!tags || !id || !data || !size) return TTA_E_INVALID_ARGUMENT;
    if (index >= tags->set.frames.size()) return TTA_E_TAG_NO_FIELD;
    const opaque_frame &f = tags->set.frames[index];
    *id = f.id.c_str();
    *data = f.data.data();
    *size = f.data.size();
    return TTA_OK;
}

tta_status tta_tags_add_frame(tta_tags *tags, const char *id, const void *data, size_t size) {
    if (!tags || !id || (!data && size)) return TTA_E_INVALID_ARGUMENT;
    return guarded([&] {
        // An ID is four characters from A-Z and 0-9: TXXX passes, txxx does not. The length test
        // must come first, as the loop reads id[0] to id[3] without looking for the end of the
        // string.
        if (std::strlen(id) != 4 || size == 0) fail(TTA_E_TAG_FORMAT);
        for (int i = 0; i < 4; ++i)
            if (!((id[i] >= 'A' && id[i] <= 'Z') || (id[i] >= '0' && id[i] <= '9'))) fail(TTA_E_TAG_FORMAT);
        if (size > id3v2_largest_size) fail(TTA_E_TAG_TOO_LARGE);
        const auto *d = static_cast<const std::uint8_t *>(data);
        tags->set.frames.push_back({id, bytes(d, d + size), 0});
    });
}

// Frames after the removed one move down by one index, so a caller removing several in a loop
// should go from the last to the first. Pictures behave the same way.
tta_status tta_tags_remove_frame(tta_tags *tags, size_t index) {
    if (!tags) return TTA_E_INVALID_ARGUMENT;
    if (index >= tags->set.frames.size()) return TTA_E_TAG_NO_FIELD;
    tags->set.frames.erase(tags->set.frames.begin() + static_cast<std::ptrdiff_t>(index));
    return TTA_OK;
}

size_t tta_tags_picture_count(const tta_tags *tags) { return tags ? tags->set.pictures.size() : 0; }

tta_status tta_tags_picture(const tta_tags *tags, size_t index, tta_picture *picture) {
    if (!tags || !picture) return TTA_E_INVALID_ARGUMENT;
    if (index >= tags->set.pictures.size()) return TTA_E_TAG_NO_FIELD;
    const auto &p = tags->set.pictures[index];
    picture->type = p.type;
    picture->mime = p.mime.c_str();
    picture->description = p.description.c_str();
    picture->data = p.data.data();
    picture->size = p.data.size();
    return TTA_OK;
}

tta_status tta_tags_add_picture(tta_tags *tags, const tta_picture *picture) {
    // The type is limited to 255 because an ID3v2 picture frame stores it in a single byte.
    if (!tags || !picture || !picture->mime || !picture->description || (!picture->data && picture->size) ||
        picture->type > 255)
        return TTA_E_INVALID_ARGUMENT;
    return guarded([&] {
        // Allows printable ASCII only. Bytes from 0x80 up are refused whether char is signed
        // (negative, so below 0x20) or unsigned (above 0x7E).
        for (const char *m = picture->mime; *m; ++m)
            if (*m < 0x20 || *m > 0x7E) fail(TTA_E_TAG_TEXT);
        check_value(picture->description);
        // The qualified name is needed because the parameter called picture hides the type.
        tta::tags::picture p;
        p.type = picture->type;
        p.mime = picture->mime;
        p.description = picture->description;
        const auto *d = static_cast<const std::uint8_t *>(picture->data);
        p.data.assign(d, d + picture->size);
        // An empty MIME type asks for detection from the image bytes, which is why the data is
        // copied in first.
        if (p.mime.empty()) p.mime = mime_of_image(p.data);
        tags->set.pictures.push_back(std::move(p));
    });
}

tta_status tta_tags_remove_picture(tta_tags *tags, size_t index) {
    if (!tags) return TTA_E_INVALID_ARGUMENT;
    if (index >= tags->set.pictures.size()) return TTA_E_TAG_NO_FIELD;
    tags->set.pictures.erase(tags->set.pictures.begin() + static_cast<std::ptrdiff_t>(index));
    return TTA_OK;
}

tta_status tta_tags_picture_dimensions(const tta_tags *tags, size_t index, tta_picture_dimensions *dimensions) {
    if (!tags || !dimensions) return TTA_E_INVALID_ARGUMENT;
    if (index >= tags->set.pictures.size()) return TTA_E_TAG_NO_FIELD;
    const auto &p = tags->set.pictures[index];
    *dimensions = tta_picture_dimensions{p.width, p.height, p.depth, p.colours};
    return TTA_OK;
}

// The values are stored as given, without comparing them with the image data.
tta_status tta_tags_set_picture_dimensions(tta_tags *tags, size_t index, const tta_picture_dimensions *dimensions) {
    if (!tags || !dimensions) return TTA_E_INVALID_ARGUMENT;
    if (index >= tags->set.pictures.size()) return TTA_E_TAG_NO_FIELD;
    auto &p = tags->set.pictures[index];
    p.width = dimensions->width;
    p.height = dimensions->height;
    p.depth = dimensions->depth;
    p.colours = dimensions->colours;
    return TTA_OK;
}

size_t tta_tags_skipped_count(const tta_tags *tags) { return tags ? tags->set.skipped.size() : 0; }

const char *tta_tags_skipped(const tta_tags *tags, size_t index) {
    if (!tags || index >= tags->set.skipped.size()) return nullptr;
    return tags->set.skipped[index].c_str();
}

// Reports where things lay in the stream when it was read. Later edits of the fields, and tags
// merged by tta_tags_read_trailing, do not move these offsets, though the latter can add to kinds.
tta_status tta_tags_layout_of(const tta_tags *tags, tta_tags_layout *layout) {
    if (!tags || !layout) return TTA_E_INVALID_ARGUMENT;
    const stream_extent &e = tags->extent;
    *layout = tta_tags_layout{};
    layout->kinds = tags->kinds;
    layout->id3v2_version = tags->id3v2_version;
    layout->id3v2_size = e.id3v2_size;
    layout->header_offset = e.header_offset;
    layout->frames_offset = e.frames_offset;
    layout->frames_size = e.frames_size;
    layout->frames_known = e.frames_known;
    layout->apev2_offset = e.apev2_offset;
    layout->apev2_size = e.apev2_size;
    layout->id3v1_offset = e.id3v1_offset;
    layout->stream_size = e.size;
    return TTA_OK;
}

tta_status tta_tags_read(tta_tags **tags, const tta_io *io, void *user) {
    return read_from(tags, [&] { return io_source(io, user); });
}

tta_status tta_tags_read_memory(tta_tags **tags, const void *data, size_t size) {
    if (!data && size) return TTA_E_INVALID_ARGUMENT;
    return read_from(tags, [&] { return tta::memory_source(data, size); });
}

tta_status tta_tags_read_path(tta_tags **tags, const char *path) {
    return read_from(tags, [&] { return path_source(path); });
}

tta_status tta_tags_read_trailing(tta_tags *tags, const void *data, size_t size) {
    if (!tags || (!data && size)) return TTA_E_INVALID_ARGUMENT;
    return guarded([&] {
        // Read into a copy, so that a damaged tag leaves the set as it was.
        tta_tags merged = *tags;
        stream_extent &e = merged.extent;
        // The buffer is treated as a small stream of its own, with offsets counted from its first
        // byte.
        e = stream_extent{};
        e.size = size;
        const std::unique_ptr<byte_source> in = tta::memory_source(data, size);
        locate_trailing_tags(*in, e);
        read_trailing_tags(*in, merged);
        // Those buffer offsets mean nothing in the original stream, so the extent from before the
        // call is put back. The new kinds and fields stay.
        merged.extent = tags->extent;
        *tags = std::move(merged);
    });
}

// Parses one bare tag, with no stream around it, and tells its kind from the bytes. The extent is
// left at its defaults, since there are no positions to report.
tta_status tta_tags_parse(tta_tags **tags, const void *data, size_t size) {
    if (!tags || (!data && size)) return TTA_E_INVALID_ARGUMENT;
    *tags = nullptr;
    auto *t = new (std::nothrow) tta_tags;
    if (!t) return TTA_E_MEMORY;
    const auto *p = static_cast<const std::uint8_t *>(data);
    const tta_status s = guarded([&] {
        // The size test guards the comparison, so empty input with a null pointer is never
        // dereferenced here. ID3v1 has a fixed size and must match it exactly; all other input
        // goes to the APEv2 reader.
        if (size >= 10 && std::memcmp(p, "ID3", 3) == 0) {
            t->id3v2_version = read_id3v2(p, size, t->set);
            t->kinds = TTA_TAG_ID3V2;
        } else if (size == id3v1_size && is_id3v1(p, size)) {
            read_id3v1(p, t->set);
            t->kinds = TTA_TAG_ID3V1;
        } else {
            read_apev2(p, size, t->set);
            t->kinds = TTA_TAG_APEV2;
        }
    });
    if (s != TTA_OK) {
        delete t;
        return s;
    }
    *tags = t;
    return TTA_OK;
}

// Meant for two calls: one with a null out to learn the size, one to fetch the bytes. The size is
// set before the capacity check, so a 300-byte tag with a capacity of 256 returns
// TTA_E_BUFFER_TOO_SMALL and still reports 300.
tta_status tta_tags_render(const tta_tags *tags, unsigned kind, void *out, size_t capacity, size_t *size) {
    if (!tags || !size) return TTA_E_INVALID_ARGUMENT;
    return guarded([&] {
        const bytes tag = render(tags->set, kind);
        *size = tag.size();
        if (!out) return;
        if (capacity < tag.size()) fail(TTA_E_BUFFER_TOO_SMALL);
        std::memcpy(out, tag.data(), tag.size());
    });
}

tta_status tta_tags_render_id3v2_padded(const tta_tags *tags, void *out, size_t size) {
    if (!tags || !out) return TTA_E_INVALID_ARGUMENT;
    return guarded([&] {
        bytes tag = write_id3v2(tags->set);
        // A size below the header's wraps to a huge number in the subtraction and so fails the
        // second test.
        if (tag.size() > size || size - id3v2_header_size > id3v2_largest_size) fail(TTA_E_BUFFER_TOO_SMALL);
        // The header's size counts the padding, which readers skip.
        bytes body_size;
        // The size field leaves out the 10-byte header and holds 7 bits per byte. For a size of
        // 2048 it stores 2038, which is 15 * 128 + 118, as the bytes 00 00 0F 76.
        put_syncsafe(body_size, static_cast<std::uint32_t>(size - id3v2_header_size));
        std::memcpy(tag.data() + 6, body_size.data(), 4);
        tag.resize(size, 0);
        std::memcpy(out, tag.data(), size);
    });
}

tta_status tta_tags_rewrite(const tta_tags *tags, unsigned kinds, const tta_io *in, void *in_user,
                            const tta_io *out, void *out_user) {
    if (!tags || !out || !out->write) return TTA_E_INVALID_ARGUMENT;
    return guarded([&] {
        const std::unique_ptr<byte_source> source = io_source(in, in_user);
        // The plan is complete before emit_rewrite writes its first byte. The source is read again
        // while the output is written, so the two must not share storage.
        emit_rewrite(plan_rewrite(tags->set, kinds, *source), *source, io_sink{out, out_user});
    });
}

tta_status tta_tags_write_file(const tta_tags *tags, unsigned kinds, const char *in_path, const char *out_path) {
    // Identical paths are refused because opening the output with "wb" would empty the input
    // before its frames were copied.
    if (!tags || !in_path || !out_path || std::strcmp(in_path, out_path) == 0) return TTA_E_INVALID_ARGUMENT;
    std::FILE *file = nullptr;
    bool created = false;
    const tta_status s = guarded([&] {
        const std::unique_ptr<byte_source> source = path_source(in_path);
        // Planned before the output is opened, so a refused rewrite leaves an existing file at
        // out_path untouched.
        const rewrite_plan plan = plan_rewrite(tags->set, kinds, *source);
        file = tta::open_file(out_path, "wb");
        if (!file) fail(TTA_E_OPEN);
        created = true;
        // Only the write callback is filled in, as io_sink uses no other.
        const tta_io io{nullptr, file_write, nullptr, nullptr};
        emit_rewrite(plan, *source, io_sink{&io, file});
        // Closing flushes the last buffered bytes, so a failure here is a failed write. The
        // pointer is cleared either way, because the FILE is gone after fclose and must not be
        // closed again below.
        const bool closed = std::fclose(file) == 0;
        file = nullptr;
        if (!closed) fail(TTA_E_WRITE);
    });
    if (file) std::fclose(file);
    // Removes the partial output, after closing it, since some platforms refuse to delete an open
    // file. created stays false when the open itself failed, so a file this call never opened is
    // not deleted.
    if (s != TTA_OK && created) tta::remove_file(out_path);
    return s;
}

}  // extern "C"
