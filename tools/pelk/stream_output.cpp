/*
 * Sends an output to standard output or to an opened device or pipe. Without need_rewrite fd_ is
 * the stream itself; with it fd_ is a temporary file that commit() copies to the stream. Both
 * commit() and abort() leave the descriptors at -1, so the destructor's abort() does nothing after
 * a finished commit.
 */
#include "stream_output.h"

#include <cerrno>
#include <vector>

#include "os/files.h"
#include "paths.h"
#include "report.h"

namespace pelk {

StreamOutput::StreamOutput(int stream, const std::string &name, bool need_rewrite, const os::FileStatus *input)
    : OutputDestination(name), stream_fd_(stream), spooled_(false) {
    if (os::is_terminal(stream_fd_)) {
        if (stream_fd_ == os::standard_output)
            throw UsageError("will not write audio data to a terminal; redirect standard output or name a file");
        // The destructor does not run when a constructor throws, so the stream must be closed
        // here.
        close_stream();
        throw UsageError("will not write audio data to a terminal (" + name_ + "); name a file");
    }
    os::FileStatus out;
    // Only a regular file is refused: input and output may well be the same device, such as
    // /dev/null.
    if (input && os::status_of(stream_fd_, out) && out.regular() && os::same_file(out, *input)) {
        close_stream();
        throw Failure("standard output is the input file itself");
    }
    if (!need_rewrite) {
        fd_ = stream_fd_;
        return;
    }
    const std::string folder = os::temporary_folder();
    spool_name_ = "the temporary file in " + display_name(folder) + " that " + name_ + " is built in";
    fd_ = os::open_unnamed_file(folder);
    if (fd_ < 0) {
        // Closing the stream may change errno, so the value is kept for the message.
        const int error = errno;
        close_stream();
        throw Failure("cannot create a temporary file in " + display_name(folder) + ": " + system_error_text(error));
    }
    spooled_ = true;
}

StreamOutput::~StreamOutput() { abort(); }

// A device or named pipe opened for the output is closed; standard output
// stays open.
void StreamOutput::close_stream() {
    if (stream_fd_ >= 0 && stream_fd_ != os::standard_output) os::close_file(stream_fd_);
    stream_fd_ = -1;
}

void StreamOutput::commit() {
    if (spooled_) {
        if (!os::seek_to(fd_, 0)) throw Failure("cannot read back " + spool_name_ + ": " + system_error_text(errno));
        std::vector<std::uint8_t> chunk(1u << 18);
        for (;;) {
            const std::int64_t n = os::read_some(fd_, chunk.data(), chunk.size());
            if (n < 0) throw Failure("cannot read back " + spool_name_ + ": " + system_error_text(errno));
            if (n == 0) break;
            write_whole(stream_fd_, chunk.data(), static_cast<std::size_t>(n), name_);
        }
        os::close_file(fd_);
    }
    // Both members are cleared before the close, so that the destructor does not close the same
    // descriptor again if this throws.
    fd_ = -1;
    const int stream = stream_fd_;
    stream_fd_ = -1;
    if (stream != os::standard_output && !os::close_file(stream))
        throw Failure("cannot write " + name_ + ": " + system_error_text(errno));
}

// Data already handed to the stream cannot be taken back.
void StreamOutput::abort() {
    // Without a spool fd_ equals stream_fd_, which close_stream() deals with; closing it here as
    // well would close it twice.
    if (spooled_ && fd_ >= 0) os::close_file(fd_);
    fd_ = -1;
    close_stream();
}

}  // namespace pelk
