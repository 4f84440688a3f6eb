#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "report.h"

namespace pelk {
namespace {

// Paths of temporary files to remove on a signal; plain storage that the
// handler can read without allocating.
constexpr int max_temporaries = 8;
constexpr std::size_t max_path = 4096;
char temporaries[max_temporaries][max_path];
volatile std::sig_atomic_t temporary_used[max_temporaries];

int register_temporary(const std::string &path) {
    if (path.size() >= max_path) return -1;
    for (int i = 0; i < max_temporaries; ++i) {
        if (!temporary_used[i]) {
            std::memcpy(temporaries[i], path.c_str(), path.size() + 1);
            temporary_used[i] = 1;
            return i;
        }
    }
    return -1;
}

void unregister_temporary(const std::string &path) {
    for (int i = 0; i < max_temporaries; ++i)
        if (temporary_used[i] && path == temporaries[i]) temporary_used[i] = 0;
}

extern "C" void remove_temporaries_and_die(int sig) {
    for (int i = 0; i < max_temporaries; ++i)
        if (temporary_used[i]) ::unlink(temporaries[i]);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

std::string folder_of(const std::string &path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t default_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool same_file(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void install_cleanup_handlers() {
    struct sigaction action {};
    action.sa_handler = remove_temporaries_and_die;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &action, nullptr);
    // A closed pipe shows as a write error with a message, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
}

OutputFile::OutputFile(const std::string &path, bool force, bool need_rewrite, const struct stat *input)
    : path_(path),
      name_(display_name(path, true)),
      force_(force),
      to_stdout_(path == "-"),
      spooled_(false),
      done_(false),
      fd_(-1),
      stream_fd_(-1),
      written_(0) {
    buffer_.reserve(1u << 18);
    struct stat existing {};
    const bool exists = !to_stdout_ && stat(path.c_str(), &existing) == 0;
    if (exists && (S_ISCHR(existing.st_mode) || S_ISFIFO(existing.st_mode))) {
        // A device or named pipe (/dev/null, say) is written into like
        // standard output, never replaced by a file.
        stream_fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (stream_fd_ < 0) throw Failure("cannot open " + path + ": " + system_error_text(errno));
        to_stdout_ = true;
    } else if (to_stdout_) {
        stream_fd_ = STDOUT_FILENO;
    }
    if (to_stdout_) {
        if (isatty(stream_fd_) == 1) {
            if (stream_fd_ == STDOUT_FILENO)
                throw UsageError("will not write audio data to a terminal; redirect standard output or name a file");
            ::close(stream_fd_);
            throw UsageError("will not write audio data to a terminal (" + path + "); name a file");
        }
        struct stat out {};
        if (input && fstat(stream_fd_, &out) == 0 && S_ISREG(out.st_mode) && same_file(out, *input))
            throw Failure("standard output is the input file itself");
        if (!need_rewrite) {
            fd_ = stream_fd_;
            return;
        }
        const char *tmpdir = std::getenv("TMPDIR");
        std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/pelk-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd_ = mkstemp(name.data());
        if (fd_ < 0) {
            const int error = errno;
            if (stream_fd_ != STDOUT_FILENO) ::close(stream_fd_);
            throw Failure("cannot create a temporary file in " + folder_of(pattern) + ": " + system_error_text(error));
        }
        ::unlink(name.data());  // unnamed: nothing to clean up, whatever happens
        spooled_ = true;
        return;
    }

    if (exists) {
        if (S_ISDIR(existing.st_mode)) throw Failure("output " + path + " is a folder");
        if (input && same_file(existing, *input)) throw Failure("output " + path + " is the input file itself");
        if (!force) throw Failure("output " + path + " already exists (use -f/--force to overwrite it)");
    }
    const std::string folder = folder_of(path);
    // The temporary name must fit where the target's does: NAME_MAX less the
    // 13 bytes of the dot and ".pelk-XXXXXX".
    std::string pattern = folder + "/." + base_of(path).substr(0, 200) + ".pelk-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ < 0) throw Failure("cannot create a file in " + folder + ": " + system_error_text(errno));
    temp_path_ = name.data();
    register_temporary(temp_path_);
    fchmod(fd_, default_mode());
}

OutputFile::~OutputFile() {
    if (!done_) abort();
}

void OutputFile::write_all(int fd, const void *data, std::size_t size) {
    const auto *p = static_cast<const std::uint8_t *>(data);
    while (size) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) throw Failure("cannot write " + name_ + ": the reading end was closed");
            throw Failure("cannot write " + name_ + ": " + system_error_text(errno));
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

void OutputFile::flush() {
    if (buffer_.empty()) return;
    write_all(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
}

void OutputFile::write(const void *data, std::size_t size) {
    const auto *p = static_cast<const std::uint8_t *>(data);
    if (buffer_.size() + size > buffer_.capacity()) flush();
    if (size >= buffer_.capacity())
        write_all(fd_, p, size);
    else
        buffer_.insert(buffer_.end(), p, p + size);
    written_ += size;
}

void OutputFile::write_at(std::uint64_t offset, const void *data, std::size_t size) {
    flush();
    const auto *p = static_cast<const std::uint8_t *>(data);
    while (size) {
        const ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Failure("cannot write " + name_ + ": " + system_error_text(errno));
        }
        p += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
}

void OutputFile::commit() {
    flush();
    if (to_stdout_) {
        if (spooled_) {
            if (lseek(fd_, 0, SEEK_SET) != 0) throw Failure("cannot read back the temporary file: " + system_error_text(errno));
            std::vector<std::uint8_t> chunk(1u << 18);
            for (;;) {
                const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
                if (n < 0) {
                    if (errno == EINTR) continue;
                    throw Failure("cannot read back the temporary file: " + system_error_text(errno));
                }
                if (n == 0) break;
                write_all(stream_fd_, chunk.data(), static_cast<std::size_t>(n));
            }
            ::close(fd_);
        }
        if (stream_fd_ != STDOUT_FILENO && ::close(stream_fd_) != 0) {
            stream_fd_ = -1;
            throw Failure("cannot write " + path_ + ": " + system_error_text(errno));
        }
        fd_ = -1;
        done_ = true;
        return;
    }
    if (fsync(fd_) != 0 && errno != EINVAL) throw Failure("cannot write " + path_ + ": " + system_error_text(errno));
    if (::close(fd_) != 0) {
        fd_ = -1;
        throw Failure("cannot write " + path_ + ": " + system_error_text(errno));
    }
    fd_ = -1;
    if (force_) {
        if (std::rename(temp_path_.c_str(), path_.c_str()) != 0)
            throw Failure("cannot create " + path_ + ": " + system_error_text(errno));
    } else if (::link(temp_path_.c_str(), path_.c_str()) == 0) {
        ::unlink(temp_path_.c_str());
    } else if (errno == EEXIST) {
        throw Failure("output " + path_ + " appeared while pelk was working; it was left as it is");
    } else {
        // File systems without hard links: check, then rename.
        struct stat existing {};
        if (stat(path_.c_str(), &existing) == 0)
            throw Failure("output " + path_ + " appeared while pelk was working; it was left as it is");
        if (std::rename(temp_path_.c_str(), path_.c_str()) != 0)
            throw Failure("cannot create " + path_ + ": " + system_error_text(errno));
    }
    unregister_temporary(temp_path_);
    temp_path_.clear();
    done_ = true;
}

void OutputFile::abort() {
    if (done_) return;
    done_ = true;
    if (to_stdout_) {
        // Data already handed to standard output cannot be taken back; what
        // is still buffered is dropped.
        if (spooled_ && fd_ >= 0) ::close(fd_);
        if (stream_fd_ >= 0 && stream_fd_ != STDOUT_FILENO) ::close(stream_fd_);
        buffer_.clear();
        fd_ = -1;
        return;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_path_.empty()) {
        ::unlink(temp_path_.c_str());
        unregister_temporary(temp_path_);
    }
}

}  // namespace pelk
