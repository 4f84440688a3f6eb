#include "os/cleanup.h"

#include <atomic>
#include <cstdlib>

#include "os/temporary_slots.h"
#include "os/win32/native.h"

namespace pelk::os {
namespace {

// Read by the console's control handler, a thread of its own.
std::atomic<bool> graceful{false};
std::atomic<DWORD> stop_event{0};  // the event + 1; 0 for none

// Ctrl-C, Ctrl-Break, a closed console window, a logoff or shutdown: the
// temporary outputs go (those still open are only marked, and go as pelk
// ends), then the system ends pelk as it would have. In a batch the first
// Ctrl-C or Ctrl-Break only asks for the stop between files.
BOOL WINAPI on_stop(DWORD event) {
    DWORD none = 0;
    if (graceful.load() && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) &&
        stop_event.compare_exchange_strong(none, event + 1))
        return TRUE;
    remove_registered_temporaries();
    return FALSE;
}

}  // namespace

void remove_name_now(const char *path) { DeleteFileW(system_name(path).c_str()); }

void install_cleanup_handlers() { SetConsoleCtrlHandler(on_stop, TRUE); }

void set_graceful_stop(bool on) { graceful.store(on); }

bool stop_requested() { return stop_event.load() != 0; }

void end_by_stop_signal() {
    remove_registered_temporaries();
    // The exit status Windows gives a program ended by Ctrl-C.
    std::_Exit(static_cast<int>(STATUS_CONTROL_C_EXIT));
}

}  // namespace pelk::os
