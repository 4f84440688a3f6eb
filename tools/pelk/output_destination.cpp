/*
 * Moves whole blocks between memory and a destination's descriptor, looping because one call may
 * transfer only part of what it is asked. Writes finish or throw Failure, while reads may come
 * back short at the end of the file.
 */
#include "output_destination.h"

#include <cerrno>

#include "os/files.h"
#include "report.h"

namespace pelk {

void OutputDestination::write_whole(int fd, const void *data, std::size_t size, const std::string &what) {
    const auto *p = static_cast<const std::uint8_t *>(data);
    while (size) {
        const std::int64_t n = os::write_some(fd, p, size);
        if (n <= 0) {
            // Taken before the message is built, since allocating its strings could change the
            // error state.
            const std::string why = os::write_failure_text();
            throw Failure("cannot write " + what + ": " + why);
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

void OutputDestination::append(const void *data, std::size_t size) { write_whole(fd_, data, size, what()); }

void OutputDestination::write_at(std::uint64_t offset, const void *data, std::size_t size) {
    const auto *p = static_cast<const std::uint8_t *>(data);
    while (size) {
        const std::int64_t n = os::write_at(fd_, p, size, offset);
        if (n <= 0) {
            const std::string why = os::write_failure_text();
            throw Failure("cannot write " + what() + ": " + why);
        }
        // After a short write all three move together: of 100 bytes at offset 40, 60 written leave
        // 40 for offset 100.
        p += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
}

std::size_t OutputDestination::read_at(std::uint64_t offset, void *data, std::size_t size) {
    auto *p = static_cast<std::uint8_t *>(data);
    std::size_t got = 0;
    while (got < size) {
        const std::int64_t n = os::read_at(fd_, p + got, size - got, offset + got);
        // An interrupted read delivered nothing, so the same range is asked for again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Failure("cannot read back " + what() + ": " + system_error_text(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace pelk
