/*
 * Settles the thread count: hardware_concurrency() may return 0 when it cannot tell, and the cap
 * covers detected counts too.
 */
#include "stream/work_window.h"

#include <utility>

namespace tta {

unsigned processor_count() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? cores : 1;
}

unsigned thread_count_for(unsigned requested) {
    const unsigned threads = requested ? requested : processor_count();
    return threads < TTA_MAX_THREADS ? threads : TTA_MAX_THREADS;
}

}  // namespace tta
