// Folders: their entries and which folder a name is, for walking a tree of
// inputs (-r) with symbolic links told apart and loops found.
#ifndef PELK_OS_FOLDERS_H
#define PELK_OS_FOLDERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "os/identity.h"

namespace pelk::os {

// Which file a name is: the same pair for the same file, whatever the path.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId &other) const { return device == other.device && inode == other.inode; }
};

struct FolderEntry {
    std::string name;        // the name in its folder, not a path
    bool link = false;       // a symbolic link
    Kind kind = Kind::other;  // what it is, a link followed (missing: a broken link)
    FileId id;               // of the file it is (for a link, the one it leads to)
};

// The entries of a folder but "." and "..", in no set order; 0, or the
// error's number.
int list_folder(const std::string &path, std::vector<FolderEntry> &entries);

// Which file a name is (a link followed); false with errno set when it cannot be looked at.
bool file_id(const std::string &path, FileId &id);

}  // namespace pelk::os

#endif  // PELK_OS_FOLDERS_H
