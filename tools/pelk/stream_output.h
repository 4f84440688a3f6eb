// A stream as the destination of an output: standard output, or a
// character device or named pipe named as the target (/dev/null). What is
// handed to it cannot be taken back; a writer that goes back to earlier
// bytes (need_rewrite) writes into an unnamed temporary file instead, which
// commit() copies out, so that a failure sends nothing at all.
#ifndef PELK_STREAM_OUTPUT_H
#define PELK_STREAM_OUTPUT_H

#include <string>

#include "os/status.h"
#include "output_destination.h"

namespace pelk {

class StreamOutput final : public OutputDestination {
public:
    // stream is standard output, or a descriptor opened for name that this
    // closes. Refuses a terminal, and standard output that is input itself.
    StreamOutput(int stream, const std::string &name, bool need_rewrite, const os::FileStatus *input);
    ~StreamOutput() override;

    void commit() override;
    void abort() override;
    // False while writing straight into the stream.
    bool can_rewrite() const override { return spooled_; }

private:
    const std::string &what() const override { return spooled_ ? spool_name_ : name_; }
    void close_stream();

    std::string spool_name_;  // for messages about the spool
    int stream_fd_;           // fd_ is the stream itself, or the spool
    bool spooled_;
};

}  // namespace pelk

#endif  // PELK_STREAM_OUTPUT_H
