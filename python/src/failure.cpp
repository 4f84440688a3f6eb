/*
 * Status failures become instances of a class that Python supplies, with RuntimeError standing in
 * until set_error_class is called. Callback exceptions wait in callback_failure until
 * raise_pending throws them.
 */
#include "failure.h"

namespace pelk_python {

namespace {

// Kept for the life of the process: freeing it at exit would need the GIL.
PyObject *error_class = PyExc_RuntimeError;

}  // namespace

void set_error_class(py::object cls) {
    // The initial RuntimeError is borrowed, so only a class taken over here is released.
    Py_XDECREF(error_class == PyExc_RuntimeError ? nullptr : error_class);
    error_class = cls.release().ptr();
}

void register_failure_translator() {
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            // Any other exception type leaves this function, and pybind11 offers it to the next
            // translator.
            if (p) std::rethrow_exception(p);
        } catch (const status_failure &e) {
            py::object cls = py::reinterpret_borrow<py::object>(error_class);
            py::object error = cls(e.status, tta_strerror(e.status), e.name);
            PyErr_SetObject(error_class, error.ptr());
        }
    });
}

void callback_failure::keep(py::error_already_set &e) {
    if (!error_) error_ = std::make_unique<py::error_already_set>(std::move(e));
}

void callback_failure::raise_pending() {
    if (!error_) return;
    // Emptied before the throw, so the object can be used again.
    std::unique_ptr<py::error_already_set> e = std::move(error_);
    throw std::move(*e);
}

}  // namespace pelk_python
