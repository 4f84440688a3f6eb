// Which file a name is, and what --delete-input checks before an input goes:
// the output's folder on disk, the input's name still the file that was
// read, the removal itself.
#ifndef PELK_OS_IDENTITY_H
#define PELK_OS_IDENTITY_H

#include <sys/stat.h>

#include <string>

namespace pelk::os {

// What a name (followed if it is a link) is.
enum class Kind { missing, regular, folder, other };
Kind kind_of(const std::string &path);

// Whether two looks at files saw the same existing file.
bool same_file(const struct stat &a, const struct stat &b);

// Whether the name (not followed if it is a link) is still the file seen as
// then: the same file, its size and modification time unchanged.
bool unchanged_since(const std::string &path, const struct stat &then);

// Syncs the folder that holds path, so that a name given in it is on disk.
// 0, or the error's number.
int sync_folder_of(const std::string &path);

// Removes a name; 0, or the error's number.
int remove_file(const std::string &path);

}  // namespace pelk::os

#endif  // PELK_OS_IDENTITY_H
