#include "threads.h"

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

}  // namespace pelk
