#include "os/cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace pelk::os {
namespace {

// Plain storage that the handler can read without allocating.
constexpr int max_temporaries = 8;
constexpr std::size_t max_path = 4096;
char temporaries[max_temporaries][max_path];
std::atomic<int> temporary_used[max_temporaries];

extern "C" void remove_temporaries_and_die(int sig) {
    for (int i = 0; i < max_temporaries; ++i)
        if (temporary_used[i].load(std::memory_order_acquire)) ::unlink(temporaries[i]);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

bool register_temporary(const std::string &path) {
    if (path.size() >= max_path) return false;
    for (int i = 0; i < max_temporaries; ++i) {
        if (!temporary_used[i].load(std::memory_order_acquire)) {
            std::memcpy(temporaries[i], path.c_str(), path.size() + 1);
            temporary_used[i].store(1, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void unregister_temporary(const std::string &path) {
    for (int i = 0; i < max_temporaries; ++i)
        if (temporary_used[i].load(std::memory_order_acquire) && path == temporaries[i])
            temporary_used[i].store(0, std::memory_order_release);
}

bool is_registered(const std::string &path) {
    for (int i = 0; i < max_temporaries; ++i)
        if (temporary_used[i].load(std::memory_order_acquire) && path == temporaries[i]) return true;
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

}  // namespace pelk::os
