#include "os/process.h"

#include <fcntl.h>
#include <io.h>

#include "os/win32/native.h"  // windows.h, before shellapi.h

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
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

}  // namespace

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
    // The console shows pelk's UTF-8 text, and the progress line's
    // terminal sequences.
    SetConsoleOutputCP(CP_UTF8);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(err, &mode)) SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace pelk::os
