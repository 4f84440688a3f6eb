#include "os/cleanup.h"

#include <atomic>
#include <cstring>

#include "os/win32/native.h"

namespace pelk::os {
namespace {

// Plain storage that the console's control handler (a thread of its own)
// reads while the work goes on.
constexpr int max_temporaries = 8;
constexpr std::size_t max_path = 4096;
char temporaries[max_temporaries][max_path];
std::atomic<int> temporary_used[max_temporaries];

// Ctrl-C, Ctrl-Break, a closed console window, a logoff or shutdown: the
// temporary outputs go, then the system ends pelk as it would have.
BOOL WINAPI remove_temporaries(DWORD) {
    for (int i = 0; i < max_temporaries; ++i)
        if (temporary_used[i].load(std::memory_order_acquire)) DeleteFileW(system_name(temporaries[i]).c_str());
    return FALSE;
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

void install_cleanup_handlers() { SetConsoleCtrlHandler(remove_temporaries, TRUE); }

}  // namespace pelk::os
