// The C interface's stream writer: PCM in, in calls of any size; whole
// frames coded (and with verification decoded back) on the workers of a
// bounded window, batched by amount of audio; frames written in order, and
// the seek table rewritten at the end. The bytes are those tta_encoder
// writes for the same input and password, for every thread count.
#ifndef TTA_STREAM_WRITER_H
#define TTA_STREAM_WRITER_H

#include <tta/tta.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "io/sink_io.h"
#include "format/stream_layout.h"
#include "stream/work_window.h"

namespace tta {

// Tests only: called with every frame just coded, before it is verified; it
// may change the coded bytes to show that verification catches a bad frame.
using frame_tamper_hook = void (*)(std::uint32_t frame, std::uint8_t *coded, std::size_t size);
void set_frame_tamper_hook(frame_tamper_hook hook);

struct writer_setup {
    frame_format frame;
    frame_layout layout{};
    bool verify = false;
};

class stream_writer {
public:
    // Throws std::bad_alloc. The format must have been checked.
    stream_writer(std::unique_ptr<byte_sink> sink, const tta_format &format);
    ~stream_writer();
    stream_writer(const stream_writer &) = delete;
    stream_writer &operator=(const stream_writer &) = delete;

    tta_status set_password(const void *password, std::size_t size);
    tta_status set_threads(unsigned threads);
    // The coding threads in use: 1 when frames are coded on the caller's.
    unsigned threads() const { return threads_; }
    tta_status set_verify(bool on);
    tta_status set_progress(tta_progress_callback callback, void *user);
    tta_status set_start(std::uint64_t offset);
    // Tag bytes written in front of the stream and after its frames.
    tta_status set_tags(std::vector<std::uint8_t> front, std::vector<std::uint8_t> back);

    tta_status write_pcm(const std::uint8_t *pcm, std::size_t frames);
    tta_status write_s32(const std::int32_t *samples, std::size_t frames);
    tta_status finish();

    std::uint64_t bytes() const { return written_; }
    std::uint32_t failed_frame() const { return failed_frame_; }

private:
    class batch;

    // Runs one step of writing (starting the stream first if need be); a
    // failure is kept, and every later call gives it again.
    template <class Step>
    tta_status guarded_call(Step step);
    void begin();
    void take_s32(const std::int32_t *samples, std::size_t frames);
    void fill(const std::uint8_t *pcm, std::size_t frames);
    void submit_batch();
    void deliver_oldest();
    void write_out(const void *data, std::size_t size);
    void drain();
    void complete();
    void write_header(std::uint32_t sample_count);
    void make_room_for_seek_table();
    void write_seek_table();
    bool settable() const { return state_ == state::open; }

    enum class state { open, writing, finished, failed };

    std::unique_ptr<byte_sink> sink_;
    tta_format format_;
    writer_setup setup_;
    bool keyed_ = false;
    unsigned threads_ = 1;
    tta_progress_callback progress_ = nullptr;
    void *progress_user_ = nullptr;
    std::uint64_t start_ = 0;
    std::uint64_t header_at_ = 0;  // start_ and the leading tag
    bool unknown_length_ = false;  // the header and seek table are made at the end
    std::vector<std::uint8_t> front_tag_, back_tags_;

    state state_ = state::open;
    tta_status failure_ = TTA_OK;
    std::uint32_t failed_frame_ = UINT32_MAX;
    std::unique_ptr<work_window<batch>> window_;
    std::unique_ptr<batch> filling_;                 // the batch taking PCM now
    std::vector<std::unique_ptr<batch>> spare_;      // delivered batches, for reuse
    std::uint32_t target_frames_per_batch_ = 1;  // frames of about batch_target_values
    std::uint32_t frames_per_batch_ = 1;         // less while codes are far larger than PCM
    std::uint32_t next_frame_ = 0;      // first frame of the batch being filled
    std::uint64_t samples_taken_ = 0;   // sample frames handed in
    std::uint64_t samples_written_ = 0; // sample frames of the frames written
    std::uint64_t written_ = 0;
    std::vector<std::uint32_t> sizes_;  // the seek table, one size a frame
    std::vector<std::uint8_t> packed_;  // write_s32's samples packed
};

}  // namespace tta

#endif  // TTA_STREAM_WRITER_H
