/*
 * Lists folders and identifies files by device and inode. A link is looked at twice, first as a
 * name and then as what it leads to, so a caller can tell links apart and still compare the
 * targets' ids to find a loop.
 */
#include "os/folders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace pelk::os {
namespace {

Kind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return Kind::regular;
    if (S_ISDIR(mode)) return Kind::folder;
    return Kind::other;
}

}  // namespace

int list_folder(const std::string &path, std::vector<FolderEntry> &entries) {
    const std::unique_ptr<DIR, int (*)(DIR *)> folder(opendir(path.c_str()), &closedir);
    if (!folder) return errno;
    const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    for (;;) {
        // readdir returns NULL both at the end and on an error. Clearing errno before each call
        // makes the value returned below 0 at the end, whatever the lookups of the previous entry
        // left in it.
        errno = 0;
        const dirent *entry = readdir(folder.get());
        if (!entry) return errno;
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        FolderEntry e;
        e.name = name;
        const std::string full = prefix + name;
        struct stat st {};
        if (lstat(full.c_str(), &st) != 0) {
            e.kind = Kind::missing;  // gone since it was listed
        } else {
            e.link = S_ISLNK(st.st_mode);
            // This stat overwrites st, so the kind and id below are the target's.
            if (e.link && stat(full.c_str(), &st) != 0) {
                e.kind = Kind::missing;
            } else {
                e.kind = kind_of_mode(st.st_mode);
                e.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
            }
        }
        entries.push_back(std::move(e));
    }
}

bool file_id(const std::string &path, FileId &id) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

}  // namespace pelk::os
