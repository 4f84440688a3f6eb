/*
 * Works out which file a name stands for and changes names in folders: it resolves links, finds
 * hard links beside a file, removes files and creates folder chains. Files are compared through
 * their FileStatus, not by spelling.
 */
#include "os/identity.h"

#include <cerrno>

#include "os/win32/native.h"

namespace pelk::os {

// A path that is not a link, or does not exist, is its own target and counts as success; only a
// link that cannot be followed returns false, with errno set.
bool file_behind(const std::string &path, std::string &target) {
    FileStatus link;
    if (!link_status_of(path, link) || link.kind != Kind::link) {
        target = path;
        return true;
    }
    // Opened without FILE_FLAG_OPEN_REPARSE_POINT, so the handle is that of the file at the end of
    // the links. A broken link fails here.
    const HANDLE h = CreateFileW(system_name(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from(GetLastError());
        return false;
    }
    wchar_t name[32768];
    const DWORD n = GetFinalPathNameByHandleW(h, name, 32768, FILE_NAME_NORMALIZED);
    CloseHandle(h);
    // 0 is a failure, and a value of at least the buffer's size is the length needed, with no name
    // stored.
    if (n == 0 || n >= 32768) {
        errno = ENOENT;
        return false;
    }
    target = narrow(name, static_cast<int>(n));
    return true;
}

// Names come back in the form file was given: for "a.x" the folder searched is "." but the results
// are bare names, while for "d\a.x" they start with "d\". A folder that cannot be listed gives an
// empty result.
std::vector<std::string> other_names_in_folder(const std::string &file, const FileStatus &st) {
    std::vector<std::string> names;
    const std::size_t slash = file.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
    const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW(system_name(folder + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = narrow(found.cFileName);
        if (name == base || name == "." || name == ".." || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        const std::string path = folder + "\\" + name;
        FileStatus other;
        if (link_status_of(path, other) && same_file(other, st))
            names.push_back(slash == std::string::npos ? name : path);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}

// The rename into place was written through (MOVEFILE_WRITE_THROUGH):
// nothing of the folder is left to wait for.
int sync_folder_of(const std::string &) { return 0; }

int remove_file(const std::string &path) {
    if (DeleteFileW(system_name(path).c_str())) return 0;
    return set_errno_from(GetLastError());
}

int make_folders(const std::string &path) {
    // The parts after a drive ("C:") or a server's share (\\server\share).
    std::size_t start = 0;
    if (path.size() >= 2 && path[1] == ':') start = 2;
    // Creates each leading part in turn: "C:\a\b" gives "C:\a" at the second separator and the
    // whole path when at reaches its size.
    for (std::size_t at = start + 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/' && path[at] != '\\') continue;
        const std::string part = path.substr(0, at);
        if (part.empty() || part.back() == ':') continue;
        // These two errors do not settle the matter, since a drive's root or a folder we may not
        // write to can report them although it exists. The status check below decides.
        if (!CreateDirectoryW(system_name(part).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS &&
            GetLastError() != ERROR_ACCESS_DENIED)
            return set_errno_from(GetLastError());
        FileStatus st;
        if (!status_of(part, st)) return errno;
        if (st.kind != Kind::folder) return ENOTDIR;
    }
    return 0;
}

}  // namespace pelk::os
