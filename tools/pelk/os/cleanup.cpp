#include "os/cleanup.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "os/temporary_slots.h"

namespace pelk::os {
namespace {

// Plain storage that the stop handler can read without allocating or
// locking. Several files of a batch are written at once, each with a spool
// or two.
constexpr int max_temporaries = 64;
constexpr std::size_t max_path = 4096;
char temporaries[max_temporaries][max_path];
// 0 free, 1 taken while the path is written in, 2 in use.
std::atomic<int> temporary_used[max_temporaries];
// Threads that register and look up names take turns (the handler, which
// only reads slots in use, takes none).
std::mutex slots_lock;

}  // namespace

bool register_temporary(const std::string &path) {
    if (path.size() >= max_path) return false;
    const std::lock_guard<std::mutex> hold(slots_lock);
    for (int i = 0; i < max_temporaries; ++i) {
        int free = 0;
        if (temporary_used[i].compare_exchange_strong(free, 1, std::memory_order_acq_rel)) {
            std::memcpy(temporaries[i], path.c_str(), path.size() + 1);
            temporary_used[i].store(2, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void unregister_temporary(const std::string &path) {
    const std::lock_guard<std::mutex> hold(slots_lock);
    for (int i = 0; i < max_temporaries; ++i)
        if (temporary_used[i].load(std::memory_order_acquire) == 2 && path == temporaries[i])
            temporary_used[i].store(0, std::memory_order_release);
}

bool is_registered(const std::string &path) {
    const std::lock_guard<std::mutex> hold(slots_lock);
    for (int i = 0; i < max_temporaries; ++i)
        if (temporary_used[i].load(std::memory_order_acquire) == 2 && path == temporaries[i]) return true;
    return false;
}

void remove_registered_temporaries() {
    for (int i = 0; i < max_temporaries; ++i)
        if (temporary_used[i].load(std::memory_order_acquire) == 2) remove_name_now(temporaries[i]);
}

}  // namespace pelk::os
