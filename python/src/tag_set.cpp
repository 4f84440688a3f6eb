/*
 * Converts between the library's tag sets and Python lists, tuples and dicts. The read functions
 * load a set from a path, memory or file object, check the status and let to_python copy the
 * contents out before the set is freed. Rendering goes the other way: it fills a new set from
 * Python lists and returns the bytes of one tag. Rewriting combines both, reading the source's
 * set, replacing fields and perhaps pictures, then copying the stream to the sink with the changed
 * set. Sets are held by tags_ptr, so an exception on the way still frees them.
 */
#include "tag_set.h"

#include "handle_calls.h"

#include <memory>
#include <vector>

namespace pelk_python {

namespace {

struct tags_free {
    void operator()(tta_tags *t) const { tta_tags_free(t); }
};
using tags_ptr = std::unique_ptr<tta_tags, tags_free>;

// For calls that involve no Python file object; those that do use check_call with their python_io.
void check(tta_status status, const std::string &name) { check_call(nullptr, status, name); }

// (name, bytes) of every item count and at give: binary items or ID3v2
// frames.
py::list named_bytes(const tta_tags *tags, size_t (*count)(const tta_tags *),
                     tta_status (*at)(const tta_tags *, size_t, const char **, const void **, size_t *)) {
    py::list out;
    for (size_t i = 0, n = count(tags); i < n; ++i) {
        const char *name = nullptr;
        const void *data = nullptr;
        size_t size = 0;
        // An item that cannot be fetched is left out, so the list may be shorter than the count.
        // py::bytes copies the data, which lets the result outlive the set.
        if (at(tags, i, &name, &data, &size) == TTA_OK)
            out.append(py::make_tuple(py::str(name), py::bytes(static_cast<const char *>(data), size)));
    }
    return out;
}

py::dict to_python(const tta_tags *tags) {
    py::list fields, pictures, skipped;
    for (size_t i = 0, n = tta_tags_count(tags); i < n; ++i) {
        const char *name = nullptr, *value = nullptr;
        if (tta_tags_field(tags, i, &name, &value) == TTA_OK) fields.append(py::make_tuple(py::str(name), py::str(value)));
    }
    for (size_t i = 0, n = tta_tags_picture_count(tags); i < n; ++i) {
        tta_picture p{};
        if (tta_tags_picture(tags, i, &p) != TTA_OK) continue;
        pictures.append(py::make_tuple(p.type, py::str(p.mime), py::str(p.description),
                                       py::bytes(static_cast<const char *>(p.data), p.size)));
    }
    for (size_t i = 0, n = tta_tags_skipped_count(tags); i < n; ++i) skipped.append(py::str(tta_tags_skipped(tags, i)));
    tta_tags_layout l{};
    py::dict layout;
    // On failure the dict stays empty, but the key "layout" is still there in the result.
    if (tta_tags_layout_of(tags, &l) == TTA_OK) {
        layout["kinds"] = l.kinds;
        layout["id3v2_version"] = l.id3v2_version;
        layout["id3v2_size"] = l.id3v2_size;
        layout["header_offset"] = l.header_offset;
        layout["frames_offset"] = l.frames_offset;
        layout["frames_size"] = l.frames_size;
        layout["frames_known"] = l.frames_known != 0;
        layout["apev2_offset"] = l.apev2_offset;
        layout["apev2_size"] = l.apev2_size;
        layout["id3v1_offset"] = l.id3v1_offset;
        layout["stream_size"] = l.stream_size;
    }
    py::dict out;
    out["fields"] = fields;
    out["pictures"] = pictures;
    out["binary"] = named_bytes(tags, &tta_tags_binary_count, &tta_tags_binary_at);
    out["frames"] = named_bytes(tags, &tta_tags_frame_count, &tta_tags_frame);
    out["skipped"] = skipped;
    out["layout"] = layout;
    return out;
}

void add_fields(tta_tags *tags, py::list fields, const std::string &name) {
    for (py::handle f : fields) {
        const auto pair = f.cast<py::tuple>();
        const std::string key = pair[0].cast<std::string>(), value = pair[1].cast<std::string>();
        check(tta_tags_add(tags, key.c_str(), value.c_str()), name);
    }
}

void add_pictures(tta_tags *tags, py::list pictures, const std::string &name) {
    for (py::handle p : pictures) {
        const auto t = p.cast<py::tuple>();
        // tta_picture holds only pointers, so these strings must stay alive until the add call
        // returns. The tuple order is the one to_python produces: type, mime, description, data.
        const std::string mime = t[1].cast<std::string>(), description = t[2].cast<std::string>();
        const std::string data = t[3].cast<py::bytes>();
        const tta_picture picture{t[0].cast<uint32_t>(), mime.c_str(), description.c_str(), data.data(), data.size()};
        check(tta_tags_add_picture(tags, &picture), name);
    }
}

tags_ptr new_set(const std::string &name) {
    tta_tags *raw = nullptr;
    check(tta_tags_create(&raw), name);
    return tags_ptr(raw);
}

py::dict finish_read(tta_status status, tta_tags *raw, const std::string &name) {
    // Ownership is taken before the check, so a set handed back along with a failure status is
    // freed too.
    tags_ptr tags(raw);
    check(status, name);
    return to_python(tags.get());
}

}  // namespace

py::dict read_tags_path(const std::string &path, const std::string &name) {
    tta_tags *raw = nullptr;
    const tta_status status = without_gil([&] { return tta_tags_read_path(&raw, path.c_str()); });
    return finish_read(status, raw, name);
}

py::dict read_tags_memory(py::buffer data, const std::string &name) {
    // The view must stay open through the call, because the library reads through b.ptr without
    // the GIL.
    const py::buffer_info b = data.request();
    tta_tags *raw = nullptr;
    const tta_status status =
        without_gil([&] { return tta_tags_read_memory(&raw, b.ptr, static_cast<size_t>(b.size * b.itemsize)); });
    return finish_read(status, raw, name);
}

py::dict read_tags_file(py::object file, const std::string &name) {
    python_io io(std::move(file), true);
    const tta_io callbacks = io.source_io();
    tta_tags *raw = nullptr;
    const tta_status status = without_gil([&] { return tta_tags_read(&raw, &callbacks, io.user()); });
    tags_ptr owned(raw);
    // Unlike finish_read, this passes the python_io along, so that check_call sees the file object
    // as well as the status.
    check_call(&io, status, name);
    return to_python(owned.get());
}

py::bytes render_tags(py::list fields, py::list pictures, unsigned kind, const std::string &name) {
    const tags_ptr tags = new_set(name);
    add_fields(tags.get(), fields, name);
    add_pictures(tags.get(), pictures, name);
    size_t size = 0;
    // The first call, with no buffer and a capacity of 0, only asks for the size; the second fills
    // a string of that size. The final resize follows what the second call reported.
    check(tta_tags_render(tags.get(), kind, nullptr, 0, &size), name);
    std::string out(size, '\0');
    check(tta_tags_render(tags.get(), kind, &out[0], out.size(), &size), name);
    out.resize(size);
    return py::bytes(out);
}

void rewrite_tags(py::list fields, py::object pictures, unsigned kinds, py::object in, py::object out,
                  const std::string &name) {
    // The source is opened as seekable because it is read twice, once for its tags and once for
    // the copy; the sink is not required to seek.
    python_io source(std::move(in), true), sink(std::move(out), false);
    const tta_io in_io = source.source_io(), out_io = sink.sink_io();
    // The stream's own set, so that what the call does not replace (binary
    // items, ID3v2 frames kept whole, pictures unless given) is kept.
    tta_tags *raw = nullptr;
    const tta_status read = without_gil([&] { return tta_tags_read(&raw, &in_io, source.user()); });
    const tags_ptr tags(raw);
    check_call(&source, read, name);
    // Every field goes but the audio's MD5, which describes the samples.
    std::vector<std::string> names;
    // The names are copied out before anything is removed. Removing while walking by index would
    // skip entries: once entry 0 of three is gone, the old entry 1 sits at 0 while the loop moves
    // on to 1.
    for (size_t i = 0, n = tta_tags_name_count(tags.get()); i < n; ++i) names.emplace_back(tta_tags_name(tags.get(), i));
    for (const std::string &old : names)
        if (old != TTA_TAG_AUDIO_MD5) check(tta_tags_remove(tags.get(), old.c_str(), nullptr), name);
    add_fields(tags.get(), fields, name);
    // None and an empty list differ: None keeps the stream's pictures, while an empty list removes
    // them and adds none.
    if (!pictures.is_none()) {
        while (tta_tags_picture_count(tags.get()) > 0) check(tta_tags_remove_picture(tags.get(), 0), name);
        add_pictures(tags.get(), pictures.cast<py::list>(), name);
    }
    // The library reads from one file object and writes to the other within this single call, so
    // either may be the one that failed.
    const tta_status status =
        without_gil([&] { return tta_tags_rewrite(tags.get(), kinds, &in_io, source.user(), &out_io, sink.user()); });
    // check_call below is given only the sink, so an exception from reading the source must be
    // raised first.
    source.failure().raise_pending();
    check_call(&sink, status, name);
}

}  // namespace pelk_python
