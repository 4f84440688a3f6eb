// The C interface's reader: frames read from the source in order, checked
// and decoded on workers ahead of the caller (or on the caller's thread),
// delivered in order with damaged frames as silence and reported.
#ifndef TTA_STREAM_READER_H
#define TTA_STREAM_READER_H

#include <tta/tta.h>

#include <deque>
#include <memory>
#include <vector>

#include "stream/frame_batch.h"
#include "io/source_io.h"
#include "stream/stream_open.h"
#include "stream/work_window.h"

namespace tta {

class stream_reader {
public:
    stream_reader(std::unique_ptr<byte_source> source, stream_description description);
    ~stream_reader();

    const tta_stream_info &info() const { return description_.info; }
    const frame_index &index() const { return description_.index; }

    void set_password(const void *password, std::size_t size);
    tta_status set_threads(unsigned threads);
    // The decoding threads in use: 1 when frames decode as they are read.
    unsigned threads() const { return threads_; }
    void set_damage_callback(tta_damage_callback callback, void *user) {
        damage_callback_ = callback;
        damage_user_ = user;
    }
    void set_damage_is_error(bool on) { damage_is_error_ = on; }
    void set_pad_missing(bool on) { pad_missing_ = on; }

    // Up to max_frames sample frames, as PCM (s32 false) or 32-bit integers.
    tta_status read(void *out, std::size_t max_frames, bool s32, std::size_t *frames);
    // Passes up to max_samples sample frames, checking their frames without
    // a key and without handing out samples.
    tta_status check(std::uint64_t max_samples, std::uint64_t *samples);
    tta_status seek(std::uint64_t sample);
    std::uint64_t position() const { return position_; }
    std::uint64_t damaged_frames() const { return damaged_frames_; }
    std::uint64_t missing_samples() const { return missing_samples_; }
    // The bytes after the last frame, at most max of them, once every sample
    // has been delivered (see tta_reader_trailing_bytes).
    tta_status trailing_bytes(std::size_t max);
    const std::vector<std::uint8_t> &trailing() const { return trailing_; }
    // The bytes after the frames for the stream's tags: those a source that
    // cannot go back gave trailing_bytes already, else trailing_bytes(max).
    tta_status trailing_for_tags(std::size_t max);
    // The leading ID3v2 tag's bytes (none: empty), read again from a source
    // that can seek, else those kept as the stream was opened.
    tta_status leading_tag(std::size_t max);
    const std::vector<std::uint8_t> &leading() const {
        return source_->can_seek() ? leading_ : description_.leading_tag;
    }

private:
    // Why production stopped before the last frame.
    enum class stop_kind { none, truncated, lost, failed };
    // deliver: samples to the caller, which needs the key of a keyed
    // stream; check: frames only checked, with or without a key.
    enum class read_mode { deliver, check };
    // What entering a frame did: started its delivery, delivered it whole
    // (decoded straight into the caller's area), or stopped at a damaged
    // frame that is to be an error.
    enum class entry { started, delivered_whole, stop_damaged };

    // The frame being delivered.
    struct frame_delivery {
        std::unique_ptr<frame_batch> batch;
        std::uint32_t index = 0;   // frame within batch
        std::uint32_t offset = 0;  // samples of it delivered or dropped
        bool entered = false;      // reported, started
        std::uint8_t verdict = 0;
        const std::uint8_t *pcm = nullptr;  // its PCM, when decoded whole

        bool at_end() const { return !batch || index >= batch->count; }
        std::uint32_t frame() const { return batch->first_frame + index; }
        void next() {
            ++index;
            offset = 0;
            entered = false;
        }
    };

    tta_status ensure_window();
    std::unique_ptr<frame_batch> spare_batch(std::uint32_t first);
    // The next batch from the source, or null when there is none.
    std::unique_ptr<frame_batch> produce();
    void produce_known_sizes(frame_batch &batch);
    void produce_located(frame_batch &batch);
    void produce_lost(frame_batch &batch);
    std::size_t window_bytes_of(const frame_batch &batch) const;
    void fill_window();
    void rekey();
    // Makes current_ the batch holding the next frame; false at the end.
    bool next_batch();
    void recycle(std::unique_ptr<frame_batch> batch);
    void restart_at(std::uint32_t frame);
    void report(std::uint32_t frame, std::uint32_t samples, std::uint8_t kind);
    tta_status read_frames(void *out, std::size_t max_frames, bool s32, read_mode mode, std::size_t *frames);
    tta_status end_of_frames();
    // Starts the current frame: its verdict reported, its PCM found or its
    // decoding begun; to is where its samples go, room how many fit.
    entry enter_frame(std::uint8_t *to, std::size_t room, bool s32);
    // Delivers n samples of the current frame (from its offset) to out.
    void deliver(std::uint8_t *out, std::uint32_t n, bool s32, read_mode mode);
    void write_silence(std::uint8_t *out, std::uint32_t n, bool s32) const;
    // Decodes the current (intact) frame whole into out; false, with the
    // frame then reported unreadable, when its codes overrun it.
    bool decode_whole(std::uint8_t *out);

    std::unique_ptr<byte_source> source_;
    std::int64_t source_size_ = -1;
    stream_description description_;
    frame_format format_;
    bool have_password_ = false;
    unsigned threads_ = 1;
    std::unique_ptr<work_window<frame_batch>> window_;
    std::deque<std::unique_ptr<frame_batch>> ready_;  // taken from an earlier window
    std::vector<std::unique_ptr<frame_batch>> spares_;
    std::unique_ptr<frame_batch> staged_;  // produced, waiting for room

    // Production.
    std::uint32_t next_frame_ = 0;  // next frame to read from the source
    stop_kind stop_ = stop_kind::none;
    std::uint32_t stop_frame_ = 0;  // first frame not produced from the source
    std::vector<std::uint8_t> carry_;  // read past the last located frame
    std::vector<std::uint8_t> located_;

    // Delivery.
    frame_delivery current_;
    std::uint32_t skip_ = 0;            // samples to drop at the start of the next frame
    std::unique_ptr<frame_decoder> streamed_;  // for frames not decoded ahead
    std::vector<std::uint8_t> scratch_;
    std::vector<std::uint8_t> frame_area_;     // a frame decoded on delivery for a partial read
    std::uint64_t position_ = 0;
    bool end_reported_ = false;
    tta_status sticky_ = TTA_OK;  // a source failure ends the reading
    std::vector<std::uint8_t> trailing_;  // the bytes after the frames, when asked for
    bool trailing_taken_ = false;         // a source that cannot seek stands past them
    tta_status trailing_status_ = TTA_OK; // what taking them gave
    bool trailing_for_tags_only_ = false; // taken by trailing_for_tags, not yet given by trailing_bytes
    std::vector<std::uint8_t> leading_;   // the leading tag read again, when asked for

    tta_damage_callback damage_callback_ = nullptr;
    void *damage_user_ = nullptr;
    bool damage_is_error_ = false;
    bool pad_missing_ = false;
    std::vector<std::uint8_t> check_area_;
    std::uint64_t damaged_frames_ = 0;
    std::uint64_t missing_samples_ = 0;
};

}  // namespace tta

#endif  // TTA_STREAM_READER_H
