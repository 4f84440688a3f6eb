/*
 * Copies input of unknown length into an unnamed temporary file and counts the bytes. The
 * constructor opens the file or throws, append_rest() passes up to 1 MiB at a time to append(),
 * and the destructor closes the descriptor.
 */
#include "spool_file.h"

#include <cerrno>
#include <vector>

#include "os/files.h"
#include "report.h"

namespace pelk {

SpoolFile::SpoolFile(const std::string &what) : what_(what), folder_(os::temporary_folder()), fd_(-1), size_(0) {
    fd_ = os::open_unnamed_file(folder_);
    if (fd_ < 0)
        throw Failure("cannot create a temporary file in " + display_name(folder_) + " to hold a copy of " + what_ +
                      ": " + system_error_text(errno));
}

SpoolFile::~SpoolFile() {
    if (fd_ >= 0) os::close_file(fd_);
}

void SpoolFile::append(const void *data, std::size_t size) {
    const auto *p = static_cast<const char *>(data);
    while (size) {
        const std::int64_t n = os::write_some(fd_, p, size);
        // A write may take fewer bytes than asked, so p, size and size_ advance by what was taken.
        // A result of 0 sets no errno and is reported as a full disk.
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
