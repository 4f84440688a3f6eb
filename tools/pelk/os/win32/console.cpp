/*
 * Talks to the person at the console even when the standard streams are redirected, by opening
 * CONIN$ and CONOUT$ by name. A hidden read turns echo off and leaves the mode it found in two
 * file-level variables, from which a control handler restores it if the read is broken off.
 * Because that state is shared, only one hidden read may run at a time.
 */
#include "os/console.h"

#include <io.h>

#include "os/files.h"
#include "os/win32/native.h"

namespace pelk::os {
namespace {

// INVALID_HANDLE_VALUE means that no hidden read is under way and the handler has nothing to
// restore.
HANDLE echo_input = INVALID_HANDLE_VALUE;
DWORD saved_mode = 0;

// Ctrl-C or Ctrl-Break while echo is off: echo comes back first.
BOOL WINAPI restore_echo(DWORD) {
    if (echo_input != INVALID_HANDLE_VALUE) SetConsoleMode(echo_input, saved_mode);
    // FALSE hands the event on to the handlers installed earlier, so the temporary outputs are
    // still removed and pelk still ends.
    return FALSE;
}

void console_write(const std::string &text) {
    const HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return;
    const std::wstring w = wide(text);
    DWORD done = 0;
    WriteConsoleW(out, w.data(), static_cast<DWORD>(w.size()), &done, nullptr);
    CloseHandle(out);
}

}  // namespace

bool stderr_is_terminal() {
    if (was_console(2)) return true;
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int open_terminal() {
    const HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return -1;
    return descriptor_for(in, true);
}

void close_terminal(int terminal) {
    if (terminal >= 0) _close(terminal);
}

std::string read_hidden_line(int fd, const std::string &prompt) {
    const HANDLE in = handle_of(fd);
    DWORD mode = 0;
    if (!GetConsoleMode(in, &mode)) {
        // Not a console: a plain line.
        if (!prompt.empty()) {
            std::string shown = prompt;
            write_some(2, shown.data(), shown.size());
        }
        return read_plain_line(fd);
    }
    if (!prompt.empty()) console_write(prompt);
    saved_mode = mode;
    // Set after saved_mode, and both before the handler goes in: the handler takes a valid
    // echo_input as a sign that saved_mode may be used.
    echo_input = in;
    SetConsoleCtrlHandler(restore_echo, TRUE);
    SetConsoleMode(in, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
    std::wstring line;
    wchar_t buffer[256];
    // One read gives at most 256 UTF-16 units, so a longer line is gathered over several until its
    // line end shows up.
    for (;;) {
        DWORD got = 0;
        if (!ReadConsoleW(in, buffer, 256, &got, nullptr) || got == 0) break;
        line.append(buffer, got);
        if (line.find(L'\n') != std::wstring::npos || line.find(L'\r') != std::wstring::npos) break;
    }
    SetConsoleMode(in, saved_mode);
    echo_input = INVALID_HANDLE_VALUE;
    SetConsoleCtrlHandler(restore_echo, FALSE);
    // With echo off the Enter key moved nothing on the screen, so the line is ended here.
    console_write("\n");
    const std::size_t end = line.find_first_of(L"\r\n");
    if (end != std::wstring::npos) line.erase(end);
    return narrow(line.c_str(), static_cast<int>(line.size()));
}

}  // namespace pelk::os
