// Scratch folders, whole-file reads and writes, and the exit status of a
// child, for the suites that run pelk on files.
#ifndef PELK_SCRATCH_FILES_H
#define PELK_SCRATCH_FILES_H

#include <dirent.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace hostile {

// A folder in /tmp, removed with its contents at the end.
class scratch {
public:
    scratch() {
        char name[] = "/tmp/pelk-hostile-XXXXXX";
        path = mkdtemp(name);
    }
    ~scratch() { std::system(("rm -rf '" + path + "'").c_str()); }
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;
    std::string operator/(const std::string &name) const { return path + "/" + name; }
    // The names in it, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        if (DIR *d = opendir(path.c_str())) {
            while (dirent *e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
            closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string path;
};

inline void write_file(const std::string &path, const std::vector<std::uint8_t> &data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline std::vector<std::uint8_t> read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The exit status of child pid once it ends, or 128 + the signal that ended it.
inline int wait_status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace hostile

#endif  // PELK_SCRATCH_FILES_H
