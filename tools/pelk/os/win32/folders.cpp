/*
 * Lists a folder's entries with their kind and identity, and gives the identity of a single path.
 * The system's find calls supply names and link tags, while status_of supplies the kind, volume
 * and index that make up a FileId. Results are 0 or an errno value.
 */
#include "os/folders.h"

#include <cerrno>

#include "os/status.h"
#include "os/win32/native.h"

namespace pelk::os {

int list_folder(const std::string &path, std::vector<FolderEntry> &entries) {
    // An empty path stays empty, so the pattern is "*" and the current folder is listed.
    const std::string prefix = path.empty() || path.back() == '/' || path.back() == '\\' ? path : path + "\\";
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW(system_name(prefix + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return 0;  // nothing in it
        return set_errno_from(GetLastError());
    }
    do {
        const std::string name = narrow(found.cFileName);
        if (name == "." || name == "..") continue;
        FolderEntry e;
        e.name = name;
        // dwReserved0 holds the reparse tag only when the reparse attribute is set, hence the test
        // of both. Other reparse points, such as junctions, do not count as links.
        e.link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && found.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
        FileStatus st;
        if (!status_of(prefix + name, st)) {
            e.kind = Kind::missing;  // gone since it was listed, or a broken link
        } else {
            e.kind = st.kind == Kind::regular || st.kind == Kind::folder ? st.kind : Kind::other;
            e.id = {st.volume, st.index};
        }
        entries.push_back(std::move(e));
    } while (FindNextFileW(find, &found));
    // Read before FindClose can change it: the loop also ends on a real error, and only
    // ERROR_NO_MORE_FILES means the list is complete.
    const DWORD error = GetLastError();
    FindClose(find);
    return error == ERROR_NO_MORE_FILES ? 0 : set_errno_from(error);
}

bool file_id(const std::string &path, FileId &id) {
    FileStatus st;
    if (!status_of(path, st)) return false;
    id = {st.volume, st.index};
    return true;
}

}  // namespace pelk::os
