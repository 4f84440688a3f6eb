/*
 * Runs items through a fixed ring of places: the calling thread fills a place, a worker works on
 * it, and the calling thread consumes the results in item order. run_window starts the workers and
 * joins them before it returns or rethrows; one mutex guards the queue, the finished flags, the
 * stored exceptions and the closing flag. window_for picks the number of places and workers from
 * the frame's size and a thread count such as worker_threads gives.
 */
#include "parallel.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace pelk {
namespace {

unsigned configured_threads = 0;

}  // namespace

void set_worker_threads(unsigned threads) { configured_threads = threads; }

unsigned worker_threads() {
    if (configured_threads) return configured_threads;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? cores : 1;
}

// With 1 MiB frames and 4 threads, 20 frames fit the budget, so slots = min(20, 8) = 8 and workers
// = 4. With 30 MiB frames fit is 1, but the floor of 2 slots wins over the budget.
WindowSize window_for(std::size_t frame_bytes, unsigned threads) {
    const std::size_t fit = std::max<std::size_t>(1, window_budget_bytes / std::max<std::size_t>(1, frame_bytes));
    // Two frames per worker keep the workers busy while frames come and go.
    const auto slots = static_cast<std::uint32_t>(std::max<std::size_t>(2, std::min<std::size_t>(fit, 2u * threads)));
    const unsigned workers = std::max(1u, std::min(threads, slots));
    return {slots, workers};
}

void run_window(std::uint32_t count, std::uint32_t slots, unsigned workers,
                const std::function<void(std::uint32_t, std::uint32_t)> &produce,
                const std::function<void(unsigned, std::uint32_t)> &work,
                const std::function<void(std::uint32_t, std::uint32_t)> &consume) {
    std::mutex lock;
    std::condition_variable to_workers, to_caller;
    std::deque<std::uint32_t> queue;  // places ready for work
    std::vector<char> finished(slots, 0);
    std::vector<std::exception_ptr> failure(slots);
    bool closing = false;

    std::vector<std::thread> pool;
    auto stop = [&] {
        {
            std::lock_guard<std::mutex> guard(lock);
            closing = true;
        }
        to_workers.notify_all();
        for (std::thread &t : pool) t.join();
        pool.clear();
    };
    for (unsigned w = 0; w < workers; ++w) {
        pool.emplace_back([&, w] {
            for (;;) {
                std::uint32_t place;
                {
                    std::unique_lock<std::mutex> guard(lock);
                    to_workers.wait(guard, [&] { return closing || !queue.empty(); });
                    // Closing alone does not end a worker: places already queued are still worked,
                    // and stop waits for them.
                    if (queue.empty()) return;
                    place = queue.front();
                    queue.pop_front();
                }
                std::exception_ptr error;
                try {
                    work(w, place);
                } catch (...) {
                    error = std::current_exception();
                }
                {
                    std::lock_guard<std::mutex> guard(lock);
                    failure[place] = error;
                    finished[place] = 1;
                }
                to_caller.notify_one();
            }
        });
    }

    try {
        std::uint32_t produced = 0;
        for (std::uint32_t next = 0; next < count; ++next) {
            // Item i uses place i % slots, and this bound keeps a place from being refilled before
            // its last item is consumed: with 4 slots, item 4 waits until item 0 has left place 0.
            while (produced < count && produced - next < slots) {
                const std::uint32_t place = produced % slots;
                produce(produced, place);
                {
                    std::lock_guard<std::mutex> guard(lock);
                    // Cleared before the place is queued, or the wait below could take the
                    // previous item's flag for this one's.
                    finished[place] = 0;
                    queue.push_back(place);
                }
                to_workers.notify_one();
                ++produced;
            }
            const std::uint32_t place = next % slots;
            std::exception_ptr error;
            {
                std::unique_lock<std::mutex> guard(lock);
                to_caller.wait(guard, [&] { return finished[place] != 0; });
                error = failure[place];
                failure[place] = nullptr;
            }
            if (error) std::rethrow_exception(error);
            consume(next, place);
        }
    } catch (...) {
        // The workers hold references to this call's locals, so they are joined before the
        // exception leaves.
        stop();
        throw;
    }
    stop();
}

}  // namespace pelk
