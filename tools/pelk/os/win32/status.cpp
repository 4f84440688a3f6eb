/*
 * Describes what a path or an open descriptor refers to by getting a handle and passing it to
 * status_of_handle, so both kinds of lookup build their result the same way. The two path forms
 * share one helper and differ only in whether a link is followed. On failure they return false and
 * leave the caller's status unwritten.
 */
#include "os/status.h"

#include <cerrno>

#include "os/win32/native.h"

namespace pelk::os {
namespace {

bool status_of_name(const std::string &path, FileStatus &status, bool follow) {
    // Without the backup flag CreateFileW refuses to open a folder.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE h = CreateFileW(system_name(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from(GetLastError());
        return false;
    }
    status = status_of_handle(h);
    // Only the symlink tag counts as a link; another reparse point keeps the kind found above.
    if (!follow) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
            (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && tag.ReparseTag == IO_REPARSE_TAG_SYMLINK)
            status.kind = Kind::link;
    }
    CloseHandle(h);
    return true;
}

}  // namespace

bool status_of(const std::string &path, FileStatus &status) { return status_of_name(path, status, true); }

bool link_status_of(const std::string &path, FileStatus &status) { return status_of_name(path, status, false); }

bool status_of(int fd, FileStatus &status) {
    const HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    status = status_of_handle(h);
    return true;
}

}  // namespace pelk::os
