/*
 * Gathers PCM bytes into large pieces and hashes them in order on one worker thread. Bytes go from
 * add() into piece_, then through hand_over() and queue() to run(), which updates sum_ and returns
 * used buffers through spare_; borrow() queues a pointer instead of a copy. mutex_ guards the
 * queue and its counters, but hashing runs outside it, so while there is a worker the other
 * methods touch sum_ only after a wait on done_. piece_, started_ and inline_ have no lock, so
 * calls must come from one thread at a time.
 */
#include "stream/md5_feed.h"

#include <algorithm>
#include <system_error>

namespace tta {

md5_feed::~md5_feed() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    // run() returns only once the queue is empty, so pieces still waiting are hashed before the
    // join ends.
    thread_.join();
}

void md5_feed::add(const std::uint8_t *pcm, std::size_t size) {
    while (size) {
        if (piece_.capacity() < piece_bytes) piece_.reserve(piece_bytes);
        // With 262000 bytes in piece_ and 1000 to add, 144 fill it to 262144, it is handed over,
        // and the other 856 start the next piece.
        const std::size_t take = std::min(size, piece_bytes - piece_.size());
        piece_.insert(piece_.end(), pcm, pcm + take);
        pcm += take;
        size -= take;
        if (piece_.size() == piece_bytes) hand_over();
    }
}

void md5_feed::add_s32(const std::int32_t *samples, std::size_t values, std::uint32_t sample_bytes) {
    // Room for 4096 values of up to 3 bytes, the largest sample_bytes this can take. At 2 bytes,
    // -2 is 0xFFFFFFFE and packs as FE FF.
    std::uint8_t packed[4096 * 3];
    const std::size_t per_step = sizeof packed / 3;
    while (values) {
        const std::size_t n = std::min(values, per_step);
        std::uint8_t *p = packed;
        for (std::size_t i = 0; i < n; ++i) {
            const auto u = static_cast<std::uint32_t>(samples[i]);
            for (std::uint32_t b = 0; b < sample_bytes; ++b) *p++ = static_cast<std::uint8_t>(u >> (8 * b));
        }
        add(packed, static_cast<std::size_t>(p - packed));
        samples += n;
        values -= n;
    }
}

void md5_feed::start_thread() {
    if (started_ || inline_) return;
    try {
        thread_ = std::thread(&md5_feed::run, this);
        started_ = true;
    } catch (const std::system_error &) {
        // No worker exists, so nothing was ever queued and the caller can update sum_ itself from
        // now on.
        inline_ = true;
    }
}

void md5_feed::hand_over() {
    if (piece_.empty()) return;
    start_thread();
    if (inline_) {
        sum_.add(piece_.data(), piece_.size());
        piece_.clear();
        return;
    }
    piece p;
    p.bytes = std::move(piece_);
    queue(std::move(p));
}

void md5_feed::borrow(const std::uint8_t *pcm, std::size_t size, bool tentative) {
    if (!size) return;
    hand_over();  // what was added comes first
    start_thread();
    if (inline_) {
        if (tentative) before_ = sum_;
        sum_.add(pcm, size);
        return;
    }
    piece p;
    p.borrowed = pcm;
    p.borrowed_size = size;
    p.tentative = tentative;
    queue(std::move(p));
}

void md5_feed::queue(piece p) {
    const bool lent = p.borrowed != nullptr;
    std::vector<std::uint8_t> next;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return queue_.size() < pieces_in_flight; });
        queue_.push_back(std::move(p));
        if (lent) ++borrowed_;
        if (!lent && !spare_.empty()) {
            next = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    wake_.notify_one();
    if (!lent) {
        // A spare comes back with its old bytes; clear() drops them and keeps the capacity.
        next.clear();
        piece_ = std::move(next);
    }
}

void md5_feed::settle() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return borrowed_ == 0; });
}

void md5_feed::revert() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Pieces are hashed in order, so when the tentative piece was the last one queued, no borrowed
    // bytes left means the worker is done with sum_ and before_.
    done_.wait(lock, [this] { return borrowed_ == 0; });
    sum_ = before_;
}

void md5_feed::wait_idle(std::unique_lock<std::mutex> &lock) {
    // run() takes a piece off the queue before hashing it, so an empty queue alone does not mean
    // sum_ is complete.
    done_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void md5_feed::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        piece p = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        if (p.tentative) before_ = sum_;
        if (p.borrowed)
            sum_.add(p.borrowed, p.borrowed_size);
        else
            sum_.add(p.bytes.data(), p.bytes.size());
        lock.lock();
        busy_ = false;
        if (p.borrowed)
            --borrowed_;
        else if (spare_.size() < pieces_in_flight)
            spare_.push_back(std::move(p.bytes));
        done_.notify_all();
    }
}

void md5_feed::digest(std::uint8_t out[16]) {
    hand_over();
    std::unique_lock<std::mutex> lock(mutex_);
    wait_idle(lock);
    sum_.digest(out);
}

void md5_feed::reset() {
    piece_.clear();
    std::unique_lock<std::mutex> lock(mutex_);
    wait_idle(lock);
    sum_.reset();
}

}  // namespace tta
