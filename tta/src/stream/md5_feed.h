// The MD5 of the PCM a reader delivers or a writer takes, computed on a
// thread of its own beside the decoding or coding: the digest is serial, so
// on the caller's thread it would add its whole cost to theirs. The bytes
// are copied into pieces handed to that thread, or lent to it where the
// caller can wait for it before the bytes change (borrow, then settle); a
// few are in flight at most, and the caller waits only when the thread
// falls that far behind.
// Pieces are large so that the thread is woken rarely: each wake-up costs
// the caller a system call, and a thread woken often tends to be placed on
// the caller's own core instead of an idle one.
// Where no thread can be started the digest is computed on the caller's.
#ifndef TTA_STREAM_MD5_FEED_H
#define TTA_STREAM_MD5_FEED_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "format/md5.h"

namespace tta {

class md5_feed {
public:
    md5_feed() = default;
    ~md5_feed();
    md5_feed(const md5_feed &) = delete;
    md5_feed &operator=(const md5_feed &) = delete;

    void add(const std::uint8_t *pcm, std::size_t size);
    // Hashes pcm where it is, in order after what was added: pcm stays
    // unchanged until settle() or revert() returns. A tentative piece can
    // be taken back by revert() (bytes a writer turned down).
    void borrow(const std::uint8_t *pcm, std::size_t size, bool tentative = false);
    // Waits until no borrowed bytes are left to hash.
    void settle();
    // settle(), then the digest as it was before the last tentative piece.
    void revert();
    // 32-bit samples, as PCM of sample_bytes a value.
    void add_s32(const std::int32_t *samples, std::size_t values, std::uint32_t sample_bytes);
    // The digest of everything added so far (waits for the thread to catch up).
    void digest(std::uint8_t out[16]);
    // Starts again from nothing.
    void reset();

private:
    static constexpr std::size_t piece_bytes = std::size_t{1} << 18;
    static constexpr std::size_t pieces_in_flight = 4;

    struct piece {
        std::vector<std::uint8_t> bytes;         // copied
        const std::uint8_t *borrowed = nullptr;  // or lent
        std::size_t borrowed_size = 0;
        bool tentative = false;
    };
    void hand_over();
    void queue(piece p);
    void start_thread();
    void wait_idle(std::unique_lock<std::mutex> &lock);
    void run();

    md5 sum_;     // the thread's while it runs
    md5 before_;  // sum_ before the last tentative piece
    std::vector<std::uint8_t> piece_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<piece> queue_;
    std::size_t borrowed_ = 0;  // lent pieces not hashed yet
    std::vector<std::vector<std::uint8_t>> spare_;
    bool busy_ = false, stop_ = false, started_ = false, inline_ = false;
    std::thread thread_;
};

}  // namespace tta

#endif  // TTA_STREAM_MD5_FEED_H
