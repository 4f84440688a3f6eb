/*
 * Reads files, pipes and standard input through one 64 KiB buffer. The bytes from begin_ to end_
 * have been taken from the descriptor but not yet handed out, so the descriptor stands that far
 * ahead of position_, which counts from the caller's side. read, read_some and seek all move these
 * three and must keep them in step. A failed read throws Failure, while the end of the input shows
 * as a short count.
 */
#include "input_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "os/files.h"
#include "os/status.h"
#include "report.h"

namespace pelk {
InputStream::InputStream(const std::string &path)
    : name_(display_name(path)),
      fd_(-1),
      owned_(path != "-"),
      seekable_(false),
      size_(0),
      position_(0),
      stat_(),
      buffer_(1u << 16),
      begin_(0),
      end_(0) {
    // owned_ is false for standard input, so the destructor leaves it open.
    if (owned_) {
        fd_ = os::open_for_reading(path);
        if (fd_ < 0) throw Failure("cannot open: " + system_error_text(errno));
    } else {
        fd_ = os::standard_input;
        if (os::is_terminal(fd_)) throw UsageError("will not read audio data from a terminal; redirect standard input");
    }
    if (!os::status_of(fd_, stat_)) throw Failure("cannot examine: " + system_error_text(errno));
    if (stat_.kind == os::Kind::folder) {
        // A constructor that throws gets no destructor call, so the descriptor is closed by hand.
        if (owned_) os::close_file(fd_);
        fd_ = -1;
        throw Failure("is a folder, not a file");
    }
    if (stat_.regular()) {
        const std::int64_t here = os::position_of(fd_);
        // seek uses offsets from the start of the file, while position_ starts at 0 here. If
        // standard input were already at byte 100, the two would differ by 100, so such input is
        // only read forwards.
        seekable_ = here == 0;  // standard input redirected from the start of a file
        size_ = stat_.size;
        os::read_ahead(fd_);
    } else if (stat_.kind == os::Kind::pipe) {
        os::widen_pipe(fd_);
    }
}

InputStream::InputStream(int descriptor, const std::string &name)
    : name_(name),
      fd_(os::duplicate(descriptor)),
      owned_(true),
      seekable_(true),
      size_(0),
      position_(0),
      stat_(),
      buffer_(1u << 16),
      begin_(0),
      end_(0) {
    // The seek to 0 makes the descriptor agree with position_.
    if (fd_ < 0 || !os::status_of(fd_, stat_) || !os::seek_to(fd_, 0))
        throw Failure("cannot read back " + name + ": " + system_error_text(errno));
    size_ = stat_.size;
    os::read_ahead(fd_);
}

InputStream::~InputStream() {
    if (owned_ && fd_ >= 0) os::close_file(fd_);
}

bool InputStream::fill() {
    // Drops whatever the buffer holds, so callers must have emptied it first.
    begin_ = end_ = 0;
    for (;;) {
        const std::int64_t got = os::read_some(fd_, buffer_.data(), buffer_.size());
        if (got > 0) {
            end_ = static_cast<std::size_t>(got);
            return true;
        }
        if (got == 0) return false;
        throw Failure("cannot read: " + system_error_text(errno));
    }
}

std::size_t InputStream::read(void *buffer, std::size_t size) {
    auto *out = static_cast<std::uint8_t *>(buffer);
    std::size_t done = 0;
    // A pipe may deliver less than asked for, so this goes on until size is reached; a smaller
    // result means the input has ended.
    while (done < size) {
        if (begin_ == end_) {
            // Large reads bypass the buffer.
            if (size - done >= buffer_.size()) {
                const std::int64_t got = os::read_some(fd_, out + done, size - done);
                if (got > 0) {
                    done += static_cast<std::size_t>(got);
                    position_ += static_cast<std::uint64_t>(got);
                    continue;
                }
                if (got == 0) break;
                throw Failure("cannot read: " + system_error_text(errno));
            }
            if (!fill()) break;
        }
        const std::size_t n = std::min(size - done, end_ - begin_);
        std::memcpy(out + done, buffer_.data() + begin_, n);
        begin_ += n;
        done += n;
        position_ += n;
    }
    return done;
}

// Makes at most one system read and returns what it gave, where read waits for the full size. For
// a nonzero size, 0 means the end.
std::size_t InputStream::read_some(void *buffer, std::size_t size) {
    if (begin_ == end_ && size >= buffer_.size()) {
        const std::int64_t got = os::read_some(fd_, buffer, size);
        if (got < 0) throw Failure("cannot read: " + system_error_text(errno));
        position_ += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }
    if (begin_ == end_ && !fill()) return 0;
    const std::size_t n = std::min(size, end_ - begin_);
    std::memcpy(buffer, buffer_.data() + begin_, n);
    begin_ += n;
    position_ += n;
    return n;
}

bool InputStream::seek(std::uint64_t position) {
    if (position == position_) return true;
    // Forward within what is already read: no seek, no fresh read.
    if (position > position_ && position - position_ <= end_ - begin_) {
        begin_ += static_cast<std::size_t>(position - position_);
        position_ = position;
        return true;
    }
    if (seekable_) {
        if (!os::seek_to(fd_, position)) return false;
        // The buffered bytes belong to the old place and would otherwise be served next. They are
        // dropped only once the seek has succeeded, so a failed one changes nothing.
        begin_ = end_ = 0;
        position_ = position;
        return true;
    }
    // Without seeking, going back is impossible and going forward means reading and discarding:
    // from 1,000 to 10,000 in steps of 4,096, 4,096 and 808. If the input ends on the way, the
    // result is false and position_ stays at that end.
    if (position < position_) return false;
    std::uint8_t scratch[4096];
    while (position_ < position) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof scratch, position - position_));
        if (read(scratch, want) != want) return false;
    }
    return true;
}

}  // namespace pelk
