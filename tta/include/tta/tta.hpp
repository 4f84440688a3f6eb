// A thin C++ layer over <tta/tta.h>: handles that close themselves, failures
// as tta::error (whose what() is tta_strerror's text and whose status() is
// the code), buffers as pointer and size. Header-only: it adds nothing to the
// library's ABI, which stays the C interface's. Needs C++14 or later.
#ifndef TTA_TTA_HPP
#define TTA_TTA_HPP

#if defined(_MSVC_LANG)
#if _MSVC_LANG < 201402L
#error "<tta/tta.hpp> needs C++14 or later"
#endif
#elif __cplusplus < 201402L
#error "<tta/tta.hpp> needs C++14 or later"
#endif

#include <tta/tta.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tta {

class error : public std::runtime_error {
public:
    explicit error(tta_status status) : std::runtime_error(tta_strerror(status)), status_(status) {}
    tta_status status() const noexcept { return status_; }

private:
    tta_status status_;
};

// Throws tta::error for anything but TTA_OK.
inline void check(tta_status status) {
    if (status != TTA_OK) throw error(status);
}

namespace detail {

// Owns a handle and frees it with Free; movable, not copyable.
template <class Handle, void (*Free)(Handle *)>
class owner {
public:
    owner() = default;
    explicit owner(Handle *h) noexcept : h_(h) {}
    owner(owner &&other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    owner &operator=(owner &&other) noexcept {
        if (this != &other) {
            if (h_) Free(h_);
            h_ = std::exchange(other.h_, nullptr);
        }
        return *this;
    }
    owner(const owner &) = delete;
    owner &operator=(const owner &) = delete;
    ~owner() {
        if (h_) Free(h_);
    }
    Handle *get() const noexcept { return h_; }

private:
    Handle *h_ = nullptr;
};

}  // namespace detail

class reader {
public:
    // A stream from the caller's callbacks, from memory (which must outlive
    // the reader) or from a file.
    reader(const tta_io &io, void *user) {
        tta_reader *r = nullptr;
        check(tta_reader_open(&r, &io, user));
        handle_ = handle(r);
    }
    reader(const void *data, std::size_t size) {
        tta_reader *r = nullptr;
        check(tta_reader_open_memory(&r, data, size));
        handle_ = handle(r);
    }
    explicit reader(const char *path) {
        tta_reader *r = nullptr;
        check(tta_reader_open_path(&r, path));
        handle_ = handle(r);
    }

    tta_stream_info info() const {
        tta_stream_info i{};
        check(tta_reader_info(get(), &i));
        return i;
    }
    reader &password(const void *data, std::size_t size) {
        check(tta_reader_set_password(get(), data, size));
        return *this;
    }
    reader &threads(unsigned count) {
        check(tta_reader_set_threads(get(), count));
        return *this;
    }
    reader &damage_callback(tta_damage_callback callback, void *user) {
        check(tta_reader_set_damage_callback(get(), callback, user));
        return *this;
    }
    reader &damage_is_error(bool on) {
        check(tta_reader_set_damage_is_error(get(), on ? 1 : 0));
        return *this;
    }
    reader &pad_missing(bool on) {
        check(tta_reader_set_pad_missing(get(), on ? 1 : 0));
        return *this;
    }
    // Sample frames delivered, 0 at the end.
    std::size_t read_pcm(void *out, std::size_t out_bytes) {
        std::size_t frames = 0;
        check(tta_reader_read_pcm(get(), out, out_bytes, &frames));
        return frames;
    }
    std::size_t read_s32(std::int32_t *out, std::size_t max_frames) {
        std::size_t frames = 0;
        check(tta_reader_read_s32(get(), out, max_frames, &frames));
        return frames;
    }
    // Sample frames passed by a check without decoding (tta_reader_check), 0 at the end.
    std::uint64_t check_frames(std::uint64_t max_samples = UINT64_MAX) {
        std::uint64_t samples = 0;
        check(tta_reader_check(get(), max_samples, &samples));
        return samples;
    }
    // The audio's MD5 over the samples read (tta_reader_set_md5, tta_reader_md5).
    reader &md5(bool on) {
        check(tta_reader_set_md5(get(), on ? 1 : 0));
        return *this;
    }
    void md5(std::uint8_t digest[16]) { check(tta_reader_md5(get(), digest)); }
    // The bytes after the last frame, once the frames are read (tta_reader_trailing_bytes).
    std::pair<const void *, std::size_t> trailing_bytes() {
        const void *data = nullptr;
        std::size_t size = 0;
        check(tta_reader_trailing_bytes(get(), &data, &size));
        return {data, size};
    }
    void seek(std::uint64_t sample) { check(tta_reader_seek(get(), sample)); }
    std::uint64_t position() const { return tta_reader_position(get()); }
    std::uint64_t damaged_frames() const { return tta_reader_damaged_frames(get()); }
    std::uint64_t missing_samples() const { return tta_reader_missing_samples(get()); }
    tta_frame_entry frame(std::uint32_t index) const {
        tta_frame_entry e{};
        check(tta_reader_frame(get(), index, &e));
        return e;
    }
    // The number of the frame that holds a sample frame.
    std::uint32_t frame_at(std::uint64_t sample) const {
        std::uint32_t frame = 0;
        check(tta_reader_frame_at(get(), sample, &frame, nullptr));
        return frame;
    }
    tta_reader *get() const noexcept { return handle_.get(); }

private:
    using handle = detail::owner<tta_reader, tta_reader_close>;
    handle handle_;
};

class writer {
public:
    // format.sample_count may be TTA_SAMPLE_COUNT_UNKNOWN (the io then needs
    // read as well as write and seek; a path writer always can).
    writer(const tta_io &io, void *user, const tta_format &format) {
        tta_writer *w = nullptr;
        check(tta_writer_open(&w, &io, user, &format));
        handle_ = handle(w);
    }
    writer(const char *path, const tta_format &format) {
        tta_writer *w = nullptr;
        check(tta_writer_open_path(&w, path, &format));
        handle_ = handle(w);
    }

    writer &password(const void *data, std::size_t size) {
        check(tta_writer_set_password(get(), data, size));
        return *this;
    }
    writer &threads(unsigned count) {
        check(tta_writer_set_threads(get(), count));
        return *this;
    }
    writer &verify(bool on) {
        check(tta_writer_set_verify(get(), on ? 1 : 0));
        return *this;
    }
    writer &progress(tta_progress_callback callback, void *user) {
        check(tta_writer_set_progress(get(), callback, user));
        return *this;
    }
    writer &start(std::uint64_t offset) {
        check(tta_writer_set_start(get(), offset));
        return *this;
    }
    // The audio's MD5 over the samples given (tta_writer_set_md5), and the
    // digest once finished (tta_writer_md5).
    writer &md5(bool on) {
        check(tta_writer_set_md5(get(), on ? 1 : 0));
        return *this;
    }
    void md5(std::uint8_t digest[16]) { check(tta_writer_md5(get(), digest)); }
    // Tags written with the stream (TTA_TAG_* bits), rendered now.
    writer &tags(const tta_tags *set, unsigned kinds) {
        check(tta_writer_set_tags(get(), set, kinds));
        return *this;
    }
    void write_pcm(const void *pcm, std::size_t frames) { check(tta_writer_write_pcm(get(), pcm, frames)); }
    void write_s32(const std::int32_t *samples, std::size_t frames) {
        check(tta_writer_write_s32(get(), samples, frames));
    }
    void finish() { check(tta_writer_finish(get())); }
    std::uint64_t bytes() const { return tta_writer_bytes(get()); }
    std::uint32_t failed_frame() const { return tta_writer_failed_frame(get()); }
    tta_writer *get() const noexcept { return handle_.get(); }

private:
    using handle = detail::owner<tta_writer, tta_writer_close>;
    handle handle_;
};

class frame_codec {
public:
    explicit frame_codec(const tta_format &format, const void *password = nullptr, std::size_t password_size = 0) {
        tta_frame_codec *c = nullptr;
        check(tta_frame_codec_create(&c, &format, password, password_size));
        handle_ = handle(c);
    }
    static std::size_t bound(const tta_format &format, std::uint32_t sample_frames) {
        return tta_frame_bound(&format, sample_frames);
    }
    // One frame into out (room for capacity bytes); its size. Throws
    // tta::error with TTA_E_BUFFER_TOO_SMALL when it does not fit.
    std::size_t encode(const void *pcm, std::uint32_t sample_frames, void *out, std::size_t capacity) {
        std::size_t size = 0;
        check(tta_frame_encode(get(), pcm, sample_frames, out, capacity, &size));
        return size;
    }
    // One frame as a vector, whatever its size.
    std::vector<std::uint8_t> encode(const void *pcm, std::uint32_t sample_frames, const tta_format &format) {
        std::vector<std::uint8_t> out(bound(format, sample_frames));
        std::size_t size = 0;
        tta_status status = tta_frame_encode(get(), pcm, sample_frames, out.data(), out.size(), &size);
        if (status == TTA_E_BUFFER_TOO_SMALL) {
            out.resize(size);
            status = tta_frame_encode(get(), pcm, sample_frames, out.data(), out.size(), &size);
        }
        check(status);
        out.resize(size);
        return out;
    }
    void decode(const void *frame, std::size_t frame_size, std::uint32_t sample_frames, void *out,
                std::size_t out_bytes) {
        check(tta_frame_decode(get(), frame, frame_size, sample_frames, out, out_bytes));
    }
    tta_frame_codec *get() const noexcept { return handle_.get(); }

private:
    using handle = detail::owner<tta_frame_codec, tta_frame_codec_free>;
    handle handle_;
};

// A set of tags: fields, pictures, binary items and kept ID3v2 frames, read
// from a stream or one tag, rendered, and written into a copy of a stream.
class tag_set {
public:
    tag_set() {
        tta_tags *t = nullptr;
        check(tta_tags_create(&t));
        handle_ = handle(t);
    }
    // Takes over a set the C interface made (NULL gives a set whose get() is NULL).
    static tag_set adopt(tta_tags *tags) noexcept {
        tag_set t(nullptr);
        t.handle_ = handle(tags);
        return t;
    }
    // Every tag of the stream in a file, in memory or behind the caller's
    // callbacks (read, seek and size).
    explicit tag_set(const char *path) { read_into(tta_tags_read_path, path); }
    tag_set(const void *data, std::size_t size) { read_into(tta_tags_read_memory, data, size); }
    tag_set(const tta_io &io, void *user) { read_into(tta_tags_read, &io, user); }
    // One tag on its own (ID3v2, APEv2 or ID3v1).
    static tag_set parse(const void *data, std::size_t size) {
        tag_set t(nullptr);
        t.read_into(tta_tags_parse, data, size);
        return t;
    }
    // The tags of a reader's stream, once its frames are read (tta_reader_tags):
    // also from a pipe.
    static tag_set of(reader &r) {
        tta_tags *tags = nullptr;
        check(tta_reader_tags(r.get(), &tags));
        return adopt(tags);
    }
    // Merges in the APEv2 and ID3v1 tags that end the bytes after a
    // stream's frames (tta_tags_read_trailing).
    void read_trailing(const void *data, std::size_t size) { check(tta_tags_read_trailing(get(), data, size)); }
    // Where the read found each tag.
    tta_tags_layout layout() const {
        tta_tags_layout l{};
        check(tta_tags_layout_of(get(), &l));
        return l;
    }

    // Fields in order, as name and value (valid until the set changes).
    std::size_t field_count() const { return tta_tags_count(get()); }
    std::pair<const char *, const char *> field(std::size_t index) const {
        const char *name = nullptr;
        const char *value = nullptr;
        check(tta_tags_field(get(), index, &name, &value));
        return {name, value};
    }
    // The distinct names in order, and the values of one name in order.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < tta_tags_name_count(get()); ++i) out.emplace_back(tta_tags_name(get(), i));
        return out;
    }
    std::vector<std::string> values(const char *name) const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < tta_tags_value_count(get(), name); ++i) out.emplace_back(tta_tags_value(get(), name, i));
        return out;
    }
    // The first value of a name, NULL when it has none.
    const char *value(const char *name) const { return tta_tags_get(get(), name); }
    void set(const char *name, const char *value) { check(tta_tags_set(get(), name, value)); }
    void add(const char *name, const char *value) { check(tta_tags_add(get(), name, value)); }
    std::size_t remove(const char *name) {
        std::size_t removed = 0;
        check(tta_tags_remove(get(), name, &removed));
        return removed;
    }
    // Removes every field, picture, binary item and kept frame.
    void clear() noexcept { tta_tags_clear(get()); }

    // Pictures in order (the picture's pointers are valid until the set changes).
    std::size_t picture_count() const { return tta_tags_picture_count(get()); }
    tta_picture picture(std::size_t index) const {
        tta_picture p{};
        check(tta_tags_picture(get(), index, &p));
        return p;
    }
    // Copies the picture in; its index.
    std::size_t add_picture(const tta_picture &picture) {
        check(tta_tags_add_picture(get(), &picture));
        return picture_count() - 1;
    }
    void remove_picture(std::size_t index) { check(tta_tags_remove_picture(get(), index)); }
    tta_picture_dimensions picture_dimensions(std::size_t index) const {
        tta_picture_dimensions d{};
        check(tta_tags_picture_dimensions(get(), index, &d));
        return d;
    }
    void set_picture_dimensions(std::size_t index, const tta_picture_dimensions &dimensions) {
        check(tta_tags_set_picture_dimensions(get(), index, &dimensions));
    }

    // A binary item's bytes (empty and false when the set has none).
    bool binary(const char *name, std::vector<std::uint8_t> &out) const {
        const void *data = nullptr;
        std::size_t size = 0;
        const tta_status status = tta_tags_binary(get(), name, &data, &size);
        if (status == TTA_E_TAG_NO_FIELD) return out.clear(), false;
        check(status);
        const auto *p = static_cast<const std::uint8_t *>(data);
        out.assign(p, p + size);
        return true;
    }
    void set_binary(const char *name, const void *data, std::size_t size) {
        check(tta_tags_set_binary(get(), name, data, size));
    }
    bool remove_binary(const char *name) {
        std::size_t removed = 0;
        check(tta_tags_remove_binary(get(), name, &removed));
        return removed != 0;
    }
    std::size_t binary_count() const { return tta_tags_binary_count(get()); }

    // ID3v2 frames kept whole (tta_tags_frame).
    std::size_t frame_count() const { return tta_tags_frame_count(get()); }
    void add_frame(const char *id, const void *data, std::size_t size) {
        check(tta_tags_add_frame(get(), id, data, size));
    }
    void remove_frame(std::size_t index) { check(tta_tags_remove_frame(get(), index)); }

    // One tag's bytes (kind: one TTA_TAG_* bit).
    std::vector<std::uint8_t> render(unsigned kind) const {
        std::size_t size = 0;
        check(tta_tags_render(get(), kind, nullptr, 0, &size));
        std::vector<std::uint8_t> out(size);
        check(tta_tags_render(get(), kind, out.data(), out.size(), &size));
        return out;
    }
    // The stream from in written to out with these tags (tta_tags_rewrite;
    // kinds 0: those the input had).
    void rewrite(unsigned kinds, const tta_io &in, void *in_user, const tta_io &out, void *out_user) const {
        check(tta_tags_rewrite(get(), kinds, &in, in_user, &out, out_user));
    }
    // The stream in in_path written to out_path with these tags.
    void write_file(unsigned kinds, const char *in_path, const char *out_path) const {
        check(tta_tags_write_file(get(), kinds, in_path, out_path));
    }
    tta_tags *get() const noexcept { return handle_.get(); }

private:
    using handle = detail::owner<tta_tags, tta_tags_free>;
    handle handle_;

    explicit tag_set(std::nullptr_t) noexcept {}
    template <class Read, class... Args>
    void read_into(Read read, Args... args) {
        tta_tags *t = nullptr;
        check(read(&t, args...));
        handle_ = handle(t);
    }
};

}  // namespace tta

#endif  // TTA_TTA_HPP
