#include "output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>  // kill(pid, 0)
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "os/cleanup.h"
#include "os/files.h"
#include "os/identity.h"
#include "os/posix/native_status.h"
#include "paths.h"
#include "report.h"
#include "spool_file.h"

namespace pelk {
namespace {

bool preserve_attributes = true;

// Write-back of the data is started in steps of this size as they are
// written, so that the sync before the rename has little left to do.
constexpr std::uint64_t write_back_step = 8u << 20;

// The umask can only be read by setting it: that is done once, before main()
// and its threads, so that no file or folder made meanwhile on another
// thread gets the mask 0 (a file more readable than asked).
mode_t mode_from_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}
const mode_t usual_mode = mode_from_umask();

mode_t default_mode() { return usual_mode; }

// ".NAME.pelk-" of the named temporary files of a target: the name is cut
// so that the whole fits where the target's name does (NAME_MAX).
std::string temporary_prefix(const std::string &target) { return "." + base_of(target).substr(0, 200) + ".pelk-"; }

// Names in folder that look like named temporary files (".*.pelk-*.tmp"),
// read once a run: a batch of many files in one folder reads it once (the
// files of a batch may be opened on several threads at once).
std::vector<std::string> temporary_names_in(const std::string &folder) {
    static std::mutex lock;
    static std::map<std::string, std::vector<std::string>> seen;
    const std::lock_guard<std::mutex> hold(lock);
    const auto found = seen.find(folder);
    if (found != seen.end()) return found->second;
    std::vector<std::string> &names = seen[folder];
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name[0] == '.' && name.find(".pelk-") != std::string::npos && name.size() > 4 &&
                name.compare(name.size() - 4, 4, ".tmp") == 0)
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// Removes named temporary files of the target that earlier runs left behind
// (a kill, a power cut): only files of ours whose process is gone.
void remove_stale_temporaries(const std::string &target) {
    const std::string folder = folder_of(target);
    const std::string prefix = temporary_prefix(target);
    const std::string suffix = ".tmp";
    for (const std::string &name : temporary_names_in(folder)) {
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const long pid = std::strtol(digits.c_str(), nullptr, 10);
        const std::string path = folder + "/" + name;
        const bool gone = pid == getpid() ? !os::is_registered(path) : (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
        struct stat st {};
        if (gone && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
            ::unlink(path.c_str());
    }
}

std::string write_error_text(int error) {
    if (error == EFBIG) return system_error_text(error) + " (the limit on file size, ulimit -f, was reached)";
    return system_error_text(error);
}

}  // namespace

void set_preserve_attributes(bool preserve) { preserve_attributes = preserve; }

OutputFile::OutputFile(const std::string &path, bool force, bool need_rewrite, const os::FileStatus *input)
    : OutputFile(path, force, need_rewrite, input, nullptr) {}

OutputFile::OutputFile(const std::string &path, const os::FileStatus &original, Rewrite)
    : OutputFile(path, true, true, nullptr, &original) {}

OutputFile::OutputFile(const std::string &path, bool force, bool need_rewrite, const os::FileStatus *input,
                       const os::FileStatus *rewritten)
    : path_(path),
      name_(display_name(path, true)),
      force_(force),
      to_stdout_(path == "-"),
      spooled_(false),
      done_(false),
      replacing_(false),
      have_input_(input != nullptr),
      rewrite_(rewritten != nullptr),
      fd_(-1),
      stream_fd_(-1),
      written_(0),
      on_disk_(0),
      written_back_(0),
      reserved_(0),
      input_(),
      replaced_() {
    if (input) input_ = *input;
    if (rewritten) replaced_ = *rewritten;
    buffer_.reserve(1u << 18);
    struct stat existing {};
    if (!to_stdout_ && !rewrite_ && stat(path.c_str(), &existing) == 0 &&
        (S_ISCHR(existing.st_mode) || S_ISFIFO(existing.st_mode))) {
        // A device or named pipe (/dev/null, say) is written into like
        // standard output, never replaced by a file.
        stream_fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (stream_fd_ < 0) throw Failure("cannot open " + name_ + ": " + system_error_text(errno));
        to_stdout_ = true;
    } else if (to_stdout_) {
        stream_fd_ = STDOUT_FILENO;
    }
    if (to_stdout_)
        open_stream(need_rewrite, input);
    else
        open_file(input);
}

// Standard output, a character device or a named pipe.
void OutputFile::open_stream(bool need_rewrite, const os::FileStatus *input) {
    if (isatty(stream_fd_) == 1) {
        if (stream_fd_ == STDOUT_FILENO)
            throw UsageError("will not write audio data to a terminal; redirect standard output or name a file");
        ::close(stream_fd_);
        throw UsageError("will not write audio data to a terminal (" + name_ + "); name a file");
    }
    struct stat out {};
    if (input && fstat(stream_fd_, &out) == 0 && S_ISREG(out.st_mode) && os::same_file(os::from_native(out), *input)) {
        if (stream_fd_ != STDOUT_FILENO) ::close(stream_fd_);
        throw Failure("standard output is the input file itself");
    }
    if (!need_rewrite) {
        fd_ = stream_fd_;
        return;
    }
    const std::string folder = os::temporary_folder();
    spool_name_ = "the temporary file in " + display_name(folder) + " that " + name_ + " is built in";
    fd_ = os::open_unnamed_file(folder);
    if (fd_ < 0) {
        const int error = errno;
        if (stream_fd_ != STDOUT_FILENO) ::close(stream_fd_);
        throw Failure("cannot create a temporary file in " + display_name(folder) + ": " + system_error_text(error));
    }
    spooled_ = true;
}

// A regular file: checked, then a temporary file in its folder.
void OutputFile::open_file(const os::FileStatus *input) {
    struct stat link {};
    struct stat existing {};
    if (lstat(path_.c_str(), &link) == 0) {
        if (stat(path_.c_str(), &existing) != 0) {
            if (S_ISLNK(link.st_mode) && errno == ENOENT)
                throw Failure("output " + name_ + " is a symbolic link to a file that does not exist; not written");
            throw Failure("cannot use output " + name_ + ": " + system_error_text(errno));
        }
        if (S_ISDIR(existing.st_mode)) throw Failure("output " + name_ + " is a folder");
        if (S_ISBLK(existing.st_mode)) throw Failure("output " + name_ + " is a block device; pelk does not write onto devices");
        if (!S_ISREG(existing.st_mode)) throw Failure("output " + name_ + " is not a regular file");
        if (rewrite_) {
            if (!os::same_file(os::from_native(existing), replaced_) || !S_ISREG(link.st_mode)) throw Failure(changed_text());
        } else if (input && os::same_file(os::from_native(existing), *input)) {
            throw Failure("output " + name_ + " is the input file itself");
        }
        if (!force_) throw Failure("output " + name_ + " already exists (use -f/--force to overwrite it)");
        replacing_ = true;
        replaced_ = os::from_native(existing);
    } else if (rewrite_) {
        throw Failure(changed_text());
    }
    const std::string folder = folder_of(path_);
    remove_stale_temporaries(path_);
#ifdef O_TMPFILE
    // Giving the unnamed file its name in commit() takes /proc (or, as root,
    // AT_EMPTY_PATH): without either the file is named from the start.
    if (access("/proc/self/fd", X_OK) == 0 || geteuid() == 0) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0) return;
    }
#endif
    name_temporary();
    fd_ = ::open(temp_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        const int error = errno;
        os::unregister_temporary(temp_path_);
        temp_path_.clear();
        throw Failure("cannot create a file in " + display_name(folder) + ": " + system_error_text(error));
    }
}

std::string OutputFile::changed_text() const {
    return name_ + " was replaced or removed while pelk was working; it was left as it is";
}

// Picks the temporary file's name and registers it for removal on a signal,
// before anything has that name.
void OutputFile::name_temporary() {
    const std::string path = folder_of(path_) + "/" + temporary_prefix(path_) + std::to_string(getpid()) + ".tmp";
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0)
        throw Failure("cannot create " + display_name(path) + ": a file of that name is in the way");
    if (!os::register_temporary(path)) throw Failure("too many outputs open at once");
    temp_path_ = path;
}

OutputFile::~OutputFile() {
    if (!done_) abort();
}

void OutputFile::expect_size(std::uint64_t bytes) {
    if (to_stdout_ || fd_ < 0 || bytes <= on_disk_) return;
    // Room only: the file's size stays what is written (the output may end
    // shorter); a file system without the call just goes without.
    if (fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) {
        reserved_ = bytes;
        return;
    }
    // A reservation that failed (no room) may have taken part of the disk:
    // given back at once.
    struct stat st {};
    if (fstat(fd_, &st) == 0 && ftruncate(fd_, st.st_size) != 0) return;
}

void OutputFile::write_all(int fd, const void *data, std::size_t size, const std::string &what) {
    const auto *p = static_cast<const std::uint8_t *>(data);
    while (size) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) throw Failure("cannot write " + what + ": the reading end was closed");
            throw Failure("cannot write " + what + ": " + write_error_text(errno));
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Starts the write-back of what was written since the last step; the sync
// in commit() still waits for all of it.
void OutputFile::start_write_back() {
    if (to_stdout_ || on_disk_ - written_back_ < write_back_step) return;
    sync_file_range(fd_, static_cast<off_t>(written_back_), static_cast<off_t>(on_disk_ - written_back_),
                    SYNC_FILE_RANGE_WRITE);
    written_back_ = on_disk_;
}

void OutputFile::flush() {
    if (buffer_.empty()) return;
    write_all(fd_, buffer_.data(), buffer_.size(), spooled_ ? spool_name_ : name_);
    on_disk_ += buffer_.size();
    buffer_.clear();
    start_write_back();
}

void OutputFile::write(const void *data, std::size_t size) {
    const auto *p = static_cast<const std::uint8_t *>(data);
    if (buffer_.size() + size > buffer_.capacity()) flush();
    if (size >= buffer_.capacity()) {
        write_all(fd_, p, size, spooled_ ? spool_name_ : name_);
        on_disk_ += size;
        start_write_back();
    } else {
        buffer_.insert(buffer_.end(), p, p + size);
    }
    written_ += size;
}

std::size_t OutputFile::read_at(std::uint64_t offset, void *data, std::size_t size) {
    flush();
    auto *p = static_cast<std::uint8_t *>(data);
    std::size_t got = 0;
    while (got < size) {
        const std::int64_t n = os::read_at(fd_, p + got, size - got, offset + got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Failure("cannot read back " + (spooled_ ? spool_name_ : name_) + ": " + system_error_text(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

void OutputFile::write_at(std::uint64_t offset, const void *data, std::size_t size) {
    flush();
    const auto *p = static_cast<const std::uint8_t *>(data);
    while (size) {
        const ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Failure("cannot write " + (spooled_ ? spool_name_ : name_) + ": " + write_error_text(errno));
        }
        p += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
}

// Permission bits, owner and modification time of the finished file. The
// temporary file was made 0600, so a call that fails leaves it private.
void OutputFile::set_attributes() {
    const bool from_input = preserve_attributes && have_input_;
    mode_t mode = from_input ? (input_.mode & 0777) : default_mode();
    if (replacing_) {
        bool owner_kept = true, group_kept = true;
        const auto uid = static_cast<uid_t>(replaced_.owner);
        const auto gid = static_cast<gid_t>(replaced_.group);
        if ((uid != geteuid() || gid != getegid()) && fchown(fd_, uid, gid) != 0) {
            owner_kept = uid == geteuid();
            group_kept = fchown(fd_, static_cast<uid_t>(-1), gid) == 0;
        }
        // A rewrite keeps the file's own bits; any other replacement is
        // never more readable than the file it replaces.
        mode = rewrite_ ? replaced_.mode & 07777 : mode & replaced_.mode & 0777;
        if (!owner_kept) mode &= ~static_cast<mode_t>(S_ISUID);
        if (!group_kept) mode &= ~static_cast<mode_t>(070 | S_ISGID);  // those bits were for another group
    }
    fchmod(fd_, mode);
    if (from_input) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(input_.modified_seconds);
        times[1].tv_nsec = static_cast<long>(input_.modified_nanoseconds);
        futimens(fd_, times);
    }
}

// Gives the synced and closed temporary file the target's name: replacing
// the target with --force, never otherwise.
void OutputFile::place() {
    if (rewrite_) {
        struct stat now {};
        if (lstat(path_.c_str(), &now) != 0 || !S_ISREG(now.st_mode) || !os::same_file(os::from_native(now), replaced_))
            throw Failure(changed_text());
    }
    if (force_) {
        if (std::rename(temp_path_.c_str(), path_.c_str()) != 0)
            throw Failure("cannot create " + name_ + ": " + system_error_text(errno));
    } else if (::link(temp_path_.c_str(), path_.c_str()) == 0) {
        ::unlink(temp_path_.c_str());
    } else if (errno == EEXIST) {
        throw Failure("output " + name_ + " appeared while pelk was working; it was left as it is");
    } else {
        // File systems without hard links: check, then rename.
        struct stat existing {};
        if (lstat(path_.c_str(), &existing) == 0)
            throw Failure("output " + name_ + " appeared while pelk was working; it was left as it is");
        if (std::rename(temp_path_.c_str(), path_.c_str()) != 0)
            throw Failure("cannot create " + name_ + ": " + system_error_text(errno));
    }
}

void OutputFile::commit() {
    flush();
    if (to_stdout_) {
        if (spooled_) {
            if (lseek(fd_, 0, SEEK_SET) != 0)
                throw Failure("cannot read back " + spool_name_ + ": " + system_error_text(errno));
            std::vector<std::uint8_t> chunk(1u << 18);
            for (;;) {
                const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
                if (n < 0) {
                    if (errno == EINTR) continue;
                    throw Failure("cannot read back " + spool_name_ + ": " + system_error_text(errno));
                }
                if (n == 0) break;
                write_all(stream_fd_, chunk.data(), static_cast<std::size_t>(n), name_);
            }
            ::close(fd_);
        }
        if (stream_fd_ != STDOUT_FILENO && ::close(stream_fd_) != 0) {
            stream_fd_ = -1;
            throw Failure("cannot write " + name_ + ": " + system_error_text(errno));
        }
        fd_ = -1;
        done_ = true;
        return;
    }
    // Reserved room the output did not use is given back.
    if (reserved_ > on_disk_ && ftruncate(fd_, static_cast<off_t>(on_disk_)) != 0)
        throw Failure("cannot write " + name_ + ": " + system_error_text(errno));
    set_attributes();
    // The data are on disk, and the file is closed without error, before
    // anything has the target's name.
    if (fsync(fd_) != 0 && errno != EINVAL) throw Failure("cannot write " + name_ + ": " + write_error_text(errno));
    if (temp_path_.empty()) {
        name_temporary();
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_path_.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
            linkat(fd_, "", AT_FDCWD, temp_path_.c_str(), AT_EMPTY_PATH) != 0) {
            const int error = errno;
            os::unregister_temporary(temp_path_);  // whatever has that name is not ours
            const std::string shown = display_name(temp_path_);
            temp_path_.clear();
            throw Failure("cannot create " + shown + ": " + system_error_text(error));
        }
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw Failure("cannot write " + name_ + ": " + system_error_text(errno));
    place();
    os::unregister_temporary(temp_path_);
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
        os::unregister_temporary(temp_path_);
    }
}

}  // namespace pelk
