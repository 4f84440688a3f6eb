// A TTA_io_callback record over memory: a source that reads a byte block
// (frames, a stream image).
#ifndef PELK_TTA_IO_H
#define PELK_TTA_IO_H

#include <tta/codec.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelk {

// Reads from a byte block; a seek moves within it (past its end nothing is
// left to read, which the codec reports as a read failure).
struct MemorySource {
    TTA_io_callback io;  // first member: the callbacks reach the record through it
    const std::uint8_t *data;
    std::size_t size;
    std::size_t offset;

    MemorySource();
    void reset(const std::uint8_t *bytes, std::size_t length);
};

}  // namespace pelk

#endif  // PELK_TTA_IO_H
