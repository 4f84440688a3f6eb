// A TTA_io_callback reading from a caller's bytes in memory.
#ifndef PELK_MEMORY_SOURCE_H
#define PELK_MEMORY_SOURCE_H

#include <cstdint>

#include "tta/codec.h"

namespace pelk {

// io_callback stands first, so the callbacks reach the whole record through
// the TTA_io_callback pointer they receive.
struct memory_source {
    TTA_io_callback io_callback;
    const std::uint8_t *data;
    std::uint32_t size;
    std::uint32_t offset;
};

// Copies up to `requested` bytes from the current offset; 0 at the end.
std::int32_t memory_read(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t requested);
// Moves the offset (its low 32 bits); never fails.
std::int64_t memory_seek(TTA_io_callback *io, std::uint64_t new_offset);

void init_memory_source(memory_source &source, const std::uint8_t *data, std::uint32_t size);

}  // namespace pelk

#endif  // PELK_MEMORY_SOURCE_H
