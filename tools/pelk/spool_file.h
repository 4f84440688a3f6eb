// A copy of a pipe in an unnamed temporary file (in $TMPDIR, else /tmp), for
// readers that must seek or know the input's length before its first sample.
// Unnamed, it leaves nothing behind however the program ends.
#ifndef PELK_SPOOL_FILE_H
#define PELK_SPOOL_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "byte_reader.h"

namespace pelk {

class SpoolFile {
public:
    // what: the input's name, for messages. Throws Failure.
    explicit SpoolFile(const std::string &what);
    ~SpoolFile();
    SpoolFile(const SpoolFile &) = delete;
    SpoolFile &operator=(const SpoolFile &) = delete;

    void append(const void *data, std::size_t size);
    // Copies what is left of in, to its end.
    void append_rest(ByteReader &in);
    int descriptor() const { return fd_; }
    std::uint64_t size() const { return size_; }

private:
    std::string what_;
    std::string folder_;
    int fd_;
    std::uint64_t size_;
};

}  // namespace pelk

#endif  // PELK_SPOOL_FILE_H
