// Which file a name is, and what --delete-input checks before an input goes:
// the output's folder on disk, the input's name still the file that was
// read, the removal itself.
#ifndef PELK_OS_IDENTITY_H
#define PELK_OS_IDENTITY_H

#include <string>
#include <vector>

#include "os/status.h"

namespace pelk::os {

// What a name (followed if it is a link) is.
Kind kind_of(const std::string &path);

// Whether the name (not followed if it is a link) is still the file seen as
// then: the same file, its size and modification time unchanged.
bool unchanged_since(const std::string &path, const FileStatus &then);

// The file a symbolic link leads to, or path itself when it is no link;
// false with errno set when the link cannot be followed.
bool file_behind(const std::string &path, std::string &target);

// The other names of a file (st, as seen at file) in its own folder, each
// as a path beside file: hard links that a rewrite would part from it.
std::vector<std::string> other_names_in_folder(const std::string &file, const FileStatus &st);

// Syncs the folder that holds path, so that a name given in it is on disk.
// 0, or the error's number.
int sync_folder_of(const std::string &path);

// Removes a name; 0, or the error's number.
int remove_file(const std::string &path);

// Makes a folder and the folders above it that are missing (as mkdir -p,
// with the usual permissions less the umask); 0 when it is there, or the
// error's number (ENOTDIR when a part is no folder).
int make_folders(const std::string &path);

}  // namespace pelk::os

#endif  // PELK_OS_IDENTITY_H
