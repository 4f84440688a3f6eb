// An input that is read once (a pipe, standard input) copied whole to an
// unnamed temporary file (spool_file.h), for the readers that seek or must
// know its length before its first sample.
#ifndef PELK_PIPE_COPY_H
#define PELK_PIPE_COPY_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "input_stream.h"
#include "spool_file.h"

namespace pelk {

class PipeCopy {
public:
    // Copies head (the bytes already taken from the input), then the rest
    // of in to its end; name: the input's, for messages. Throws Failure.
    PipeCopy(const std::string &name, ByteReader &in, const std::uint8_t *head = nullptr, std::size_t head_bytes = 0);
    int descriptor() const { return file_.descriptor(); }
    // The copy, read from its start (opened on first use).
    InputStream &stream();

private:
    std::string name_;
    SpoolFile file_;
    std::unique_ptr<InputStream> stream_;
};

}  // namespace pelk

#endif  // PELK_PIPE_COPY_H
