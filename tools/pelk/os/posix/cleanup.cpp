#include "os/cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace pelk::os {
namespace {

// Plain storage that the handler can read without allocating.
// Several files of a batch are written at once, each with a spool or two.
constexpr int max_temporaries = 64;
constexpr std::size_t max_path = 4096;
char temporaries[max_temporaries][max_path];
// 0 free, 1 taken while the path is written in, 2 in use.
std::atomic<int> temporary_used[max_temporaries];
// Threads that register and look up names take turns (the handler, which
// only reads slots in use, takes none).
std::mutex slots_lock;
std::atomic<bool> graceful{false};
std::atomic<int> stop_signal{0};

void remove_temporaries() {
    for (int i = 0; i < max_temporaries; ++i)
        if (temporary_used[i].load(std::memory_order_acquire) == 2) ::unlink(temporaries[i]);
}

extern "C" void remove_temporaries_and_die(int sig) {
    if (graceful.load() && stop_signal.exchange(sig) == 0) return;  // the batch stops between files
    remove_temporaries();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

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

void install_cleanup_handlers() {
    struct sigaction action {};
    action.sa_handler = remove_temporaries_and_die;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction inherited {};
        if (sigaction(sig, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
    // A closed pipe and a file-size limit show as write errors with a
    // message, not as a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void set_graceful_stop(bool on) { graceful.store(on); }

bool stop_requested() { return stop_signal.load() != 0; }

void end_by_stop_signal() {
    const int sig = stop_signal.load();
    remove_temporaries();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    std::_Exit(128 + sig);
}

}  // namespace pelk::os
