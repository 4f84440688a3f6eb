/*
 * Opens a TTA stream from a path, a buffer or a Python file object and decodes it into numpy
 * arrays. Each open function builds the object, stores the source it reads from, opens the library
 * reader without the GIL and hands the status to finish_open, which raises on failure, caches the
 * stream's info and registers the damage callback. Reading and seeking fetch the reader first,
 * then hold a guard on busy_ for as long as the GIL is released. Damage reports gather in damage_
 * under their own mutex, because the callback does not hold the GIL. Closing releases the reader
 * before the source under it.
 */
#include "stream_reader.h"

#include "sample_array.h"

#include <algorithm>
#include <cstring>

namespace pelk_python {

std::unique_ptr<stream_reader> stream_reader::open_path(const std::string &path, const std::string &name) {
    std::unique_ptr<stream_reader> r(new stream_reader(name));
    // The argument is evaluated first, so the GIL is held again when finish_open raises. By then r
    // owns whatever the call stored in reader_, and its destructor closes it.
    r->finish_open(without_gil([&] { return tta_reader_open_path(&r->reader_, path.c_str()); }));
    return r;
}

std::unique_ptr<stream_reader> stream_reader::open_memory(py::buffer data, const std::string &name) {
    std::unique_ptr<stream_reader> r(new stream_reader(name));
    // The view stays open while the reader lives, so a bytearray cannot be
    // resized under it.
    r->memory_ = std::make_unique<py::buffer_info>(data.request());
    // The library gets one pointer and a length, which describe the data only if there are no
    // gaps: a memoryview sliced with [::2] is refused here.
    if (!PyBuffer_IsContiguous(r->memory_->view(), 'C')) throw py::value_error("the bytes must be contiguous");
    const void *ptr = r->memory_->ptr;
    // size counts items, not bytes: 100 items of 2 bytes make 200.
    const size_t size = static_cast<size_t>(r->memory_->size * r->memory_->itemsize);
    r->finish_open(without_gil([&] { return tta_reader_open_memory(&r->reader_, ptr, size); }));
    return r;
}

std::unique_ptr<stream_reader> stream_reader::open_file(py::object file, bool seekable, const std::string &name) {
    std::unique_ptr<stream_reader> r(new stream_reader(name));
    // file_ must be set before the open, because check() hands it to check_call together with the
    // status.
    r->file_ = std::make_unique<python_io>(std::move(file), seekable);
    const tta_io io = r->file_->source_io();
    r->finish_open(without_gil([&] { return tta_reader_open(&r->reader_, &io, r->file_->user()); }));
    return r;
}

// Members are destroyed after this body, so the buffer view or file object still exists while the
// reader closes.
stream_reader::~stream_reader() { close_without_gil(reader_, &tta_reader_close); }

void stream_reader::finish_open(tta_status status) {
    check(status);
    // The copy in info_ lets info() and read() use the format without another library call, and
    // info() still answers after close().
    tta_reader_info(reader_, &info_);
    // The callback keeps this as a raw pointer, so the object must stay at its address; the open
    // functions hand out a unique_ptr, whose moves leave it in place.
    tta_reader_set_damage_callback(reader_, &stream_reader::on_damage, this);
}

void stream_reader::check(tta_status status) { check_call(file_.get(), status, name_); }

tta_reader *stream_reader::handle() { return ready_handle(reader_, busy_); }

void stream_reader::on_damage(void *user, const tta_damage *damage) {
    auto *self = static_cast<stream_reader *>(user);
    std::lock_guard<std::mutex> lock(self->damage_lock_);
    self->damage_.push_back(*damage);
}

py::dict stream_reader::info() const {
    const tta_stream_info &i = info_;
    py::dict d;
    d["channels"] = i.format.channels;
    d["bits"] = i.format.bits_per_sample;
    d["samplerate"] = i.format.sample_rate;
    d["frames"] = i.format.sample_count;
    d["stream_format"] = i.stream_format;
    d["keyed"] = i.keyed != 0;
    d["sample_bytes"] = i.sample_bytes;
    d["frame_length"] = i.frame_length;
    d["last_frame_length"] = i.last_frame_length;
    d["frame_count"] = i.frame_count;
    d["seek_table_usable"] = i.seek_table_usable != 0;
    d["tag_offset"] = i.tag_offset;
    d["tag_size"] = i.tag_size;
    d["header_offset"] = i.header_offset;
    d["seek_table_offset"] = i.seek_table_offset;
    d["seek_table_size"] = i.seek_table_size;
    d["frames_offset"] = i.frames_offset;
    d["frames_size"] = i.frames_size;
    d["trailing_offset"] = i.trailing_offset;
    d["trailing_size"] = i.trailing_size;
    return d;
}

void stream_reader::set_password(py::bytes password) {
    const std::string p = password;
    check(tta_reader_set_password(handle(), p.data(), p.size()));
}

void stream_reader::set_threads(unsigned threads) { check(tta_reader_set_threads(handle(), threads)); }

void stream_reader::set_md5(bool on) { check(tta_reader_set_md5(handle(), on ? 1 : 0)); }

// The library takes the stored digest from a tag set, so a temporary one is built around it. The
// verdict is returned, not raised, so a mismatch reaches the caller as a status.
int stream_reader::md5_check(const std::string &stored) {
    tta_tags *raw = nullptr;
    check(tta_tags_create(&raw));
    const tta_status set = tta_tags_set(raw, TTA_TAG_AUDIO_MD5, stored.c_str());
    const tta_status verdict = set == TTA_OK ? tta_reader_md5_check(handle(), raw) : set;
    tta_tags_free(raw);
    return verdict;
}

void stream_reader::set_strict(bool on) { check(tta_reader_set_damage_is_error(handle(), on ? 1 : 0)); }

std::size_t stream_reader::read(py::array out, std::size_t frames) {
    // handle() looks at busy_, so it has to run before the guard below takes it.
    tta_reader *reader = handle();
    const use_guard in_use(busy_);
    const sample_type type = type_of(out);
    const unsigned channels = info_.format.channels;
    const unsigned bits = info_.format.bits_per_sample;
    if (!(out.flags() & py::array::c_style) || !out.writeable())
        throw py::value_error("out must be a writable C-contiguous array");
    if (!out.dtype().attr("isnative").cast<bool>()) throw py::value_error("out must be in native byte order");
    // out.size() counts elements over all dimensions: 1000 stereo frames need 2000.
    if (static_cast<std::size_t>(out.size()) < frames * channels) throw py::value_error("out is too small");
    char *dest = static_cast<char *>(out.mutable_data());
    const std::size_t item = sample_size(type);

    std::size_t done = 0;
    tta_status status = TTA_OK;
    {
        py::gil_scoped_release nogil;
        if (type == sample_type::int16 && bits == 16 && little_endian_host()) {
            // The stream's own PCM is the array's layout.
            while (done < frames && status == TTA_OK) {
                size_t got = 0;
                // Offset and room are in bytes, while got counts frames. With 4096 of 10000 stereo
                // int16 frames done, the offset is 16384 and the room 5904 * 4 = 23616.
                status = tta_reader_read_pcm(reader, dest + done * channels * item, (frames - done) * channels * item, &got);
                if (got == 0) break;
                done += got;
            }
        } else if (type == sample_type::int32) {
            // 32-bit integers in place, then shifted where they are.
            while (done < frames && status == TTA_OK) {
                size_t got = 0;
                auto *at = reinterpret_cast<int32_t *>(dest + done * channels * item);
                status = tta_reader_read_s32(reader, at, frames - done, &got);
                if (got == 0) break;
                // Source and destination may be the same memory because both hold 4-byte elements.
                // Frames that arrive along with an error are still converted, as status is tested
                // only on the next turn.
                from_s32(at, at, got * channels, type, bits);
                done += got;
            }
        } else {
            constexpr std::size_t piece = 8192;
            scratch_.resize(piece * channels);
            while (done < frames && status == TTA_OK) {
                size_t got = 0;
                // Limits each call to what scratch_ holds: 10000 frames go as 8192 and then 1808.
                status = tta_reader_read_s32(reader, scratch_.data(), std::min(piece, frames - done), &got);
                if (got == 0) break;
                from_s32(scratch_.data(), dest + done * channels * item, got * channels, type, bits);
                done += got;
            }
        }
    }
    // Raising needs the GIL, so the status waits until the block above has ended.
    check(status);
    return done;
}

void stream_reader::seek(uint64_t frame) {
    tta_reader *reader = handle();
    const use_guard in_use(busy_);
    check(without_gil([&] { return tta_reader_seek(reader, frame); }));
}

uint64_t stream_reader::tell() const { return tta_reader_position(ready_handle(reader_, busy_)); }

py::list stream_reader::damage() const {
    std::lock_guard<std::mutex> lock(damage_lock_);
    py::list out;
    for (const tta_damage &d : damage_)
        out.append(py::make_tuple(d.frame, d.first_sample, d.sample_count, static_cast<int>(d.kind)));
    return out;
}

uint64_t stream_reader::missing_samples() const {
    // A closed or busy reader gives 0 instead of an exception, so 0 alone does not prove that
    // nothing is missing.
    return reader_ && !busy_ ? tta_reader_missing_samples(reader_) : 0;
}

void stream_reader::close() {
    if (!reader_) return;
    const use_guard in_use(busy_);
    close_without_gil(reader_, &tta_reader_close);
    file_.reset();
    memory_.reset();
}

}  // namespace pelk_python
