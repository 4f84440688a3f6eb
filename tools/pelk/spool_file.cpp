#include "spool_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "report.h"

namespace pelk {

SpoolFile::SpoolFile(const std::string &what) : what_(what), fd_(-1), size_(0) {
    const char *tmpdir = std::getenv("TMPDIR");
    folder_ = tmpdir && *tmpdir ? tmpdir : "/tmp";
#ifdef O_TMPFILE
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd_ < 0) {
        // No O_TMPFILE here (or not on this file system): named for a moment.
        std::string pattern = folder_ + "/pelk-spool-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd_ = mkstemp(name.data());
        if (fd_ < 0)
            throw Failure("cannot create a temporary file in " + folder_ + " to hold a copy of " + what_ + ": " +
                          system_error_text(errno));
        ::unlink(name.data());
    }
}

SpoolFile::~SpoolFile() {
    if (fd_ >= 0) ::close(fd_);
}

void SpoolFile::append(const void *data, std::size_t size) {
    const auto *p = static_cast<const char *>(data);
    while (size) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw Failure("cannot copy " + what_ + " to a temporary file in " + folder_ + ": " +
                          system_error_text(n < 0 ? errno : ENOSPC));
        p += n;
        size -= static_cast<std::size_t>(n);
        size_ += static_cast<std::uint64_t>(n);
    }
}

void SpoolFile::append_rest(ByteReader &in) {
    std::vector<char> buffer(1u << 20);
    for (;;) {
        const std::size_t got = in.read(buffer.data(), buffer.size());
        if (got == 0) return;
        append(buffer.data(), got);
    }
}

}  // namespace pelk
