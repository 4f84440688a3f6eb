// A running 64-bit digest of PCM bytes, the same however the bytes are cut
// into calls: encode --verify compares the input's samples with those the
// written file decodes to without keeping either. Four independent lanes
// over 32-byte blocks, so that it runs at several bytes a cycle on the
// caller's thread.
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
        if (held_) {
            const std::size_t take = n < block - held_ ? n : block - held_;
            std::memcpy(tail_ + held_, p, take);
            held_ += take;
            p += take;
            n -= take;
            if (held_ < block) return;
            mix_block(tail_);
            held_ = 0;
        }
        for (; n >= block; p += block, n -= block) mix_block(p);
        std::memcpy(tail_, p, n);
        held_ = n;
    }
    std::uint64_t value() const {
        PcmDigest copy = *this;
        std::memset(copy.tail_ + copy.held_, 0, block - copy.held_);
        copy.mix_block(copy.tail_);
        std::uint64_t h = length_;
        for (std::uint64_t lane : copy.lanes_) h = mix(h, lane);
        return h;
    }

private:
    static constexpr std::size_t block = 32;
    // In the machine's byte order: the digest is only ever compared with
    // one made on the same machine.
    static std::uint64_t load(const std::uint8_t *p) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    static std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
        h ^= word;
        return (h << 29 | h >> 35) * 0x9E3779B97F4A7C15ull;
    }
    void mix_block(const std::uint8_t *p) {
        for (int i = 0; i < 4; ++i) lanes_[i] = mix(lanes_[i], load(p + 8 * i));
    }

    std::uint64_t lanes_[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                               0x082EFA98EC4E6C89ull};
    std::uint64_t length_ = 0;
    std::uint8_t tail_[block] = {};
    std::size_t held_ = 0;
};

}  // namespace pelk

#endif  // PELK_PCM_DIGEST_H
