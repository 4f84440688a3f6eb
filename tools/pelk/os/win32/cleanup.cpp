#include "os/cleanup.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "os/win32/native.h"

namespace pelk::os {
namespace {

// Plain storage that the console's control handler (a thread of its own)
// reads while the work goes on. Several files of a batch are written at
// once, each with a spool or two.
constexpr int max_temporaries = 64;
constexpr std::size_t max_path = 4096;
char temporaries[max_temporaries][max_path];
// 0 free, 1 taken while the path is written in, 2 in use.
std::atomic<int> temporary_used[max_temporaries];
std::atomic<bool> graceful{false};
std::atomic<DWORD> stop_event{0};  // the event + 1; 0 for none

void remove_temporaries() {
    for (int i = 0; i < max_temporaries; ++i)
        if (temporary_used[i].load(std::memory_order_acquire) == 2) DeleteFileW(system_name(temporaries[i]).c_str());
}

// Ctrl-C, Ctrl-Break, a closed console window, a logoff or shutdown: the
// temporary outputs go (those still open are only marked, and go as pelk
// ends), then the system ends pelk as it would have. In a batch the first
// Ctrl-C or Ctrl-Break only asks for the stop between files.
BOOL WINAPI on_stop(DWORD event) {
    DWORD none = 0;
    if (graceful.load() && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) &&
        stop_event.compare_exchange_strong(none, event + 1))
        return TRUE;
    remove_temporaries();
    return FALSE;
}

}  // namespace

bool register_temporary(const std::string &path) {
    if (path.size() >= max_path) return false;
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
    for (int i = 0; i < max_temporaries; ++i)
        if (temporary_used[i].load(std::memory_order_acquire) == 2 && path == temporaries[i])
            temporary_used[i].store(0, std::memory_order_release);
}

bool is_registered(const std::string &path) {
    for (int i = 0; i < max_temporaries; ++i)
        if (temporary_used[i].load(std::memory_order_acquire) == 2 && path == temporaries[i]) return true;
    return false;
}

void install_cleanup_handlers() { SetConsoleCtrlHandler(on_stop, TRUE); }

void set_graceful_stop(bool on) { graceful.store(on); }

bool stop_requested() { return stop_event.load() != 0; }

void end_by_stop_signal() {
    remove_temporaries();
    // The exit status Windows gives a program ended by Ctrl-C.
    std::_Exit(static_cast<int>(STATUS_CONTROL_C_EXIT));
}

}  // namespace pelk::os
