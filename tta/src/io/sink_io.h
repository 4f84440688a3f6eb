// Where a writer's bytes go: the caller's callbacks, or a file. Positions
// are absolute in the sink.
#ifndef TTA_SINK_IO_H
#define TTA_SINK_IO_H

#include <tta/tta.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tta {

class byte_sink {
public:
    virtual ~byte_sink() = default;
    // All size bytes; false on failure.
    virtual bool write(const void *data, std::size_t size) = 0;
    virtual bool seek(std::uint64_t offset) = 0;
    // Whether bytes written can be read back (a stream of unknown length
    // moves its frames once the seek table's size is known).
    virtual bool can_read() const { return false; }
    // Up to size bytes from the position: the count, 0 at the end, negative
    // on failure.
    virtual std::int64_t read(void *, std::size_t) { return -1; }
    // The stream is complete: a file sink puts it in place. False on failure.
    virtual bool commit() { return true; }
};

std::unique_ptr<byte_sink> callback_sink(const tta_io &io, void *user);

// A new file at path, written beside it under a temporary name and renamed
// over path by commit(), so that an existing file is replaced only by a
// finished stream and a failed or cancelled one leaves nothing behind. The
// new file gets the old one's permission bits when it replaces one. Null
// when the temporary file cannot be created.
std::unique_ptr<byte_sink> file_sink(const char *path);

}  // namespace tta

#endif  // TTA_SINK_IO_H
