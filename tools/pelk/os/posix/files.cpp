/*
 * A thin layer over the system's calls on descriptors. Most failures stay in errno for the caller,
 * who must read it before another call changes it. The loops hide interruption by a signal but not
 * short counts, so a caller with more to move goes on from the count, as tty_write does.
 * Descriptors returned here are the caller's to close.
 */
#include "os/files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "report.h"

namespace pelk::os {

int open_for_reading(const std::string &path) {
    for (;;) {
        // A signal while a named pipe waits for its writer cuts the open short.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

std::FILE *open_stream_for_reading(const std::string &path) { return std::fopen(path.c_str(), "rb"); }

int duplicate(int fd) { return ::dup(fd); }

bool is_terminal(int fd) { return isatty(fd) == 1; }

std::int64_t position_of(int fd) { return lseek(fd, 0, SEEK_CUR); }

bool seek_to(int fd, std::uint64_t offset) { return lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0; }

// Unlike read_some, this hands an interrupted read back as -1 with EINTR; OutputFile::read_at
// makes the retry itself.
std::int64_t read_at(int fd, void *buffer, std::size_t n, std::uint64_t offset) {
    return ::pread(fd, buffer, n, static_cast<off_t>(offset));
}

std::int64_t write_some(int fd, const void *buffer, std::size_t n) {
    for (;;) {
        const ssize_t done = ::write(fd, buffer, n);
        if (done < 0 && errno == EINTR) continue;
        return done;
    }
}

std::int64_t write_at(int fd, const void *buffer, std::size_t n, std::uint64_t offset) {
    for (;;) {
        const ssize_t done = ::pwrite(fd, buffer, n, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        return done;
    }
}

std::string write_failure_text() {
    // Taken first, because building the strings below may change errno.
    const int error = errno;
    if (error == EPIPE) return "the reading end was closed";
    if (error == EFBIG) return system_error_text(error) + " (the limit on file size, ulimit -f, was reached)";
    return system_error_text(error);
}

bool open_stream_target(const std::string &path, int &fd) {
    struct stat st {};
    // The kind is checked before the open, so a regular file is left alone and fd stays untouched
    // when the answer is false.
    if (stat(path.c_str(), &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) return false;
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    return true;
}

std::int64_t read_some(int fd, void *buffer, std::size_t n) {
    for (;;) {
        const ssize_t done = ::read(fd, buffer, n);
        if (done < 0 && errno == EINTR) continue;
        return done;
    }
}

bool close_file(int fd) { return ::close(fd) == 0; }

int open_secret_file(const std::string &path, SecretFile &kind) {
    // O_NONBLOCK keeps the open from waiting, as it would on a named pipe without a writer. It is
    // cleared again before the return.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    kind.terminal = isatty(fd) == 1;
    kind.readable = fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || kind.terminal);
    // Any permission bit for group or others counts: 0640 & 0077 is 0040, so the file is shared,
    // while 0600 gives 0.
    kind.shared = kind.readable && S_ISREG(st.st_mode) && (st.st_mode & 0077);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void read_ahead(int fd) {
#ifdef POSIX_FADV_SEQUENTIAL
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#else
    (void)fd;
#endif
}

void widen_pipe(int fd) {
#ifdef F_SETPIPE_SZ
    (void)fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#else
    (void)fd;
#endif
}

int redirect_standard_error(std::FILE *to) {
    const int saved = ::dup(STDERR_FILENO);
    if (saved >= 0 && ::dup2(fileno(to), STDERR_FILENO) < 0) {
        ::close(saved);
        return -1;
    }
    return saved;
}

void restore_standard_error(int saved) {
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
}

std::string temporary_folder() {
    const char *tmpdir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return tmpdir && *tmpdir ? tmpdir : "/tmp";
}

int open_unnamed_file(const std::string &folder) {
    int fd = -1;
#ifdef O_TMPFILE
    // Any failure here, not just a file system without such files, falls through to the named file
    // below.
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string pattern = folder + "/pelk-XXXXXX";
    // mkostemp writes the name it picked over the X's, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    fd = mkostemp(name.data(), O_CLOEXEC);
    // Kept across the unlink and the mask change, so that the caller sees why mkostemp failed.
    const int error = errno;
    if (fd >= 0) ::unlink(name.data());
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return fd;
}

}  // namespace pelk::os
