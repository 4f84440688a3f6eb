#include "wave_chunk.h"

#include <cstring>
#include <vector>

#include "le_bytes.h"
#include "os/files.h"
#include "os/status.h"

namespace pelk {

namespace {

// Reads size bytes at offset of fd; false when the file ends first.
bool read_at(int fd, std::uint64_t offset, void *buffer, std::size_t size) {
    return os::read_at(fd, buffer, size, offset) == static_cast<std::int64_t>(size);
}

}  // namespace

// Each step moves forward, so the search ends within the file's size.
bool find_wave_chunk(int fd, const char *id, std::uint64_t &at, std::uint64_t &body) {
    os::FileStatus st;
    std::uint8_t head[24];
    if (!os::status_of(fd, st) || !read_at(fd, 0, head, 12)) return false;
    const auto file_size = st.size;
    const bool riff = std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0;
    const bool w64 = std::memcmp(head, "riff", 4) == 0;
    if (!(riff && std::memcmp(head + 8, "WAVE", 4) == 0) && !w64) return false;
    std::uint64_t pos = riff ? 12 : 40;  // W64: GUID and size of riff, then the wave GUID
    const std::size_t head_size = riff ? 8 : 24;
    // Chunk heads are read in pieces of the file, not one read each.
    std::vector<std::uint8_t> piece(1u << 16);
    std::uint64_t piece_at = 0, piece_size = 0;
    while (pos + head_size <= file_size) {
        if (pos < piece_at || pos + head_size > piece_at + piece_size) {
            const std::int64_t got = os::read_at(fd, piece.data(), piece.size(), pos);
            if (got < static_cast<std::int64_t>(head_size)) return false;
            piece_at = pos;
            piece_size = static_cast<std::uint64_t>(got);
        }
        std::memcpy(head, piece.data() + (pos - piece_at), head_size);
        const std::uint64_t size =
            riff ? load_le32(head + 4) : (std::uint64_t{load_le32(head + 20)} << 32 | load_le32(head + 16));
        // A W64 size counts the chunk's head: one smaller than that is broken.
        if (!riff && size < head_size) return false;
        body = riff ? size : size - 24;
        at = pos + head_size;
        if (std::memcmp(head, id, 4) == 0) return true;
        const std::uint64_t step = riff ? head_size + body + (body & 1) : ((size + 7) & ~std::uint64_t{7});
        if (step > file_size - pos) return false;
        pos += step;
    }
    return false;
}

unsigned wav_valid_bits(int fd, std::uint32_t *channel_mask) {
    std::uint64_t at = 0, body = 0;
    std::uint8_t fmt[40];
    if (find_wave_chunk(fd, "fmt ", at, body) && body >= 40 && read_at(fd, at, fmt, 40) && load_le16(fmt) == 0xFFFE) {
        if (channel_mask) *channel_mask = load_le32(fmt + 20);
        return load_le16(fmt + 18);
    }
    return 0;
}

}  // namespace pelk
