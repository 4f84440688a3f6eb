// MD5 (RFC 1321) of a byte sequence, however it is cut into calls: the
// digest of a stream's PCM that tools compare with the one stored in its
// tag (the same digest other lossless formats keep of their samples).
#ifndef TTA_FORMAT_MD5_H
#define TTA_FORMAT_MD5_H

#include <cstddef>
#include <cstdint>

namespace tta {

class md5 {
public:
    md5() { reset(); }
    void reset();
    void add(const std::uint8_t *data, std::size_t size);
    // The digest of everything added; the state is left as it was.
    void digest(std::uint8_t out[16]) const;

private:
    void block(const std::uint8_t *p);

    std::uint32_t state_[4];
    std::uint64_t length_ = 0;  // bytes added
    std::uint8_t held_[64];
    std::size_t held_size_ = 0;
};

}  // namespace tta

#endif  // TTA_FORMAT_MD5_H
