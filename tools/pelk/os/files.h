// Files by descriptor: reads at a position that leave the descriptor's own
// offset alone.
#ifndef PELK_OS_FILES_H
#define PELK_OS_FILES_H

#include <cstddef>
#include <cstdint>

namespace pelk::os {

// Reads up to n bytes at offset; the count, 0 at the end, -1 on an error
// (errno tells).
std::int64_t read_at(int fd, void *buffer, std::size_t n, std::uint64_t offset);

}  // namespace pelk::os

#endif  // PELK_OS_FILES_H
