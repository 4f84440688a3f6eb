// A tta_writer for Python: to a seekable file object (the package puts a
// path's new file in place when it is complete), fed numpy arrays of any of
// the four dtypes with the GIL released.
#pragma once

#include "handle_calls.h"
#include "sample_convert.h"

#include <pybind11/numpy.h>

#include <memory>
#include <string>
#include <vector>

namespace pelk_python {

class stream_writer {
public:
    // The stream starts where the object stands.
    static std::unique_ptr<stream_writer> open_file(py::object file, const std::string &name, unsigned channels,
                                                    unsigned bits, unsigned rate, uint64_t frames);
    ~stream_writer();

    void set_password(py::bytes password);
    void set_threads(unsigned threads);
    void set_verify(bool on);
    void set_md5(bool on);
    // The MD5 of the samples taken, after finish().
    py::bytes md5();
    // Samples as an array of frames x channels (C-contiguous).
    void write(py::array data);
    // Packed PCM of the stream's width, whole sample frames.
    void write_pcm(py::buffer pcm);
    void finish();
    uint64_t bytes() const;
    void close();

private:
    stream_writer(std::string name, unsigned channels, unsigned bits)
        : name_(std::move(name)), channels_(channels), bits_(bits) {}
    void check(tta_status status);
    tta_writer *handle();

    std::string name_;
    unsigned channels_, bits_;
    tta_writer *writer_ = nullptr;
    bool busy_ = false;  // a call has let go of the GIL
    std::unique_ptr<python_io> file_;
    std::vector<int32_t> scratch_;
};

// Samples (frames x channels, C-contiguous) as packed PCM of `bits` bits.
py::bytes pack_pcm(py::array data, unsigned channels, unsigned bits);

}  // namespace pelk_python
