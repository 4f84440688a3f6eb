// A sequential source of bytes, as the audio header readers see it: a file,
// a pipe, a temporary copy of a pipe, or memory (in the fuzz target).
#ifndef PELK_BYTE_READER_H
#define PELK_BYTE_READER_H

#include <cstddef>
#include <cstdint>

namespace pelk {

class ByteReader {
public:
    static constexpr std::uint64_t unknown = ~std::uint64_t{0};

    virtual ~ByteReader() = default;
    // Reads up to size bytes; fewer only at the end of the input.
    virtual std::size_t read(void *buffer, std::size_t size) = 0;
    // Moves to an absolute position; false when the input cannot get there.
    virtual bool seek(std::uint64_t position) = 0;
    virtual std::uint64_t position() const = 0;
    // Bytes from here to the end, or unknown (a pipe).
    virtual std::uint64_t remaining() const = 0;
    // Skips n bytes; false when the input ends first.
    bool skip(std::uint64_t n) {
        const std::uint64_t left = remaining();
        if (left != unknown && n > left) return false;
        if (n > unknown - position()) return false;
        return n == 0 || seek(position() + n);
    }
};

}  // namespace pelk

#endif  // PELK_BYTE_READER_H
