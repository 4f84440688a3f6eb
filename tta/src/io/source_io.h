// Where the library's bytes come from, for the reader and the tag code
// alike: the caller's callbacks, a block of memory or a file. Positions
// count from the start of the stream (offset 0 of the source).
#ifndef TTA_SOURCE_IO_H
#define TTA_SOURCE_IO_H

#include <tta/tta.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace tta {

class byte_source {
public:
    virtual ~byte_source() = default;
    // Up to size bytes; the count, 0 at the end, negative on failure.
    virtual std::int64_t read_some(void *buffer, std::size_t size) = 0;
    virtual bool can_seek() const = 0;
    virtual bool seek(std::uint64_t offset) = 0;
    // Total bytes, or -1 when unknown.
    virtual std::int64_t size() = 0;

    // Reads until size bytes or the end: the count, or -1 on failure.
    std::int64_t read_full(void *buffer, std::size_t size);
    // Exactly n bytes at offset: TTA_OK, TTA_E_SEEK when the source cannot
    // go there, TTA_E_READ when it fails or ends first.
    tta_status read_at(std::uint64_t offset, void *buffer, std::size_t n);
};

// Reads ahead of what is asked, in large pieces.
std::unique_ptr<byte_source> callback_source(const tta_io &io, void *user);
// Asks the callbacks for exactly what is asked: for a look at a source
// that cannot go back and is read on by someone else afterwards.
std::unique_ptr<byte_source> exact_callback_source(const tta_io &io, void *user);
std::unique_ptr<byte_source> memory_source(const void *data, std::size_t size);
// Null when the file cannot be opened.
std::unique_ptr<byte_source> file_source(const char *path);

}  // namespace tta

#endif  // TTA_SOURCE_IO_H
