#include "spool_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "report.h"

namespace pelk {

std::string temporary_folder() {
    const char *tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? tmpdir : "/tmp";
}

int open_unnamed_file(const std::string &folder) {
    int fd = -1;
#ifdef O_TMPFILE
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string pattern = folder + "/pelk-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    fd = mkostemp(name.data(), O_CLOEXEC);
    const int error = errno;
    if (fd >= 0) ::unlink(name.data());
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return fd;
}

SpoolFile::SpoolFile(const std::string &what) : what_(what), folder_(temporary_folder()), fd_(-1), size_(0) {
    fd_ = open_unnamed_file(folder_);
    if (fd_ < 0)
        throw Failure("cannot create a temporary file in " + display_name(folder_) + " to hold a copy of " + what_ +
                      ": " + system_error_text(errno));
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
