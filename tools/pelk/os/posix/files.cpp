#include "os/files.h"

#include <sys/types.h>
#include <unistd.h>

namespace pelk::os {

std::int64_t read_at(int fd, void *buffer, std::size_t n, std::uint64_t offset) {
    return ::pread(fd, buffer, n, static_cast<off_t>(offset));
}

}  // namespace pelk::os
