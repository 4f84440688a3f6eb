// A tta_reader for Python: opened on a path, bytes or a file object, read
// into numpy arrays of any of the four dtypes with the GIL released.
#pragma once

#include "handle_calls.h"
#include "sample_convert.h"

#include <pybind11/numpy.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pelk_python {

class stream_reader {
public:
    static std::unique_ptr<stream_reader> open_path(const std::string &path, const std::string &name);
    static std::unique_ptr<stream_reader> open_memory(py::buffer data, const std::string &name);
    static std::unique_ptr<stream_reader> open_file(py::object file, bool seekable, const std::string &name);
    ~stream_reader();

    py::dict info() const;
    void set_password(py::bytes password);
    void set_threads(unsigned threads);
    void set_strict(bool on);
    // The MD5 of what the reads deliver, computed beside them; md5_check
    // compares it with a stored digest (32 hex digits): the library's
    // verdict, TTA_OK, TTA_E_MD5 or TTA_E_STATE when the reads did not
    // cover the whole stream.
    void set_md5(bool on);
    int md5_check(const std::string &stored);
    // Up to `frames` sample frames into out (C-contiguous, frames x channels
    // elements of a supported dtype); how many came, fewer only at the end.
    std::size_t read(py::array out, std::size_t frames);
    void seek(uint64_t frame);
    uint64_t tell() const;
    // Every damaged frame met so far: (frame, first_sample, sample_count, kind).
    py::list damage() const;
    uint64_t missing_samples() const;
    void close();

private:
    explicit stream_reader(std::string name) : name_(std::move(name)) {}
    void finish_open(tta_status status);
    void check(tta_status status);
    tta_reader *handle();
    static void on_damage(void *user, const tta_damage *damage);

    std::string name_;
    tta_reader *reader_ = nullptr;
    bool busy_ = false;                      // a call has let go of the GIL
    tta_stream_info info_{};
    std::unique_ptr<py::buffer_info> memory_; // the bytes' view, for a memory source
    std::unique_ptr<python_io> file_;        // for a file object
    std::vector<int32_t> scratch_;
    mutable std::mutex damage_lock_;         // the callback may come from a worker
    std::vector<tta_damage> damage_;
};

}  // namespace pelk_python
