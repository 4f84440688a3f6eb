// TTA_io_callback records over memory: a source that reads a byte block
// (frames, a stream image) and a sink that collects written bytes.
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

// Collects written bytes. A seek ends collection: what the encoder writes
// after seeking back (its rewritten seek table) is dropped, so a one-frame
// stream leaves exactly its header, reserved table and frame bytes.
struct MemorySink {
    TTA_io_callback io;
    std::vector<std::uint8_t> bytes;
    bool collecting;

    MemorySink();
    void reset();
};

}  // namespace pelk

#endif  // PELK_TTA_IO_H
