// In-memory sources and sinks for the codec's I/O callbacks.
#ifndef PELK_BENCH_MEMORY_IO_H
#define PELK_BENCH_MEMORY_IO_H

#include <tta/codec.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace pelk_bench {

// Lets the codec write to and read from memory through its callback structure. The codec is handed
// the address of io, and the callbacks cast that pointer back to the enclosing struct, so io must
// remain the first member of both types. Reads, writes and seeks share the position at, which
// seeking sets without a bounds check.
struct memory_sink {
    TTA_io_callback io{&memory_sink::write_nothing, &memory_sink::write, &memory_sink::seek};
    std::vector<std::uint8_t> data;
    std::size_t at = 0;

    static std::int32_t write_nothing(TTA_io_callback *, std::uint8_t *, std::uint32_t) { return 0; }
    static std::int32_t write(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size) {
        auto *self = reinterpret_cast<memory_sink *>(io);
        // Grows only when a write passes the end, so seeking back to 0 and writing 22 bytes over
        // 100 keeps the size at 100.
        if (self->data.size() < self->at + size) self->data.resize(self->at + size);
        std::memcpy(self->data.data() + self->at, buffer, size);
        self->at += size;
        return static_cast<std::int32_t>(size);
    }
    static std::int64_t seek(TTA_io_callback *io, std::uint64_t offset) {
        auto *self = reinterpret_cast<memory_sink *>(io);
        self->at = static_cast<std::size_t>(offset);
        return static_cast<std::int64_t>(offset);
    }
};

struct memory_source {
    TTA_io_callback io{&memory_source::read, &memory_source::write_nothing, &memory_source::seek};
    // Borrowed, so the caller keeps the bytes alive while the source is in use.
    const std::uint8_t *data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;

    static std::int32_t write_nothing(TTA_io_callback *, std::uint8_t *, std::uint32_t) { return 0; }
    static std::int32_t read(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t want) {
        auto *self = reinterpret_cast<memory_source *>(io);
        // The inner min stops the subtraction from wrapping after a seek past the end: size 100
        // and position 120 give 0 bytes. From position 90, a request for 50 gives 10.
        const std::size_t n = std::min<std::size_t>(want, self->size - std::min(self->at, self->size));
        if (n) std::memcpy(buffer, self->data + self->at, n);
        self->at += n;
        return static_cast<std::int32_t>(n);
    }
    static std::int64_t seek(TTA_io_callback *io, std::uint64_t offset) {
        auto *self = reinterpret_cast<memory_source *>(io);
        self->at = static_cast<std::size_t>(offset);
        return static_cast<std::int64_t>(offset);
    }
};

}  // namespace pelk_bench

#endif  // PELK_BENCH_MEMORY_IO_H
