// A bounded window of work between the caller's thread and a pool of
// workers. The caller submits units in order, workers run them in any order,
// and the caller takes them back in the order they were submitted, so that
// the results are the same for every thread count. The window is bounded in
// bytes (the sum of what the units in flight hold) and in units, not in
// frames, so that a stream of many tiny frames neither grows the window nor
// drowns the workers in hand-overs: callers put many small frames into one
// unit (see batch_target_values).
//
// With no workers a unit runs on the caller's thread when it is taken: one
// code path serves one thread and many.
#ifndef TTA_WORK_WINDOW_H
#define TTA_WORK_WINDOW_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <tta/tta.h>

namespace tta {

// Sample values (samples times channels) a unit should hold before a worker
// takes it: enough that the hand-over costs nothing next to the work, few
// enough that several units keep several workers busy on ordinary streams
// (one frame of 44.1 kHz stereo is about 92,000 values: one frame a unit).
constexpr std::uint64_t batch_target_values = std::uint64_t{1} << 16;

// Memory a window may hold in flight, whatever the stream claims.
constexpr std::size_t default_window_bytes = std::size_t{24} << 20;

// The processor count, at least 1: what a thread count of 0 stands for.
unsigned processor_count();

// The threads a reader or writer uses when asked for `requested`: 0 stands
// for the processor count, and no count goes past TTA_MAX_THREADS, decided
// before any thread starts.
unsigned thread_count_for(unsigned requested);

// Unit is the caller's own type with a run() member, called once per
// submission, on a worker or on the caller's thread; an exception from it is
// kept and rethrown by take(). Units come back as the type they went in as.
template <class Unit>
class work_window {
public:
    // workers threads (0: none, units run on the caller's thread); at most
    // max_bytes in flight (a single unit larger than that is still let in
    // when the window is empty). Throws std::system_error when a thread
    // cannot be started (no thread is left running then).
    work_window(unsigned workers, std::size_t max_bytes)
        : max_bytes_(max_bytes),
          // Two units a worker keep every worker busy while the caller takes
          // and submits; without workers one unit is in flight at a time.
          max_units_(workers ? 2 * std::size_t{workers} + 1 : 1) {
        try {
            pool_.reserve(workers);
            for (unsigned w = 0; w < workers; ++w) pool_.emplace_back([this] { worker_loop(); });
        } catch (...) {
            stop();
            throw;
        }
    }
    ~work_window() {
        clear();
        stop();
    }
    work_window(const work_window &) = delete;
    work_window &operator=(const work_window &) = delete;

    unsigned workers() const { return static_cast<unsigned>(pool_.size()); }
    // Whether a unit of this many bytes may be submitted now.
    bool has_room(std::size_t bytes) const {
        std::lock_guard<std::mutex> guard(lock_);
        if (order_.empty()) return true;
        return order_.size() < max_units_ && bytes <= max_bytes_ && bytes_in_flight_ <= max_bytes_ - bytes;
    }
    // Units in flight (submitted, not yet taken).
    std::size_t pending() const { return order_.size(); }
    bool empty() const { return order_.empty(); }

    // Hands a unit to the workers; bytes is what it holds (input and output).
    void submit(std::unique_ptr<Unit> unit, std::size_t bytes) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            // A deque's elements stay where they are as others come and go
            // at its ends, so the workers' queue may point into it.
            order_.push_back(entry{std::move(unit), nullptr, bytes, false});
            bytes_in_flight_ += bytes;
            if (!pool_.empty()) queue_.push_back(&order_.back());
        }
        if (!pool_.empty()) to_workers_.notify_one();
    }
    // The oldest unit once it has run; rethrows its failure (the unit is
    // then gone). Must not be called when empty().
    std::unique_ptr<Unit> take() {
        entry taken;
        {
            std::unique_lock<std::mutex> guard(lock_);
            to_caller_.wait(guard, [&] { return pool_.empty() || order_.front().done; });
            taken = std::move(order_.front());
            order_.pop_front();
            bytes_in_flight_ -= taken.bytes;
        }
        // No workers: the unit runs here.
        if (!taken.done) run(taken);
        if (taken.failure) std::rethrow_exception(taken.failure);
        return std::move(taken.unit);
    }
    // Drops every unit in flight (waiting for those being run).
    void clear() {
        std::unique_lock<std::mutex> guard(lock_);
        // Units no worker has started are dropped; those being run are waited for.
        queue_.clear();
        to_caller_.wait(guard, [&] { return running_ == 0; });
        order_.clear();
        bytes_in_flight_ = 0;
    }

private:
    struct entry {
        std::unique_ptr<Unit> unit;
        std::exception_ptr failure;
        std::size_t bytes = 0;
        bool done = false;
    };

    // Runs the unit, keeping its failure. Outside the lock on a worker: the
    // caller looks at failure and done only once done is set under the lock.
    static void run(entry &e) {
        try {
            e.unit->run();
        } catch (...) {
            e.failure = std::current_exception();
        }
        e.done = true;
    }

    void stop() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            closing_ = true;
        }
        to_workers_.notify_all();
        for (std::thread &t : pool_) t.join();
        pool_.clear();
    }

    void worker_loop() {
        for (;;) {
            entry *e;
            {
                std::unique_lock<std::mutex> guard(lock_);
                to_workers_.wait(guard, [&] { return closing_ || !queue_.empty(); });
                if (queue_.empty()) return;
                e = queue_.front();
                queue_.pop_front();
                ++running_;
            }
            std::exception_ptr failure;
            try {
                e->unit->run();
            } catch (...) {
                failure = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> guard(lock_);
                // Moved, so that the worker keeps no reference to the
                // exception once the caller may take it.
                e->failure = std::move(failure);
                e->done = true;
                --running_;
            }
            to_caller_.notify_all();
        }
    }

    std::vector<std::thread> pool_;
    std::deque<entry> order_;     // in submission order
    std::deque<entry *> queue_;   // waiting for a worker
    std::size_t max_bytes_;
    std::size_t max_units_;
    std::size_t bytes_in_flight_ = 0;
    std::size_t running_ = 0;  // units a worker is running now
    mutable std::mutex lock_;
    std::condition_variable to_workers_, to_caller_;
    bool closing_ = false;
};

}  // namespace tta

#endif  // TTA_WORK_WINDOW_H
