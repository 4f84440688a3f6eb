// 64-bit file offsets on 32-bit targets.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include "io/sink_io.h"

#include "common/file_names.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tta {
namespace {

class callback_writer : public byte_sink {
public:
    callback_writer(const tta_io &io, void *user) : io_(io), user_(user) {}
    // The callback reports success as 0. An empty write succeeds without calling it.
    bool write(const void *data, std::size_t size) override { return size == 0 || io_.write(user_, data, size) == 0; }
    bool seek(std::uint64_t offset) override { return io_.seek && io_.seek(user_, offset) == 0; }
    bool can_read() const override { return io_.read != nullptr; }
    std::int64_t read(void *buffer, std::size_t size) override {
        if (!io_.read) return -1;
        const std::int64_t got = io_.read(user_, buffer, size);
        // A count above the request is cut to size, so a caller never takes more bytes as valid
        // than its buffer holds; negative counts pass through as failures.
        return got > static_cast<std::int64_t>(size) ? static_cast<std::int64_t>(size) : got;
    }

private:
    tta_io io_;
    void *user_;
};

#ifdef _WIN32
// Exclusive creation fails with EEXIST when the name is taken, which file_sink relies on to try
// another. The mode is not used on this platform.
int open_new(const std::string &path, int mode) {
    (void)mode;
    std::wstring name;
    if (wide_name(path.c_str(), name)) return _wopen(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    return _open(path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
bool replace_file(const std::string &from, const std::string &to) {
    std::wstring a, b;
    // The wide call needs both names converted; if either fails, both go through the narrow call.
    if (wide_name(from.c_str(), a) && wide_name(to.c_str(), b))
        return MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}
std::FILE *stream_of(int fd) { return _fdopen(fd, "w+b"); }
void close_fd(int fd) { _close(fd); }
bool seek_file(std::FILE *f, std::uint64_t offset) { return _fseeki64(f, static_cast<long long>(offset), SEEK_SET) == 0; }
#else
int open_new(const std::string &path, int mode) {
    // The process umask may still clear bits of mode.
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
}
bool replace_file(const std::string &from, const std::string &to) { return std::rename(from.c_str(), to.c_str()) == 0; }
std::FILE *stream_of(int fd) { return fdopen(fd, "w+b"); }
void close_fd(int fd) { ::close(fd); }
bool seek_file(std::FILE *f, std::uint64_t offset) { return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0; }
#endif

// Owns the open temporary file and its name on disk: unless commit() succeeds, destruction removes
// it.
class file_writer : public byte_sink {
public:
    file_writer(std::FILE *file, std::string temporary, std::string target)
        : file_(file), temporary_(std::move(temporary)), target_(std::move(target)) {}
    ~file_writer() override {
        // Closed before removal, since Windows normally refuses to delete an open file. After
        // commit() the pointer is already null.
        if (file_) std::fclose(file_);
        if (!committed_) remove_file(temporary_.c_str());
    }
    bool write(const void *data, std::size_t size) override {
        return file_ && std::fwrite(data, 1, size, file_) == size;
    }
    bool seek(std::uint64_t offset) override { return file_ && seek_file(file_, offset); }
    bool can_read() const override { return true; }
    // The stream is open for update, so C requires a seek between a write and a following read,
    // and between a read and a write unless the read hit the end.
    std::int64_t read(void *buffer, std::size_t size) override {
        if (!file_) return -1;
        const std::size_t got = std::fread(buffer, 1, size, file_);
        // Bytes read before an error are still returned; -1 is given only when none came.
        return got == 0 && std::ferror(file_) ? -1 : static_cast<std::int64_t>(got);
    }
    bool commit() override {
        if (!file_) return false;
        // Closing flushes buffered bytes, so a full disk may show only here; the result is checked
        // before the target is replaced.
        const bool closed = std::fclose(file_) == 0;
        // fclose ends the stream even when it fails, so the destructor must not close it again.
        file_ = nullptr;
        if (!closed || !replace_file(temporary_, target_)) return false;
        committed_ = true;
        return true;
    }

private:
    std::FILE *file_;
    std::string temporary_;
    std::string target_;
    bool committed_ = false;
};

}  // namespace

std::unique_ptr<byte_sink> callback_sink(const tta_io &io, void *user) {
    return std::make_unique<callback_writer>(io, user);
}

std::unique_ptr<byte_sink> file_sink(const char *path) {
    const std::string target = path;
    // A replaced file's permission bits carry over, so that the stream is
    // never more readable than what it replaces; a new one gets the usual.
    int mode = 0666;
    struct stat existing;
    // Only the permission bits are kept: a st_mode of 0100640 gives 0640.
    if (::stat(path, &existing) == 0) mode = static_cast<int>(existing.st_mode & 0777);
    std::random_device entropy;
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The suffix follows the full target path, as in song.tta.part4821, so both names share a
        // directory and the rename needs no copy across file systems.
        const std::string temporary = target + ".part" + std::to_string(entropy() % 1000000u);
        const int fd = open_new(temporary, mode);
        if (fd < 0) {
            // Only a taken name is worth another try, up to 16 in all; other errors would recur.
            if (errno == EEXIST) continue;
            return nullptr;
        }
        std::FILE *file = stream_of(fd);
        if (!file) {
            // No stream took over the descriptor, so it is closed here and the new file removed by
            // hand.
            close_fd(fd);
            remove_file(temporary.c_str());
            return nullptr;
        }
        return std::make_unique<file_writer>(file, temporary, target);
    }
    return nullptr;
}

}  // namespace tta
