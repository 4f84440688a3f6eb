/*
 * Lends a Python file object to a library that works through C callbacks. source_io and sink_io
 * hand out the static functions, and user() gives the object they act on, so it must outlive the
 * library's use of it. A Python exception cannot pass through the library, so read, write and seek
 * keep it and return -1. While one is pending they refuse further work, until check_call raises it
 * after the library call.
 */
#include "python_io.h"

#include <cstring>

namespace pelk_python {

python_io::python_io(py::object file, bool seekable) : file_(std::move(file)), seekable_(seekable) {
    if (py::hasattr(file_, "readinto")) readinto_ = file_.attr("readinto");
    else readinto_ = py::none();
    if (seekable_) {
        base_ = file_.attr("tell")().cast<int64_t>();
        // The size, if the object can tell it: a write-only object may not.
        try {
            const int64_t end = file_.attr("seek")(0, 2).cast<int64_t>();
            file_.attr("seek")(base_);
            // With base_ at 100 and the end at 1100 the size is 1000. -1 stands for a size that is
            // not known.
            size_ = end >= base_ ? end - base_ : -1;
        } catch (py::error_already_set &) {
            file_.attr("seek")(base_);
        }
    }
}

python_io::~python_io() {
    // The references must be dropped while the GIL is held. Emptying both members here leaves
    // their own destructors, which run after gil is gone, nothing to release.
    py::gil_scoped_acquire gil;
    readinto_ = py::object();
    file_ = py::object();
}

tta_io python_io::source_io() const {
    tta_io io{};
    io.read = &python_io::read;
    if (seekable_) {
        io.seek = &python_io::seek;
        io.size = &python_io::size;
    }
    return io;
}

tta_io python_io::sink_io() const {
    tta_io io{};
    io.write = &python_io::write;
    if (seekable_) io.seek = &python_io::seek;
    return io;
}

int64_t python_io::read(void *user, void *buffer, size_t size) {
    auto *self = static_cast<python_io *>(user);
    py::gil_scoped_acquire gil;
    if (self->failure_.pending()) return -1;
    try {
        if (!self->readinto_.is_none()) {
            // The view lies over the library's own buffer, so nothing is copied, and it is meant
            // for this call only.
            py::object got = self->readinto_(py::memoryview::from_memory(buffer, static_cast<py::ssize_t>(size)));
            // None: a non-blocking object with nothing at hand, which cannot
            // be waited for here.
            if (got.is_none()) return -1;
            const int64_t n = got.cast<int64_t>();
            return n >= 0 && static_cast<size_t>(n) <= size ? n : -1;
        }
        py::object got = self->file_.attr("read")(size);
        if (got.is_none()) return -1;
        const py::buffer_info data = py::buffer(got).request();
        const size_t n = static_cast<size_t>(data.size * data.itemsize);
        // More than was asked for would overrun the buffer; less is passed on as a short read.
        if (n > size) return -1;
        std::memcpy(buffer, data.ptr, n);
        return static_cast<int64_t>(n);
    } catch (py::error_already_set &e) {
        self->failure_.keep(e);
        return -1;
    }
}

int python_io::write(void *user, const void *data, size_t size) {
    auto *self = static_cast<python_io *>(user);
    py::gil_scoped_acquire gil;
    if (self->failure_.pending()) return -1;
    try {
        const char *p = static_cast<const char *>(data);
        while (size > 0) {
            // A raw file may take part of it.
            py::object wrote = self->file_.attr("write")(
                py::memoryview::from_memory(p, static_cast<py::ssize_t>(size)));
            const int64_t n = wrote.is_none() ? static_cast<int64_t>(size) : wrote.cast<int64_t>();
            // Zero would keep the loop running for ever, and a count above size would wrap it
            // round.
            if (n <= 0 || static_cast<size_t>(n) > size) return -1;
            p += n;
            size -= static_cast<size_t>(n);
        }
        return 0;
    } catch (py::error_already_set &e) {
        self->failure_.keep(e);
        return -1;
    }
}

int python_io::seek(void *user, uint64_t offset) {
    auto *self = static_cast<python_io *>(user);
    py::gil_scoped_acquire gil;
    if (self->failure_.pending()) return -1;
    // Checked by subtraction, so that base_ + offset below cannot overflow.
    if (offset > static_cast<uint64_t>(INT64_MAX - self->base_)) return -1;
    try {
        self->file_.attr("seek")(self->base_ + static_cast<int64_t>(offset));
        return 0;
    } catch (py::error_already_set &e) {
        self->failure_.keep(e);
        return -1;
    }
}

int64_t python_io::size(void *user) {
    // Needs no GIL: it reads a number set in the constructor and touches no Python object.
    return static_cast<const python_io *>(user)->size_;
}

}  // namespace pelk_python
