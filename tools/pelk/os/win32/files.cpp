/*
 * Provides descriptor-based file access on top of Win32 handles. Files are opened with CreateFileW
 * and wrapped into descriptors, which later calls use either through the C runtime or, by way of
 * handle_of, directly on the handle. A failed open returns -1 with errno translated from the Win32
 * error. Sequential and positioned access share one file offset, which the positioned calls put
 * back. A single read or write moves at most 1 GiB, so callers must loop.
 */
#include "os/files.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>

#include "os/win32/native.h"
#include "report.h"

namespace pelk::os {

// FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too, so a caller such as open_secret_file
// learns what the path is from its status instead of from a failed open.
int open_for_reading(const std::string &path) {
    // Others may read, write, rename and remove it meanwhile, as on POSIX.
    const HANDLE h = CreateFileW(system_name(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from(GetLastError());
        return -1;
    }
    return descriptor_for(h, false);
}

std::FILE *open_stream_for_reading(const std::string &path) {
    const int fd = open_for_reading(path);
    if (fd < 0) return nullptr;
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // and has to be closed here.
    std::FILE *file = _fdopen(fd, "rb");
    if (!file) _close(fd);
    return file;
}

int duplicate(int fd) { return _dup(fd); }

bool is_terminal(int fd) {
    if (was_console(fd)) return true;
    DWORD mode = 0;
    return GetConsoleMode(handle_of(fd), &mode) != 0;
}

// Only disk files have a position; pipes and consoles give -1, and seek_to refuses them in the
// same way.
std::int64_t position_of(int fd) {
    if (GetFileType(handle_of(fd)) != FILE_TYPE_DISK) return -1;
    return _lseeki64(fd, 0, SEEK_CUR);
}

bool seek_to(int fd, std::uint64_t offset) {
    if (GetFileType(handle_of(fd)) != FILE_TYPE_DISK) return false;
    return _lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) >= 0;
}

namespace {

// A positioned read or write (call) moves the handle's offset: it is put
// back, so that reads and writes in order go on where they were.
template <typename Call>
std::int64_t at_offset(int fd, std::size_t n, std::uint64_t offset, Call call) {
    const HANDLE h = handle_of(fd);
    LARGE_INTEGER zero{}, here{};
    if (!SetFilePointerEx(h, zero, &here, FILE_CURRENT)) {
        set_errno_from(GetLastError());
        return -1;
    }
    // On a handle opened for synchronous use the OVERLAPPED only says where to start. Offset
    // 0x100000005 is split into Offset 5 and OffsetHigh 1.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    const DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    const BOOL ok = call(h, want, &done, &at);
    // Taken before the offset is put back, since that call may change the last error.
    const DWORD error = GetLastError();
    SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
    if (!ok) {
        // Reading at or past the end is an error to ReadFile when an offset is given; callers
        // expect 0 there, as from pread.
        if (error == ERROR_HANDLE_EOF) return 0;
        set_errno_from(error);
        SetLastError(error);  // for write_failure_text
        return -1;
    }
    return done;
}

}  // namespace

std::int64_t read_at(int fd, void *buffer, std::size_t n, std::uint64_t offset) {
    return at_offset(fd, n, offset, [buffer](HANDLE h, DWORD want, DWORD *got, OVERLAPPED *at) {
        return ReadFile(h, buffer, want, got, at);
    });
}

std::int64_t write_at(int fd, const void *buffer, std::size_t n, std::uint64_t offset) {
    return at_offset(fd, n, offset, [buffer](HANDLE h, DWORD want, DWORD *done, OVERLAPPED *at) {
        return WriteFile(h, buffer, want, done, at);
    });
}

// May write less than n: the count is capped at 1 GiB because _write takes an unsigned count and
// returns an int.
std::int64_t write_some(int fd, const void *buffer, std::size_t n) {
    const unsigned want = n > 0x40000000u ? 0x40000000u : static_cast<unsigned>(n);
    return _write(fd, buffer, want);
}

std::string write_failure_text() {
    // Both error values are read first, before any other call can change them. A closed pipe is
    // recognised by its Win32 code; otherwise errno is preferred, and the Win32 error is
    // translated only when errno is 0.
    const int error = errno;
    const DWORD system_error = GetLastError();
    if (system_error == ERROR_BROKEN_PIPE || system_error == ERROR_NO_DATA) return "the reading end was closed";
    return system_error_text(error ? error : set_errno_from(system_error));
}

bool open_stream_target(const std::string &, int &) { return false; }

std::int64_t read_some(int fd, void *buffer, std::size_t n) {
    const unsigned want = n > 0x40000000u ? 0x40000000u : static_cast<unsigned>(n);
    const int got = _read(fd, buffer, want);
    // The writing end of a pipe closed: the end of the input.
    if (got < 0 && GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return got;
}

bool close_file(int fd) { return _close(fd) == 0; }

// Opens first and judges afterwards, so kind describes the very file that will be read. A folder
// or a device other than a console opens but comes back with readable false; the caller has to
// check that and close the descriptor.
int open_secret_file(const std::string &path, SecretFile &kind) {
    const int fd = open_for_reading(path);
    if (fd < 0) return -1;
    const FileStatus st = status_of_handle(handle_of(fd));
    kind.terminal = is_terminal(fd);
    kind.readable = st.kind == Kind::regular || st.kind == Kind::pipe || kind.terminal;
    // Who else may read it is the file's access list, which pelk leaves alone.
    kind.shared = false;
    return fd;
}

// The open asked for reads in order already; pipes keep their size.
void read_ahead(int) {}
void widen_pipe(int) {}

int redirect_standard_error(std::FILE *to) {
    // Text still in the buffer belongs to the old destination, so it goes out before descriptor 2
    // changes.
    std::fflush(stderr);
    // The copy keeps the old standard error alive. It is returned for restore_standard_error,
    // which puts it back and closes it; -1 means nothing was redirected.
    const int saved = _dup(2);
    if (saved >= 0 && _dup2(_fileno(to), 2) < 0) {
        _close(saved);
        return -1;
    }
    return saved;
}

void restore_standard_error(int saved) {
    std::fflush(stderr);
    _dup2(saved, 2);
    _close(saved);
}

std::string temporary_folder() {
    wchar_t folder[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 2, folder);
    if (n == 0 || n > MAX_PATH + 1) return ".";
    // Trailing separators go, so that names can be joined with one: "C:\Temp\" becomes "C:\Temp".
    // Three characters are kept, because "C:\" without its separator would mean the current folder
    // of that drive.
    std::string path = narrow(folder, static_cast<int>(n));
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

int open_unnamed_file(const std::string &folder) {
    // Removed by the system when its last handle closes, however pelk ends.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Process, clock and attempt make a clash unlikely; CREATE_NEW makes it harmless, as a
        // taken name fails and the next attempt number is tried.
        const std::string name = folder + "\\pelk-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(GetTickCount64() % 1000000) + "-" + std::to_string(attempt) + ".tmp";
        const HANDLE h = CreateFileW(system_name(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                     nullptr);
        if (h != INVALID_HANDLE_VALUE) return descriptor_for(h, true);
        // Only a taken name is worth another attempt; a missing folder or denied access would fail
        // the same way each time.
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    set_errno_from(GetLastError());
    return -1;
}

}  // namespace pelk::os
