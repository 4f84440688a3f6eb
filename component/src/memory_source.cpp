/*
 * Lets the TTA decoder read a caller's bytes through its I/O callbacks. init_memory_source must
 * fill the record first; memory_read and memory_seek then share its offset. The bytes are not
 * copied, so they must stay valid while the record is in use.
 */
#include "memory_source.h"

#include <cstring>
#include <type_traits>

namespace pelk {

static_assert(std::is_standard_layout<memory_source>::value,
              "the callbacks reach the record through its first member");

std::int32_t memory_read(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t requested) {
    auto *source = reinterpret_cast<memory_source *>(io);
    // A seek may put the offset past the end. The unsigned difference would wrap there, so such a
    // read counts as 0 bytes left.
    const std::uint32_t remaining =
        source->offset < source->size ? source->size - source->offset : 0;
    std::uint32_t count = requested < remaining ? requested : remaining;
    if (count > 0x7FFFFFFFu) count = 0x7FFFFFFFu;  // the result is signed
    if (count == 0) return 0;
    std::memcpy(buffer, source->data + source->offset, count);
    source->offset += count;
    return static_cast<std::int32_t>(count);
}

std::int64_t memory_seek(TTA_io_callback *io, std::uint64_t new_offset) {
    auto *source = reinterpret_cast<memory_source *>(io);
    source->offset = static_cast<std::uint32_t>(new_offset);
    return 0;
}

void init_memory_source(memory_source &source, const std::uint8_t *data, std::uint32_t size) {
    source.io_callback.read_bytes = memory_read;
    source.io_callback.write_bytes = nullptr;
    source.io_callback.seek_to = memory_seek;
    source.data = data;
    source.size = size;
    source.offset = 0;
}

}  // namespace pelk
