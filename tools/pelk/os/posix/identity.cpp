/*
 * Works on names and the folders that hold them: following links, finding hard links, syncing,
 * removing and making folders. The functions that return a number give errno's value directly,
 * with 0 for success, while file_behind leaves it in errno.
 */
#include "os/identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "paths.h"

namespace pelk::os {

bool file_behind(const std::string &path, std::string &target) {
    struct stat link {};
    // A name that cannot be looked at is also handed back as it is, with true, so success does not
    // mean that the file exists.
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        target = path;
        return true;
    }
    char *resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return false;
    target = resolved;
    std::free(resolved);
    return true;
}

std::vector<std::string> other_names_in_folder(const std::string &file, const FileStatus &st) {
    const std::string folder = folder_of(file), base = base_of(file);
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        FileStatus other;
        // The listing already carries the inode number, so only names that match it cost a status
        // lookup; same_file then decides.
        if (name == base || entry->d_ino != st.index) continue;
        if (link_status_of(folder + "/" + name, other) && same_file(other, st))
            names.push_back(file == base ? name : folder + "/" + name);
    }
    closedir(dir);
    return names;
}

int sync_folder_of(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    // "a.tta" gives ".", "/a.tta" gives "/" and "out/a.tta" gives "out".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    // A file system that cannot sync folders says EINVAL: nothing to wait for.
    const int error = fsync(dir) == 0 || errno == EINVAL ? 0 : errno;
    ::close(dir);
    return error;
}

int remove_file(const std::string &path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int make_folders(const std::string &path) {
    // Each slash after the first character, and the end, closes a part: "a/b" makes "a" at 1 and
    // "a/b" at 3. An empty path makes nothing and returns 0.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        // EEXIST may mean a file of that name, hence the stat, which also accepts a link to a
        // folder.
        if (::mkdir(part.c_str(), 0777) == 0 || errno == EEXIST) {
            struct stat st {};
            if (::stat(part.c_str(), &st) != 0) return errno;
            if (!S_ISDIR(st.st_mode)) return ENOTDIR;
            continue;
        }
        return errno;
    }
    return 0;
}

}  // namespace pelk::os
