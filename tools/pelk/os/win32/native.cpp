/*
 * Converts between the UTF-8, errno and descriptor world of the rest of pelk and the UTF-16, Win32
 * error and handle world of the system. Names pass through system_name on their way into system
 * calls and through narrow on their way back. Errors pass through set_errno_from, and
 * status_of_handle turns file information into the common FileStatus.
 */
#include "os/win32/native.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <vector>

namespace pelk::os {

std::wstring wide(const std::string &utf8) {
    if (utf8.empty()) return {};
    // The first call only measures and the second converts. Bytes that are not valid UTF-8 become
    // replacement characters, because no flag asks for an error.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(const wchar_t *utf16, int length) {
    // A negative length means the text ends at its null; otherwise it need not have one.
    if (length < 0) length = static_cast<int>(wcslen(utf16));
    if (length == 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16, length, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring system_name(const std::string &path) {
    std::wstring name = wide(path);
    for (wchar_t &c : name)
        if (c == L'/') c = L'\\';
    // Below MAX_PATH (less room for a temporary file's suffix) the name
    // goes as it is; beyond it only the \\?\ form reaches the file.
    if (name.size() < 200 || name.compare(0, 4, L"\\\\?\\") == 0) return name;
    const DWORD n = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (n == 0) return name;
    std::vector<wchar_t> full(n + 1);
    GetFullPathNameW(name.c_str(), n + 1, full.data(), nullptr);
    const std::wstring absolute(full.data());
    // A share such as \\server\share\x becomes \\?\UNC\server\share\x, and C:\x becomes \\?\C:\x.
    if (absolute.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + absolute.substr(2);
    return L"\\\\?\\" + absolute;
}

int set_errno_from(DWORD error) {
    static const struct {
        DWORD error;
        int value;
    } table[] = {
        {ERROR_FILE_NOT_FOUND, ENOENT}, {ERROR_PATH_NOT_FOUND, ENOENT}, {ERROR_INVALID_DRIVE, ENOENT},
        {ERROR_BAD_NETPATH, ENOENT},
        // A name Windows cannot hold (one with * or ? that matched nothing)
        // names no file.
        {ERROR_INVALID_NAME, ENOENT},
        {ERROR_ACCESS_DENIED, EACCES}, {ERROR_WRITE_PROTECT, EACCES},
        {ERROR_SHARING_VIOLATION, EBUSY}, {ERROR_LOCK_VIOLATION, EBUSY},
        {ERROR_FILE_EXISTS, EEXIST}, {ERROR_ALREADY_EXISTS, EEXIST},
        {ERROR_DISK_FULL, ENOSPC}, {ERROR_HANDLE_DISK_FULL, ENOSPC},
        {ERROR_BAD_PATHNAME, EINVAL}, {ERROR_INVALID_PARAMETER, EINVAL},
        {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG}, {ERROR_DIRECTORY, ENOTDIR},
        {ERROR_NOT_ENOUGH_MEMORY, ENOMEM}, {ERROR_OUTOFMEMORY, ENOMEM},
        {ERROR_BROKEN_PIPE, EPIPE}, {ERROR_NO_DATA, EPIPE}, {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    };
    // An error the table does not list is reported as EIO, so the result is never 0, even for
    // error 0.
    int e = EIO;
    for (const auto &entry : table)
        if (entry.error == error) e = entry.value;
    errno = e;
    return e;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

int descriptor_for(HANDLE handle, bool writable) {
    // _O_BINARY keeps the runtime from translating line ends and from taking Ctrl-Z as the end of
    // the file.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), (writable ? _O_RDWR : _O_RDONLY) | _O_BINARY);
    if (fd < 0) CloseHandle(handle);
    return fd;
}

FileStatus status_of_handle(HANDLE handle) {
    FileStatus s;
    const DWORD type = GetFileType(handle);
    // Pipes and devices return before the volume, index and size are filled in, so only the kind
    // means anything for them.
    if (type == FILE_TYPE_PIPE) {
        s.kind = Kind::pipe;
        return s;
    }
    if (type == FILE_TYPE_CHAR) {
        s.kind = Kind::device;
        return s;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        s.kind = Kind::other;
        return s;
    }
    s.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::folder : Kind::regular;
    s.volume = info.dwVolumeSerialNumber;
    // Together with the volume serial number this identifies the file, whatever name it was opened
    // by.
    s.index = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    s.size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    s.links = info.nNumberOfLinks;
    s.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    // 100 ns steps since 1601.
    const std::uint64_t t = std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32 | info.ftLastWriteTime.dwLowDateTime;
    // The steps between 1601 and 1970. A time 15000000 steps after it gives 1 second and 5000000 *
    // 100 = 500000000 nanoseconds.
    constexpr std::uint64_t epoch = 116444736000000000ull;
    const std::int64_t since = static_cast<std::int64_t>(t - epoch);
    s.modified_seconds = since / 10000000;
    s.modified_nanoseconds = static_cast<std::uint32_t>((since % 10000000) * 100);
    // Before 1970 the remainder is negative and turns into a huge unsigned value: -1 step gives
    // -100, stored as 4294967196. Such times lose their fraction.
    if (s.modified_nanoseconds > 999999999u) s.modified_nanoseconds = 0;
    return s;
}

}  // namespace pelk::os
