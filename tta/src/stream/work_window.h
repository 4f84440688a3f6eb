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
#include <vector>

#include <tta/tta.h>

namespace tta {

// A piece of work; callers derive their batch type from it. run() is called
// once per submission, on a worker or on the caller's thread. An exception
// from it is kept and rethrown by take().
class work_unit {
public:
    virtual ~work_unit() = default;
    virtual void run() = 0;

private:
    friend class work_window;
    std::exception_ptr failure_;
    std::size_t bytes_ = 0;
    bool done_ = false;
};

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

class work_window {
public:
    // workers threads (0: none, units run on the caller's thread); at most
    // max_bytes in flight (a single unit larger than that is still let in
    // when the window is empty). Throws std::system_error when a thread
    // cannot be started (no thread is left running then).
    work_window(unsigned workers, std::size_t max_bytes);
    ~work_window();
    work_window(const work_window &) = delete;
    work_window &operator=(const work_window &) = delete;

    unsigned workers() const { return static_cast<unsigned>(pool_.size()); }
    // Whether a unit of this many bytes may be submitted now.
    bool has_room(std::size_t bytes) const;
    // Units in flight (submitted, not yet taken).
    std::size_t pending() const { return order_.size(); }
    bool empty() const { return order_.empty(); }

    // Hands a unit to the workers; bytes is what it holds (input and output).
    void submit(std::unique_ptr<work_unit> unit, std::size_t bytes);
    // The oldest unit once it has run; rethrows its failure (the unit is
    // then gone). Must not be called when empty().
    std::unique_ptr<work_unit> take();
    // Drops every unit in flight (waiting for those being run).
    void clear();

private:
    void worker_loop();
    void stop();

    std::vector<std::thread> pool_;
    std::deque<std::unique_ptr<work_unit>> order_;  // in submission order
    std::deque<work_unit *> queue_;                 // waiting for a worker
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
