/*
 * Spools the rest of an input to a file, after any bytes already taken, and lends one lazily made
 * reader of it.
 */
#include "pipe_copy.h"

namespace pelk {

PipeCopy::PipeCopy(const std::string &name, ByteReader &in, const std::uint8_t *head, std::size_t head_bytes)
    : name_(name), file_(name) {
    if (head_bytes) file_.append(head, head_bytes);
    file_.append_rest(in);
}

InputStream &PipeCopy::stream() {
    if (!stream_) stream_ = std::make_unique<InputStream>(file_.descriptor(), name_);
    return *stream_;
}

}  // namespace pelk
