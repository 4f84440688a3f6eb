// What pelk knows of a file, the same type on every system: its kind, which
// file it is (for "the same file" checks), its size, names, permissions and
// times.
#ifndef PELK_OS_STATUS_H
#define PELK_OS_STATUS_H

#include <cstdint>
#include <string>

namespace pelk::os {

// What a name is. pipe: a named pipe or a socket; device: a character
// device (/dev/null, a console); link: only from link_status_of.
enum class Kind { missing, regular, folder, pipe, device, block_device, link, other };

struct FileStatus {
    Kind kind = Kind::missing;
    std::uint64_t volume = 0;  // the device, or the volume's serial number
    std::uint64_t index = 0;   // the inode, or the file index
    std::uint64_t size = 0;
    std::uint64_t links = 0;   // names of the file
    std::uint32_t mode = 0;    // permission bits (07777); Windows: 0444 when read-only, else 0666
    std::uint32_t owner = 0, group = 0;
    std::int64_t modified_seconds = 0;  // since 1970
    std::uint32_t modified_nanoseconds = 0;
    bool regular() const { return kind == Kind::regular; }
};

// The file a name leads to (a link followed); false with errno set.
bool status_of(const std::string &path, FileStatus &status);
// The name itself (a link is Kind::link); false with errno set.
bool link_status_of(const std::string &path, FileStatus &status);
// The file open as fd; false with errno set.
bool status_of(int fd, FileStatus &status);

// Whether two looks at files saw the same existing file.
inline bool same_file(const FileStatus &a, const FileStatus &b) {
    return a.kind != Kind::missing && a.volume == b.volume && a.index == b.index;
}

}  // namespace pelk::os

#endif  // PELK_OS_STATUS_H
