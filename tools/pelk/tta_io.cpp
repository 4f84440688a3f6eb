/*
 * Serves a borrowed byte block to the codec through its callback record: the constructor installs
 * the functions, reset points at a block that must stay alive, and reads and seeks then share one
 * offset.
 */
#include "tta_io.h"

#include <algorithm>
#include <cstring>

namespace pelk {
namespace {

std::int32_t memory_read(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size) {
    auto *source = reinterpret_cast<MemorySource *>(io);
    // Without the comparison an offset past size would wrap to a huge count.
    const std::size_t left = source->offset < source->size ? source->size - source->offset : 0;
    const std::size_t n = std::min<std::size_t>(left, size);
    if (n) std::memcpy(buffer, source->data + source->offset, n);
    source->offset += n;
    return static_cast<std::int32_t>(n);
}

std::int64_t memory_seek(TTA_io_callback *io, std::uint64_t offset) {
    auto *source = reinterpret_cast<MemorySource *>(io);
    source->offset = offset < source->size ? static_cast<std::size_t>(offset) : source->size;
    return 0;
}

}  // namespace

MemorySource::MemorySource() : io{memory_read, nullptr, memory_seek}, data(nullptr), size(0), offset(0) {}

void MemorySource::reset(const std::uint8_t *bytes, std::size_t length) {
    data = bytes;
    size = length;
    offset = 0;
}

}  // namespace pelk
