/*
 * Turns a byte_source's status codes and unknown sizes into raised failures, so that callers get
 * whole results or none; read_bytes fills its buffer through read_exactly.
 */
#include "tags/source_reads.h"

namespace tta::tags {

std::uint64_t size_of(byte_source &in) {
    const std::int64_t size = in.can_seek() ? in.size() : -1;
    if (size < 0) fail(TTA_E_SEEK);
    return static_cast<std::uint64_t>(size);
}

void read_exactly(byte_source &in, std::uint64_t offset, void *buffer, std::size_t n) {
    if (const tta_status status = in.read_at(offset, buffer, n)) fail(status);
}

bytes read_bytes(byte_source &in, std::uint64_t offset, std::size_t n) {
    constexpr std::size_t piece = 1u << 20;
    bytes out;
    while (out.size() < n) {
        // Grows the buffer by at most 1 MiB before each read: 2.5 MiB arrives as 1, 1 and 0.5.
        const std::size_t k = n - out.size() < piece ? n - out.size() : piece;
        const std::size_t at = out.size();
        out.resize(at + k);
        read_exactly(in, offset + at, out.data() + at, k);
    }
    return out;
}

}  // namespace tta::tags
