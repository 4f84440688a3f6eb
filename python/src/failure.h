// Failures carried to Python: a library status raised as pelk.Error with the
// file's name, or an exception a Python callback raised, raised again as it was.
#pragma once

#include <pybind11/pybind11.h>
#include <tta/tta.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace pelk_python {

namespace py = pybind11;

// Thrown where the GIL may be released; turned into pelk.Error once it is held.
struct status_failure {
    tta_status status;
    std::string name;
};

// Sets the class that status failures are raised as (pelk.Error, given by
// the package at import).
void set_error_class(py::object cls);
// Registers the translator of status_failure.
void register_failure_translator();

// The first Python exception of a callback, kept until the library call
// that ran the callback has returned.
class callback_failure {
public:
    void keep(py::error_already_set &e);
    bool pending() const { return error_ != nullptr; }
    // Raises the kept exception (GIL held), if any.
    void raise_pending();

private:
    std::unique_ptr<py::error_already_set> error_;
};

// Marks a handle in use for one call, made with the GIL held: a second
// thread's call while the first has let go of the GIL is refused, since the
// library's handles are not shared between threads.
class use_guard {
public:
    explicit use_guard(bool &busy) : busy_(busy) {
        if (busy_) throw std::runtime_error("the file is in use by another thread");
        busy_ = true;
    }
    ~use_guard() { busy_ = false; }
    use_guard(const use_guard &) = delete;
    use_guard &operator=(const use_guard &) = delete;

private:
    bool &busy_;
};

}  // namespace pelk_python
