/*
 * Turns the system's stat record into the portable FileStatus. The three lookups differ in the
 * call they make (stat, lstat or fstat) and share one conversion; each fills a local record first,
 * so on failure the caller's status keeps its old contents and errno is still the call's own.
 */
#include "os/status.h"

#include <sys/stat.h>

#include "os/posix/native_status.h"

namespace pelk::os {

FileStatus from_native(const struct stat &st) {
    FileStatus s;
    // A file has exactly one type, so the order of these tests is free. Kind::missing is never the
    // result, which same_file() needs to accept the file.
    s.kind = S_ISREG(st.st_mode)    ? Kind::regular
             : S_ISDIR(st.st_mode)  ? Kind::folder
             : S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? Kind::pipe
             : S_ISCHR(st.st_mode)  ? Kind::device
             : S_ISBLK(st.st_mode)  ? Kind::block_device
             : S_ISLNK(st.st_mode)  ? Kind::link
                                    : Kind::other;
    s.volume = static_cast<std::uint64_t>(st.st_dev);
    s.index = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.links = static_cast<std::uint64_t>(st.st_nlink);
    // The mask drops the file type, already held in kind: 0100644 becomes 0644, while 04755 keeps
    // its set-user-ID bit.
    s.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    s.owner = static_cast<std::uint32_t>(st.st_uid);
    s.group = static_cast<std::uint32_t>(st.st_gid);
    s.modified_seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    s.modified_nanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    return s;
}

bool status_of(const std::string &path, FileStatus &status) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    status = from_native(st);
    return true;
}

bool link_status_of(const std::string &path, FileStatus &status) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return false;
    status = from_native(st);
    return true;
}

bool status_of(int fd, FileStatus &status) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    status = from_native(st);
    return true;
}

}  // namespace pelk::os
