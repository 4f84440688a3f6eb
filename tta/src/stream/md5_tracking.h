// Whether the MD5 a reader computes covers the whole stream: the samples
// delivered from sample 0 on, in order, up to the end. A seek elsewhere,
// or frames passed by a check, leave it incomplete until a seek to 0.
#ifndef TTA_STREAM_MD5_TRACKING_H
#define TTA_STREAM_MD5_TRACKING_H

#include <tta/tta.h>

#include <memory>

#include "stream/md5_feed.h"

namespace tta {

class md5_tracking {
public:
    bool on() const { return feed_ != nullptr; }
    void set(bool on, std::uint64_t position) {
        if (!on) {
            feed_.reset();
            return;
        }
        if (feed_) return;
        feed_ = std::make_unique<md5_feed>();
        whole_ = position == 0;
        ended_ = false;
        covered_ = position;
    }
    // After a read of up to `asked` sample frames that delivered `frames`
    // and left the reader at `position` (a damaged frame failed as an error
    // is passed over, its samples not delivered).
    void delivered(const void *out, std::size_t asked, std::size_t frames, bool s32, const tta_stream_info &info,
                   std::uint64_t position) {
        if (!feed_) return;
        const std::size_t values = frames * info.format.channels;
        if (s32)
            feed_->add_s32(static_cast<const std::int32_t *>(out), values, info.sample_bytes);
        else
            feed_->add(static_cast<const std::uint8_t *>(out), values * info.sample_bytes);
        noted(asked, frames, position);
    }
    // delivered() for a caller that hands the bytes to feed() itself.
    void noted(std::size_t asked, std::size_t frames, std::uint64_t position) {
        if (!feed_) return;
        if (covered_ + frames != position) whole_ = false;
        covered_ = position;
        if (frames == 0 && asked) ended_ = true;
    }
    md5_feed *feed() const { return feed_.get(); }
    void sought(std::uint64_t sample) {
        if (!feed_) return;
        feed_->reset();
        whole_ = sample == 0;
        ended_ = false;
        covered_ = sample;
    }
    void checked(std::uint64_t samples, std::uint64_t position) {
        if (samples) whole_ = false;
        covered_ = position;
    }
    // TTA_E_STATE unless the digest covers the whole stream.
    tta_status digest(std::uint8_t out[16], std::uint64_t position, std::uint64_t sample_count) {
        if (!feed_ || !whole_ || covered_ != position || !(ended_ || position >= sample_count)) return TTA_E_STATE;
        feed_->digest(out);
        return TTA_OK;
    }

private:
    std::unique_ptr<md5_feed> feed_;
    bool whole_ = true;
    bool ended_ = false;
    std::uint64_t covered_ = 0;  // the position the digest has reached
};

}  // namespace tta

#endif  // TTA_STREAM_MD5_TRACKING_H
