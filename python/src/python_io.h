// tta_io over a Python binary file object: the library's callbacks take the
// GIL for each call, so the library itself runs without it. Offsets are
// counted from where the object stood when it was handed over.
#pragma once

#include "failure.h"

#include <cstdint>

namespace pelk_python {

class python_io {
public:
    // seekable: the object's seek() and tell() may be used.
    python_io(py::object file, bool seekable);
    ~python_io();
    python_io(const python_io &) = delete;
    python_io &operator=(const python_io &) = delete;

    // Callbacks for a source (read, and seek and size when seekable) or a
    // sink (write and seek).
    tta_io source_io() const;
    tta_io sink_io() const;
    void *user() { return this; }
    callback_failure &failure() { return failure_; }

private:
    static int64_t read(void *user, void *buffer, size_t size);
    static int write(void *user, const void *data, size_t size);
    static int seek(void *user, uint64_t offset);
    static int64_t size(void *user);

    py::object file_;
    py::object readinto_;  // None when the object has none
    bool seekable_;
    int64_t base_ = 0;     // the object's position when handed over
    int64_t size_ = -1;    // bytes from base_ to the end, when seekable
    callback_failure failure_;
};

}  // namespace pelk_python
