// A stream in memory for the codec's callbacks, shared by the programs
// built against the installed package.
#ifndef PELK_CONSUMER_MEMORY_STREAM_H
#define PELK_CONSUMER_MEMORY_STREAM_H

#include <tta/codec.h>

#include <cstdint>
#include <cstring>
#include <vector>

struct Memory {
    TTA_io_callback io;  // first, so that the callbacks reach the record
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
};

inline std::int32_t memory_write(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size) {
    auto *m = reinterpret_cast<Memory *>(io);
    if (m->bytes.size() < m->at + size) m->bytes.resize(m->at + size);
    std::memcpy(m->bytes.data() + m->at, buffer, size);
    m->at += size;
    return static_cast<std::int32_t>(size);
}

inline std::int32_t memory_read(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size) {
    auto *m = reinterpret_cast<Memory *>(io);
    std::size_t n = m->at < m->bytes.size() ? m->bytes.size() - m->at : 0;
    if (n > size) n = size;
    std::memcpy(buffer, m->bytes.data() + m->at, n);
    m->at += n;
    return static_cast<std::int32_t>(n);
}

inline std::int64_t memory_seek(TTA_io_callback *io, std::uint64_t position) {
    reinterpret_cast<Memory *>(io)->at = static_cast<std::size_t>(position);
    return 0;
}

#endif  // PELK_CONSUMER_MEMORY_STREAM_H
