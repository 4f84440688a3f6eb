#include "os/process.h"

#include <fcntl.h>
#include <io.h>

#include "os/win32/native.h"  // windows.h, before shellapi.h

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The C runtime's own expansion of the narrow arguments is off: pelk reads
// the UTF-16 command line and expands wildcards itself.
extern "C" {
int _dowildcard = 0;
}

namespace pelk::os {
namespace {

wchar_t lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// * and ? as cmd.exe users mean them, letters in either case (names on
// Windows are); checked on the long name, since the system's own match
// also takes the short 8.3 names.
bool matches(const wchar_t *pattern, const wchar_t *name) {
    if (*pattern == L'\0') return *name == L'\0';
    if (*pattern == L'*') {
        for (const wchar_t *rest = name;; ++rest) {
            if (matches(pattern + 1, rest)) return true;
            if (*rest == L'\0') return false;
        }
    }
    if (*name == L'\0') return false;
    if (*pattern != L'?' && lower(*pattern) != lower(*name)) return false;
    return matches(pattern + 1, name + 1);
}

// The names argument's wildcards match in its folder, or argument itself
// when it has none or nothing matches.
void expand(const std::wstring &argument, std::vector<std::string> &out) {
    const std::size_t slash = argument.find_last_of(L"/\\:");
    const std::wstring folder = slash == std::wstring::npos ? L"" : argument.substr(0, slash + 1);
    const std::wstring pattern = slash == std::wstring::npos ? argument : argument.substr(slash + 1);
    if (pattern.find_first_of(L"*?") == std::wstring::npos ||
        folder.find_first_of(L"*?") != std::wstring::npos) {
        out.push_back(narrow(argument.c_str(), static_cast<int>(argument.size())));
        return;
    }
    std::vector<std::string> found;
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW((folder + L"*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            // As a POSIX shell: a name with a dot in front only for a pattern that has one.
            if (name[0] == L'.' && pattern[0] != L'.') continue;
            if (matches(pattern.c_str(), name.c_str())) {
                const std::wstring path = folder + name;
                found.push_back(narrow(path.c_str(), static_cast<int>(path.size())));
            }
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    if (found.empty()) {
        out.push_back(narrow(argument.c_str(), static_cast<int>(argument.size())));
        return;
    }
    std::sort(found.begin(), found.end());
    out.insert(out.end(), found.begin(), found.end());
}

std::vector<std::string> arguments;
std::vector<char *> pointers;

// Text for the console: standard output and error, when they are the
// console, become a pipe whose UTF-8 a thread shows as UTF-16 through
// WriteConsoleW, in the order it was written.
bool console_at_start[3] = {};
HANDLE relay_console = INVALID_HANDLE_VALUE;
HANDLE relay_read = INVALID_HANDLE_VALUE;
HANDLE relay_thread = nullptr;

DWORD WINAPI relay(void *) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(relay_read, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
        pending.append(buffer, got);
        // Up to the last whole UTF-8 sequence; the rest waits for its bytes.
        std::size_t whole = pending.size();
        std::size_t back = 0;
        while (back < 4 && back < whole && (static_cast<unsigned char>(pending[whole - 1 - back]) & 0xC0) == 0x80) ++back;
        if (back < whole) {
            const auto lead = static_cast<unsigned char>(pending[whole - 1 - back]);
            const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (need > back + 1) whole -= back + 1;
        }
        const std::wstring text = wide(pending.substr(0, whole));
        pending.erase(0, whole);
        DWORD done = 0;
        if (!text.empty()) WriteConsoleW(relay_console, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
    }
    if (!pending.empty()) {
        const std::wstring text = wide(pending);
        DWORD done = 0;
        WriteConsoleW(relay_console, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
    }
    return 0;
}

// At exit: what is buffered goes out, the pipe closes, and the thread shows
// the rest before pelk ends.
void finish_relay() {
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd : {1, 2})
        if (console_at_start[fd]) _close(fd);
    WaitForSingleObject(relay_thread, 5000);
}

void start_relay() {
    DWORD mode = 0;
    console_at_start[1] = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
    console_at_start[2] = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
    if (!console_at_start[1] && !console_at_start[2]) return;
    const HANDLE console = GetStdHandle(console_at_start[2] ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    HANDLE write_end = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), console, GetCurrentProcess(), &relay_console, 0, FALSE,
                         DUPLICATE_SAME_ACCESS) ||
        !CreatePipe(&relay_read, &write_end, nullptr, 0)) {
        console_at_start[1] = console_at_start[2] = false;
        return;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(write_end), _O_WRONLY | _O_BINARY);
    relay_thread = CreateThread(nullptr, 0, relay, nullptr, 0, nullptr);
    if (fd < 0 || !relay_thread) {
        console_at_start[1] = console_at_start[2] = false;
        return;
    }
    for (int std_fd : {1, 2}) {
        if (!console_at_start[std_fd]) continue;
        std::fflush(std_fd == 1 ? stdout : stderr);
        _dup2(fd, std_fd);
    }
    _close(fd);
    // Shown as it is written, not when a buffer fills.
    if (console_at_start[1]) std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::atexit(finish_relay);
}

}  // namespace

bool was_console(int fd) { return (fd == 1 || fd == 2) && console_at_start[fd]; }

void start_process(int &argc, char **&argv) {
    int count = 0;
    wchar_t **given = CommandLineToArgvW(GetCommandLineW(), &count);
    if (given) {
        arguments.clear();
        for (int i = 0; i < count; ++i) {
            if (i == 0)
                arguments.push_back(narrow(given[0]));
            else
                expand(given[i], arguments);
        }
        LocalFree(given);
        pointers.clear();
        for (std::string &a : arguments) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        argc = static_cast<int>(arguments.size());
        argv = pointers.data();
    }
    // Audio data pass through the standard streams byte for byte.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The console takes the progress line's terminal sequences, and shows
    // pelk's text as UTF-16.
    for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        DWORD mode = 0;
        const HANDLE h = GetStdHandle(which);
        if (GetConsoleMode(h, &mode)) SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    start_relay();
}

unsigned long process_id() { return GetCurrentProcessId(); }

}  // namespace pelk::os
