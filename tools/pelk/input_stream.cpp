#include "input_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "os/files.h"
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
    if (owned_) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw Failure("cannot open: " + system_error_text(errno));
    } else {
        fd_ = STDIN_FILENO;
        if (isatty(fd_) == 1) throw UsageError("will not read audio data from a terminal; redirect standard input");
    }
    if (fstat(fd_, &stat_) != 0) throw Failure("cannot examine: " + system_error_text(errno));
    if (S_ISDIR(stat_.st_mode)) {
        if (owned_) ::close(fd_);
        fd_ = -1;
        throw Failure("is a folder, not a file");
    }
    if (S_ISREG(stat_.st_mode)) {
        const off_t here = lseek(fd_, 0, SEEK_CUR);
        seekable_ = here == 0;  // standard input redirected from the start of a file
        size_ = static_cast<std::uint64_t>(stat_.st_size);
        os::read_ahead(fd_);
    } else if (S_ISFIFO(stat_.st_mode)) {
        os::widen_pipe(fd_);
    }
}

InputStream::InputStream(int descriptor, const std::string &name)
    : name_(name),
      fd_(::dup(descriptor)),
      owned_(true),
      seekable_(true),
      size_(0),
      position_(0),
      stat_(),
      buffer_(1u << 16),
      begin_(0),
      end_(0) {
    if (fd_ < 0 || fstat(fd_, &stat_) != 0 || lseek(fd_, 0, SEEK_SET) != 0)
        throw Failure("cannot read back " + name + ": " + system_error_text(errno));
    size_ = static_cast<std::uint64_t>(stat_.st_size);
    os::read_ahead(fd_);
}

InputStream::~InputStream() {
    if (owned_ && fd_ >= 0) ::close(fd_);
}

bool InputStream::fill() {
    begin_ = end_ = 0;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
        if (got > 0) {
            end_ = static_cast<std::size_t>(got);
            return true;
        }
        if (got == 0) return false;
        if (errno == EINTR) continue;
        throw Failure("cannot read: " + system_error_text(errno));
    }
}

std::size_t InputStream::read(void *buffer, std::size_t size) {
    auto *out = static_cast<std::uint8_t *>(buffer);
    std::size_t done = 0;
    while (done < size) {
        if (begin_ == end_) {
            // Large reads bypass the buffer.
            if (size - done >= buffer_.size()) {
                const ssize_t got = ::read(fd_, out + done, size - done);
                if (got > 0) {
                    done += static_cast<std::size_t>(got);
                    position_ += static_cast<std::uint64_t>(got);
                    continue;
                }
                if (got == 0) break;
                if (errno == EINTR) continue;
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

std::size_t InputStream::read_some(void *buffer, std::size_t size) {
    if (begin_ == end_ && size >= buffer_.size()) {
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, size);
            if (got >= 0) {
                position_ += static_cast<std::uint64_t>(got);
                return static_cast<std::size_t>(got);
            }
            if (errno != EINTR) throw Failure("cannot read: " + system_error_text(errno));
        }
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
        if (lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) return false;
        begin_ = end_ = 0;
        position_ = position;
        return true;
    }
    if (position < position_) return false;
    std::uint8_t scratch[4096];
    while (position_ < position) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof scratch, position - position_));
        if (read(scratch, want) != want) return false;
    }
    return true;
}

}  // namespace pelk
