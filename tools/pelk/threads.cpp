/*
 * Picks the thread count by precedence: the calling thread's own value, then the process-wide one,
 * then the number of cores.
 */
#include "threads.h"

#include <thread>

namespace pelk {
namespace {

unsigned configured_threads = 0;
thread_local unsigned threads_here = 0;

}  // namespace

void set_worker_threads(unsigned threads) { configured_threads = threads; }

void set_worker_threads_here(unsigned threads) { threads_here = threads; }

unsigned worker_threads() {
    if (threads_here) return threads_here;
    if (configured_threads) return configured_threads;
    // The standard lets this return 0 when the count is unknown.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? cores : 1;
}

}  // namespace pelk
