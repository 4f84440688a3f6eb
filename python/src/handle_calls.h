// Calls on a library handle from Python: refused while another thread's
// call is under way or once the handle is closed, run without the GIL, and
// their failures raised once it is held again.
#pragma once

#include "python_io.h"

#include <string>

namespace pelk_python {

// The library call f, with the GIL released while it runs.
template <class F>
auto without_gil(F &&f) {
    py::gil_scoped_release nogil;
    return f();
}

// The handle, unless a call is under way (busy) or it is closed.
template <class Handle>
Handle *ready_handle(Handle *handle, bool busy) {
    if (busy) throw std::runtime_error("the file is in use by another thread");
    if (!handle) throw py::value_error("I/O operation on a closed file");
    return handle;
}

// What a call left: an exception a callback of file raised, then a failed
// status as pelk.Error naming the file.
inline void check_call(python_io *file, tta_status status, const std::string &name) {
    if (file) file->failure().raise_pending();
    if (status != TTA_OK) throw status_failure{status, name};
}

// Closes the handle without the GIL, once; the handle is null after.
template <class Handle>
void close_without_gil(Handle *&handle, void (*close)(Handle *)) {
    Handle *taken = handle;
    handle = nullptr;
    if (taken) without_gil([&] { close(taken); });
}

}  // namespace pelk_python
