// A file descriptor as a source for the library's reader: reads at a kept
// position, so that the descriptor's own offset is left alone.
// The file must not change while it is read.
#ifndef PELK_DESCRIPTOR_IO_H
#define PELK_DESCRIPTOR_IO_H

#include <tta/tta.h>

#include <cstddef>
#include <cstdint>

#include "os/files.h"

namespace pelk {

// The library reads ahead in large pieces itself, so each read here is a
// single positioned read.
struct DescriptorReader {
    DescriptorReader(int descriptor, std::uint64_t bytes) : fd(descriptor), size(bytes) {}
    int fd;
    std::uint64_t size;
    std::uint64_t at = 0;

    static std::int64_t read(void *user, void *buffer, std::size_t n) {
        auto *r = static_cast<DescriptorReader *>(user);
        const std::int64_t got = os::read_at(r->fd, buffer, n, r->at);
        if (got > 0) r->at += static_cast<std::uint64_t>(got);
        return got;
    }
    static int seek(void *user, std::uint64_t offset) {
        static_cast<DescriptorReader *>(user)->at = offset;
        return 0;
    }
    static std::int64_t size_of(void *user) { return static_cast<std::int64_t>(static_cast<DescriptorReader *>(user)->size); }
    tta_io io() const { return tta_io{read, nullptr, seek, size_of}; }
};

}  // namespace pelk

#endif  // PELK_DESCRIPTOR_IO_H
