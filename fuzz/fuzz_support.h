// Shared pieces of the fuzz targets and the seed generator: in-memory
// sources and sinks for the codec callbacks, a cursor over the fuzzer's
// bytes, and encoding through our own encoder.
#ifndef PELK_FUZZ_SUPPORT_H
#define PELK_FUZZ_SUPPORT_H

#include <tta/codec.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fuzz {

using bytes = std::vector<std::uint8_t>;

// A finding: print what was violated and abort, so libFuzzer keeps the input.
[[noreturn]] inline void violated(const char *what) {
    std::fprintf(stderr, "invariant violated: %s\n", what);
    std::abort();
}

// Reads the fuzzer's bytes front to back; missing bytes read as 0.
struct cursor {
    const std::uint8_t *data;
    std::size_t size;
    std::size_t at = 0;

    std::uint8_t u8() { return at < size ? data[at++] : 0; }
    std::uint32_t u16() {
        std::uint32_t v = u8();
        return v | (std::uint32_t{u8()} << 8);
    }
    std::uint32_t u32() {
        std::uint32_t v = u16();
        return v | (u16() << 16);
    }
    const std::uint8_t *rest() const { return data + (at < size ? at : size); }
    std::size_t left() const { return at < size ? size - at : 0; }
};

// The read side of a stream held in memory. Seeks anywhere succeed; past
// the end nothing is left to read.
struct memory_source {
    TTA_io_callback io;
    const std::uint8_t *data;
    std::size_t size;
    std::size_t offset;

    memory_source(const std::uint8_t *d, std::size_t n) : io{read, nullptr, seek}, data(d), size(n), offset(0) {}

    static std::int32_t read(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t wanted) {
        auto *self = reinterpret_cast<memory_source *>(io);
        const std::size_t left = self->offset < self->size ? self->size - self->offset : 0;
        const std::size_t n = wanted < left ? wanted : left;
        if (n) std::memcpy(buffer, self->data + self->offset, n);
        self->offset += n;
        return static_cast<std::int32_t>(n);
    }
    static std::int64_t seek(TTA_io_callback *io, std::uint64_t position) {
        auto *self = reinterpret_cast<memory_source *>(io);
        self->offset = position < self->size ? static_cast<std::size_t>(position) : self->size;
        return 0;
    }
};

// The write side: a growable buffer that refuses to grow past its limit.
struct memory_sink {
    TTA_io_callback io;
    bytes data;
    std::size_t offset = 0;
    std::size_t limit;

    explicit memory_sink(std::size_t max_bytes = 64u << 20) : io{nullptr, write, seek}, limit(max_bytes) {}

    static std::int32_t write(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size) {
        auto *self = reinterpret_cast<memory_sink *>(io);
        if (self->offset + size > self->limit) return 0;
        if (self->data.size() < self->offset + size) self->data.resize(self->offset + size);
        std::memcpy(self->data.data() + self->offset, buffer, size);
        self->offset += size;
        return static_cast<std::int32_t>(size);
    }
    static std::int64_t seek(TTA_io_callback *io, std::uint64_t position) {
        auto *self = reinterpret_cast<memory_sink *>(io);
        if (position > self->limit) return -1;
        self->offset = static_cast<std::size_t>(position);
        return static_cast<std::int64_t>(position);
    }
};

inline std::uint32_t sample_bytes_of(std::uint32_t bits) { return (bits + 7) / 8; }

// Encodes interleaved PCM as one stream; throws tta::tta_exception.
inline bytes encode(const TTA_info &info, const bytes &pcm, const bytes *password = nullptr,
                    std::size_t block_frames = 1000) {
    memory_sink sink;
    tta::tta_encoder encoder(&sink.io);
    if (password) encoder.set_password(password->data(), static_cast<std::uint32_t>(password->size()));
    TTA_info copy = info;
    encoder.init_set_info(&copy, 0);
    const std::size_t frame = std::size_t{info.channels} * sample_bytes_of(info.bits_per_sample);
    for (std::size_t at = 0; at < pcm.size();) {
        const std::size_t n = std::min(pcm.size() - at, block_frames * frame);
        encoder.process_stream(const_cast<std::uint8_t *>(pcm.data() + at), static_cast<std::uint32_t>(n));
        at += n;
    }
    encoder.finalize();
    return sink.data;
}

// Decodes a whole stream with room for area_frames sample frames per call.
inline bytes decode(const bytes &stream, const bytes *password = nullptr, std::uint32_t area_frames = 5120) {
    memory_source source(stream.data(), stream.size());
    tta::tta_decoder decoder(&source.io);
    if (password) decoder.set_password(password->data(), static_cast<std::uint32_t>(password->size()));
    TTA_info info{};
    decoder.init_get_info(&info, 0);
    const std::uint32_t frame = info.channels * sample_bytes_of(info.bits_per_sample);
    bytes area(std::size_t{frame} * area_frames);
    bytes out;
    for (;;) {
        const std::int32_t n = decoder.process_stream(area.data(), static_cast<std::uint32_t>(area.size()));
        if (n <= 0) break;
        out.insert(out.end(), area.begin(), area.begin() + static_cast<std::ptrdiff_t>(n) * frame);
    }
    return out;
}

}  // namespace fuzz

#endif  // PELK_FUZZ_SUPPORT_H
