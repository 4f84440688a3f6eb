// A file descriptor as a source for the library's reader: reads at a kept
// position with pread, so that the descriptor's own offset is left alone.
// The file must not change while it is read.
#ifndef PELK_DESCRIPTOR_IO_H
#define PELK_DESCRIPTOR_IO_H

#include <tta/tta.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pelk {

// Reads ahead a block at a time: the reader asks for a frame at a time,
// which for streams of tiny frames would be a system call a frame.
struct DescriptorReader {
    DescriptorReader(int descriptor, std::uint64_t bytes) : fd(descriptor), size(bytes) {}
    int fd;
    std::uint64_t size;
    std::uint64_t at = 0;
    std::vector<std::uint8_t> block = std::vector<std::uint8_t>(std::size_t{1} << 18);
    std::uint64_t block_at = 0;  // file offset of block[0]
    std::size_t block_bytes = 0;

    static std::int64_t read(void *user, void *buffer, std::size_t n) {
        auto *r = static_cast<DescriptorReader *>(user);
        if (r->at < r->block_at || r->at >= r->block_at + r->block_bytes) {
            if (n >= r->block.size()) {
                const ssize_t got = ::pread(r->fd, buffer, n, static_cast<off_t>(r->at));
                if (got > 0) r->at += static_cast<std::uint64_t>(got);
                return got;
            }
            const ssize_t got = ::pread(r->fd, r->block.data(), r->block.size(), static_cast<off_t>(r->at));
            if (got <= 0) return got;
            r->block_at = r->at;
            r->block_bytes = static_cast<std::size_t>(got);
        }
        const auto offset = static_cast<std::size_t>(r->at - r->block_at);
        const std::size_t take = std::min(n, r->block_bytes - offset);
        std::memcpy(buffer, r->block.data() + offset, take);
        r->at += take;
        return static_cast<std::int64_t>(take);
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
