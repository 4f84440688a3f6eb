#include "os/cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "os/temporary_slots.h"

namespace pelk::os {
namespace {

std::atomic<bool> graceful{false};
std::atomic<int> stop_signal{0};

extern "C" void remove_temporaries_and_die(int sig) {
    if (graceful.load() && stop_signal.exchange(sig) == 0) return;  // the batch stops between files
    remove_registered_temporaries();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

void remove_name_now(const char *path) { ::unlink(path); }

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
    remove_registered_temporaries();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    std::_Exit(128 + sig);
}

}  // namespace pelk::os
