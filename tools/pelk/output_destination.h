// Where an OutputFile's bytes go: one kind of destination per class (a
// file placed by rename, placed_file.h; a stream, stream_output.h). The
// OutputFile buffers; a destination takes the bytes as they come, onto its
// descriptor.
#ifndef PELK_OUTPUT_DESTINATION_H
#define PELK_OUTPUT_DESTINATION_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelk {

class OutputDestination {
public:
    virtual ~OutputDestination() = default;
    OutputDestination(const OutputDestination &) = delete;
    OutputDestination &operator=(const OutputDestination &) = delete;

    // Room for the size the output is expected to reach, where that helps.
    virtual void expect_size(std::uint64_t) {}
    // Bytes after those already given. Throws Failure, as the others do.
    virtual void append(const void *data, std::size_t size);
    void write_at(std::uint64_t offset, const void *data, std::size_t size);
    // Up to size bytes, fewer only past the end.
    std::size_t read_at(std::uint64_t offset, void *data, std::size_t size);
    virtual void commit() = 0;
    // Drops what was written; called in place of commit() or after one that
    // failed.
    virtual void abort() = 0;
    int descriptor() const { return fd_; }
    virtual bool can_rewrite() const { return true; }

protected:
    explicit OutputDestination(const std::string &name) : name_(name), fd_(-1) {}
    // What messages about the data written call it.
    virtual const std::string &what() const { return name_; }
    static void write_whole(int fd, const void *data, std::size_t size, const std::string &what);

    std::string name_;
    int fd_;
};

}  // namespace pelk

#endif  // PELK_OUTPUT_DESTINATION_H
