// Random access to a stream's bytes for the tag code.
#if !defined(_WIN32) && !defined(_FILE_OFFSET_BITS)
#define _FILE_OFFSET_BITS 64  // files past 2 GiB on 32-bit systems
#endif
#include "tags/byte_source.h"

#include <sys/types.h>

#include <cstring>

namespace tta::tags {

namespace {

// Gives the tag code exact reads at 64-bit offsets from memory, callbacks or a file. Each source
// learns its size when it is built, and its read_at either fills the whole buffer or fails;
// byte_source::read builds on that to return a buffer of its own. The file and callback sources
// seek before each read, so no position has to survive between calls.
int seek_file(std::FILE *f, std::uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(f, static_cast<__int64>(offset), SEEK_SET);
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET);
#endif
}

// Leaves the position at the end of the file, which is harmless because file_source::read_at seeks
// first.
std::int64_t file_end(std::FILE *f) {
#ifdef _WIN32
    if (_fseeki64(f, 0, SEEK_END) != 0) return -1;
    return _ftelli64(f);
#else
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    return ftello(f);
#endif
}

}  // namespace

bytes byte_source::read(std::uint64_t offset, std::size_t n) {
    // In pieces, so that memory follows the bytes the source really
    // delivers, whatever size it claims.
    constexpr std::size_t piece = 1u << 20;
    bytes out;
    while (out.size() < n) {
        // For 2.5 MiB the pieces are 1, 1 and 0.5 MiB; a failing read_at ends the loop before more
        // memory is taken.
        const std::size_t k = n - out.size() < piece ? n - out.size() : piece;
        const std::size_t at = out.size();
        out.resize(at + k);
        read_at(offset + at, out.data() + at, k);
    }
    return out;
}

void memory_source::read_at(std::uint64_t offset, void *buffer, std::size_t n) {
    // The offset is tested first so that size_ - offset cannot wrap. With size 10 and offset 8, n
    // may be at most 2.
    if (offset > size_ || n > size_ - offset) fail(TTA_E_READ);
    if (n) std::memcpy(buffer, data_ + static_cast<std::size_t>(offset), n);
}

// Only the pointer to the callbacks is kept, so the tta_io must outlive this object.
io_source::io_source(const tta_io *io, void *user) : io_(io), user_(user), size_(0) {
    if (!io || !io->read) fail(TTA_E_INVALID_ARGUMENT);
    if (!io->seek || !io->size) fail(TTA_E_SEEK);
    const std::int64_t size = io->size(user);
    if (size < 0) fail(TTA_E_SEEK);
    size_ = static_cast<std::uint64_t>(size);
}

void io_source::read_at(std::uint64_t offset, void *buffer, std::size_t n) {
    if (io_->seek(user_, offset) != 0) fail(TTA_E_SEEK);
    auto *p = static_cast<std::uint8_t *>(buffer);
    while (n) {
        const std::int64_t got = io_->read(user_, p, n);
        // Short reads are fine and the loop goes on, but 0 means the stream ended early, and a
        // count above n would make n wrap.
        if (got <= 0 || static_cast<std::uint64_t>(got) > n) fail(TTA_E_READ);
        p += got;
        n -= static_cast<std::size_t>(got);
    }
}

file_source::file_source(const char *path) : file_(nullptr), size_(0) {
    if (!path) fail(TTA_E_INVALID_ARGUMENT);
    file_ = std::fopen(path, "rb");
    if (!file_) fail(TTA_E_OPEN);
    const std::int64_t end = file_end(file_);
    if (end < 0) {
        // The destructor does not run when a constructor fails, so the file is closed here.
        std::fclose(file_);
        fail(TTA_E_SEEK);
    }
    size_ = static_cast<std::uint64_t>(end);
}

file_source::~file_source() { std::fclose(file_); }

void file_source::read_at(std::uint64_t offset, void *buffer, std::size_t n) {
    if (seek_file(file_, offset) != 0) fail(TTA_E_SEEK);
    if (std::fread(buffer, 1, n, file_) != n) fail(TTA_E_READ);
}

}  // namespace tta::tags
