// Writing onto an OutputFile for a library that moves about the file as it
// writes (libsndfile, libFLAC): zeros up to a place past the end, earlier
// bytes rewritten in place, the rest appended.
#ifndef PELK_POSITIONED_OUTPUT_H
#define PELK_POSITIONED_OUTPUT_H

#include <algorithm>
#include <cstdint>

#include "output_file.h"

namespace pelk {

class PositionedOutput {
public:
    explicit PositionedOutput(OutputFile &out) : out_(out) {}
    OutputFile &file() const { return out_; }
    std::uint64_t position() const { return position_; }
    void seek(std::uint64_t position) { position_ = position; }
    // Throws what the OutputFile throws.
    void write(const void *data, std::uint64_t n) {
        const auto *p = static_cast<const std::uint8_t *>(data);
        static const std::uint8_t zeros[4096] = {};
        while (position_ > out_.size())
            out_.write(zeros, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof zeros, position_ - out_.size())));
        if (position_ < out_.size()) {
            const std::uint64_t inside = std::min<std::uint64_t>(n, out_.size() - position_);
            out_.write_at(position_, p, static_cast<std::size_t>(inside));
            p += inside;
            n -= inside;
            position_ += inside;
        }
        if (n) {
            out_.write(p, static_cast<std::size_t>(n));
            position_ += n;
        }
    }

private:
    OutputFile &out_;
    std::uint64_t position_ = 0;
};

}  // namespace pelk

#endif  // PELK_POSITIONED_OUTPUT_H
