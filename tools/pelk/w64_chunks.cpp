/*
 * Walks a W64 file from front to back and keeps its bytes as a list of pieces, leaving out the
 * stream's samples. The 40-byte header comes first, then one piece per chunk, then any stray bytes
 * at the end. A running total bounds how much is held in memory, and the position moves on once a
 * piece is stored. Success needs a data chunk to have been met.
 */
#include "w64_chunks.h"

#include <cstring>
#include <vector>

#include "le_bytes.h"
#include "os/files.h"
#include "os/status.h"

namespace pelk {
namespace {

constexpr std::uint64_t kept_limit = 16u << 20;  // as for WAV and AIFF chunks
constexpr std::size_t w64_head = 40;             // riff GUID, file size, wave GUID
constexpr std::size_t chunk_head = 24;           // GUID and size (which counts the head)

std::uint64_t load64(const std::uint8_t *p) { return std::uint64_t{load_le32(p + 4)} << 32 | load_le32(p); }

bool read_exactly(int fd, std::uint64_t at, std::uint8_t *to, std::size_t size) {
    return os::read_at(fd, to, size, at) == static_cast<std::int64_t>(size);
}

}  // namespace

bool read_w64_chunks(int fd, std::uint64_t audio_bytes, ContainerChunks &out) {
    out = ContainerChunks();
    out.kind = ContainerChunks::Kind::w64;
    out.audio_bytes = audio_bytes;
    os::FileStatus st;
    if (!os::status_of(fd, st) || st.size < w64_head) return false;
    const std::uint64_t file_size = st.size;
    ContainerChunks::Piece header;
    header.bytes.resize(w64_head);
    if (!read_exactly(fd, 0, header.bytes.data(), w64_head) || std::memcmp(header.bytes.data(), "riff", 4) != 0)
        return false;
    out.pieces.push_back(std::move(header));
    std::uint64_t kept = w64_head;
    std::uint64_t pos = w64_head;
    bool audio_seen = false;
    // Checks the next piece against the limit before its buffer is allocated, since the size comes
    // from the file. The inner min keeps the subtraction from wrapping.
    const auto too_large = [&](std::uint64_t more) {
        if (more <= kept_limit - std::min(kept_limit, kept)) return false;
        out.left_out.push_back("its chunks (more than " + std::to_string(kept_limit >> 20) + " MiB of them)");
        return true;
    };
    while (pos + chunk_head <= file_size) {
        std::uint8_t head[chunk_head];
        if (!read_exactly(fd, pos, head, chunk_head)) return false;
        const std::uint64_t size = load64(head + 16);
        if (size < chunk_head || size > file_size - pos) break;  // no whole chunk: the rest is stray bytes
        // The last chunk may end the file without padding, so the rounded size is capped at what
        // is left: 34 rounds to 40, but stays 34 if the file ends there.
        const std::uint64_t padded = std::min((size + 7) & ~std::uint64_t{7}, file_size - pos);
        ContainerChunks::Piece piece;
        if (std::memcmp(head, "data", 4) == 0 && !audio_seen) {
            audio_seen = true;
            if (size - chunk_head < audio_bytes) return false;
            piece.entry = ContainerChunks::Entry::audio;
            piece.lead = chunk_head;
            // The tail is what follows the samples inside the chunk, plus its padding. With 10
            // sample bytes in a chunk of size 34, padded is 40 and tail 6, so the piece holds 30
            // bytes.
            const std::uint64_t tail = padded - chunk_head - audio_bytes;
            if (too_large(chunk_head + tail)) return false;
            piece.bytes.resize(static_cast<std::size_t>(chunk_head + tail));
            std::memcpy(piece.bytes.data(), head, chunk_head);
            if (tail && !read_exactly(fd, pos + chunk_head + audio_bytes, piece.bytes.data() + chunk_head,
                                      static_cast<std::size_t>(tail)))
                return false;
        } else {
            piece.entry = std::memcmp(head, "fmt ", 4) == 0 ? ContainerChunks::Entry::format : ContainerChunks::Entry::chunk;
            if (too_large(padded)) return false;
            piece.bytes.resize(static_cast<std::size_t>(padded));
            if (!read_exactly(fd, pos, piece.bytes.data(), piece.bytes.size())) return false;
        }
        kept += piece.bytes.size();
        out.pieces.push_back(std::move(piece));
        pos += padded;
    }
    if (pos < file_size) {
        if (too_large(file_size - pos)) return false;
        ContainerChunks::Piece rest;
        rest.entry = ContainerChunks::Entry::rest;
        rest.bytes.resize(static_cast<std::size_t>(file_size - pos));
        if (!read_exactly(fd, pos, rest.bytes.data(), rest.bytes.size())) return false;
        out.pieces.push_back(std::move(rest));
    }
    // Still false if the only data chunk ran past the end of the file, as the loop stops before
    // marking it.
    return audio_seen;
}

}  // namespace pelk
