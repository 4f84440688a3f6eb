// A running 64-bit digest of PCM bytes, the same however the bytes are cut
// into calls: encode --verify compares the input's samples with those the
// written file decodes to without keeping either.
#ifndef PELK_PCM_DIGEST_H
#define PELK_PCM_DIGEST_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pelk {

class PcmDigest {
public:
    void add(const std::uint8_t *p, std::size_t n) {
        length_ += n;
        while (n && held_) {
            tail_[held_++] = *p++;
            --n;
            if (held_ == 8) {
                mix(load(tail_));
                held_ = 0;
            }
        }
        for (; n >= 8; p += 8, n -= 8) mix(load(p));
        while (n--) tail_[held_++] = *p++;
    }
    std::uint64_t value() const {
        PcmDigest copy = *this;
        std::uint8_t last[8] = {};
        std::memcpy(last, copy.tail_, copy.held_);
        copy.mix(load(last));
        copy.mix(length_);
        return copy.hash_;
    }

private:
    static std::uint64_t load(const std::uint8_t *p) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
        return v;
    }
    void mix(std::uint64_t word) {
        hash_ ^= word;
        hash_ = (hash_ << 29 | hash_ >> 35) * 0x9E3779B97F4A7C15ull;
    }

    std::uint64_t hash_ = 0x243F6A8885A308D3ull;
    std::uint64_t length_ = 0;
    std::uint8_t tail_[8] = {};
    unsigned held_ = 0;
};

}  // namespace pelk

#endif  // PELK_PCM_DIGEST_H
