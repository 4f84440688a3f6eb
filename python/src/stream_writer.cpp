/*
 * Encodes numpy arrays or packed PCM into a TTA stream written to a Python file object, and packs
 * arrays into PCM bytes without a stream. Opening fixes channels, width, rate and frame count;
 * samples then go in through write or write_pcm, and finish completes the stream before close
 * releases the writer. Samples that already have the stream's layout pass straight through, while
 * others are converted piece by piece to 32-bit integers in scratch_. Calls that release the GIL
 * hold a guard on busy_ meanwhile.
 */
#include "stream_writer.h"

#include "sample_array.h"

#include <algorithm>

namespace pelk_python {

namespace {

// The frames of an array checked for the stream's channels.
std::size_t frames_of(const py::array &data, unsigned channels) {
    // The callers walk the data with a plain pointer and a fixed stride, so the elements must lie
    // in row order without gaps.
    if (!(data.flags() & py::array::c_style)) throw py::value_error("data must be C-contiguous");
    if (!data.dtype().attr("isnative").cast<bool>()) throw py::value_error("data must be in native byte order");
    // A one-dimensional array counts as mono only: shape (1000,) is 1000 mono frames, and so is
    // (1000, 1), but stereo needs (1000, 2).
    const bool fits = (data.ndim() == 1 && channels == 1) ||
                      (data.ndim() == 2 && static_cast<unsigned>(data.shape(1)) == channels);
    if (!fits) throw py::value_error("data must have " + std::to_string(channels) + " channel(s)");
    return static_cast<std::size_t>(data.shape(0));
}

constexpr std::size_t piece = 8192;  // sample frames converted at a time

tta_format format_of(unsigned channels, unsigned bits, unsigned rate, uint64_t frames) {
    // The format holds the count in 32 bits; without this test 4294967296 frames would wrap to 0.
    if (frames > UINT32_MAX) throw py::value_error("a stream holds at most 4294967295 sample frames");
    return tta_format{channels, bits, rate, static_cast<uint32_t>(frames)};
}

}  // namespace

std::unique_ptr<stream_writer> stream_writer::open_file(py::object file, const std::string &name, unsigned channels,
                                                        unsigned bits, unsigned rate, uint64_t frames) {
    const tta_format format = format_of(channels, bits, rate, frames);
    std::unique_ptr<stream_writer> w(new stream_writer(name, channels, bits));
    // The file object is wrapped before the open so that check() can pass it to check_call if the
    // open fails.
    w->file_ = std::make_unique<python_io>(std::move(file), true);
    const tta_io io = w->file_->sink_io();
    w->check(tta_writer_open(&w->writer_, &io, w->file_->user(), &format));
    return w;
}

stream_writer::~stream_writer() { close_without_gil(writer_, &tta_writer_close); }

void stream_writer::check(tta_status status) { check_call(file_.get(), status, name_); }

tta_writer *stream_writer::handle() { return ready_handle(writer_, busy_); }

void stream_writer::set_password(py::bytes password) {
    const std::string p = password;
    check(tta_writer_set_password(handle(), p.data(), p.size()));
}

void stream_writer::set_threads(unsigned threads) { check(tta_writer_set_threads(handle(), threads)); }

void stream_writer::set_verify(bool on) { check(tta_writer_set_verify(handle(), on ? 1 : 0)); }

void stream_writer::set_md5(bool on) { check(tta_writer_set_md5(handle(), on ? 1 : 0)); }

py::bytes stream_writer::md5() {
    uint8_t digest[16];
    check(tta_writer_md5(handle(), digest));
    // These are the 16 raw bytes, not the hex text that the reader's md5_check takes.
    return py::bytes(reinterpret_cast<const char *>(digest), sizeof digest);
}

void stream_writer::write(py::array data) {
    tta_writer *writer = handle();
    const use_guard in_use(busy_);
    const sample_type type = type_of(data);
    const std::size_t frames = frames_of(data, channels_);
    const char *src = static_cast<const char *>(data.data());
    const std::size_t stride = channels_ * sample_size(type);
    tta_status status = TTA_OK;
    {
        py::gil_scoped_release nogil;
        // Only here do the array's bytes equal the stream's PCM: 16-bit samples, low byte first.
        if (type == sample_type::int16 && bits_ == 16 && little_endian_host()) {
            status = tta_writer_write_pcm(writer, src, frames);
        } else {
            scratch_.resize(piece * channels_);
            for (std::size_t done = 0; done < frames && status == TTA_OK;) {
                const std::size_t n = std::min(piece, frames - done);
                // stride is in bytes per frame. For stereo int32 it is 8, so the second piece
                // starts at byte 65536; 20000 frames go as 8192, 8192 and 3616.
                to_s32(src + done * stride, scratch_.data(), n * channels_, type, bits_);
                status = tta_writer_write_s32(writer, scratch_.data(), n);
                done += n;
            }
        }
    }
    check(status);
}

void stream_writer::write_pcm(py::buffer pcm) {
    tta_writer *writer = handle();
    const use_guard in_use(busy_);
    const py::buffer_info b = pcm.request();
    const std::size_t size = static_cast<std::size_t>(b.size * b.itemsize);
    // Widths other than 16 take 3 bytes per sample. Stereo at 24 bits has 6-byte frames, so 600
    // bytes are 100 frames and 601 are refused.
    const std::size_t frame_bytes = channels_ * (bits_ == 16 ? 2u : 3u);
    if (size % frame_bytes != 0) throw py::value_error("PCM must hold whole sample frames");
    check(without_gil([&] { return tta_writer_write_pcm(writer, b.ptr, size / frame_bytes); }));
}

void stream_writer::finish() {
    tta_writer *writer = handle();
    const use_guard in_use(busy_);
    check(without_gil([&] { return tta_writer_finish(writer); }));
}

uint64_t stream_writer::bytes() const { return writer_ && !busy_ ? tta_writer_bytes(writer_) : 0; }

void stream_writer::close() {
    if (!writer_) return;
    const use_guard in_use(busy_);
    // The writer goes before file_, which it writes to. finish() is not called from here.
    close_without_gil(writer_, &tta_writer_close);
    file_.reset();
}

py::bytes pack_pcm(py::array data, unsigned channels, unsigned bits) {
    const sample_type type = type_of(data);
    const std::size_t frames = frames_of(data, channels);
    const std::size_t width = bits == 16 ? 2 : 3;
    // The exact size is known beforehand, so the loop below can write through a bare pointer: 100
    // stereo frames at 24 bits take 600 bytes. An empty array gives empty bytes.
    std::string out(frames * channels * width, '\0');
    const char *src = static_cast<const char *>(data.data());
    const std::size_t stride = channels * sample_size(type);
    {
        py::gil_scoped_release nogil;
        std::vector<int32_t> s32(piece * channels);
        unsigned char *o = reinterpret_cast<unsigned char *>(&out[0]);
        for (std::size_t done = 0; done < frames;) {
            const std::size_t n = std::min(piece, frames - done);
            to_s32(src + done * stride, s32.data(), n * channels, type, bits);
            for (std::size_t i = 0; i < n * channels; ++i) {
                // Going through unsigned keeps the two's complement bits and makes the shifts
                // plain. At 16 bits, -2 is 0xFFFFFFFE and comes out as FE FF, low byte first.
                const uint32_t v = static_cast<uint32_t>(s32[i]);
                for (std::size_t k = 0; k < width; ++k) *o++ = static_cast<unsigned char>(v >> (8 * k));
            }
            done += n;
        }
    }
    return py::bytes(out);
}

}  // namespace pelk_python
