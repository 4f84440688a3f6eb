// Sequential byte input from a file or standard input, with seeking where
// the input allows it (forward skipping on pipes). Fixed-size buffer.
#ifndef PELK_INPUT_STREAM_H
#define PELK_INPUT_STREAM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "os/status.h"

namespace pelk {

class InputStream : public ByteReader {
public:
    // Opens path ("-": standard input); throws Failure with a clear message.
    explicit InputStream(const std::string &path);
    // Reads a file already open (from its start) under the given name.
    InputStream(int descriptor, const std::string &name);
    ~InputStream() override;
    InputStream(const InputStream &) = delete;
    InputStream &operator=(const InputStream &) = delete;

    // Reads up to size bytes; fewer only at the end of the input.
    std::size_t read(void *buffer, std::size_t size) override;
    // Up to size bytes, what is at hand without waiting for more once some
    // have come; 0 only at the end of the input.
    std::size_t read_some(void *buffer, std::size_t size);
    // Moves to an absolute position; false when the input cannot get there
    // (a pipe cannot go back; the end of a pipe comes before the position).
    bool seek(std::uint64_t position) override;
    std::uint64_t position() const override { return position_; }
    // Bytes left in a file read from its start; unknown for a pipe.
    std::uint64_t remaining() const override {
        return !seekable_ ? unknown : position_ < size_ ? size_ - position_ : 0;
    }
    int descriptor() const { return fd_; }
    bool seekable() const { return seekable_; }
    // Size of a regular file, 0 when unknown.
    std::uint64_t size() const { return size_; }
    const os::FileStatus &identity() const { return stat_; }
    const std::string &name() const { return name_; }

private:
    bool fill();

    std::string name_;
    int fd_;
    bool owned_;
    bool seekable_;
    std::uint64_t size_;
    std::uint64_t position_;
    os::FileStatus stat_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_;
    std::size_t end_;
};

}  // namespace pelk

#endif  // PELK_INPUT_STREAM_H
