/*
 * Takes a line one byte at a time, so nothing after the newline is consumed from the descriptor.
 */
#include "os/console.h"

#include <cstdint>

#include "os/files.h"

namespace pelk::os {

std::string read_plain_line(int fd) {
    std::string line;
    char c;
    for (;;) {
        const std::int64_t n = read_some(fd, &c, 1);
        if (n <= 0 || c == '\n') break;
        if (c != '\r') line.push_back(c);
    }
    return line;
}

}  // namespace pelk::os
