#include "placed_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>  // kill(pid, 0)
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "os/cleanup.h"
#include "os/files.h"
#include "os/identity.h"
#include "os/posix/native_status.h"
#include "paths.h"
#include "report.h"

namespace pelk {
namespace {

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

}  // namespace

// A regular file: checked, then a temporary file in its folder.
void PlacedFile::open_file(const os::FileStatus *input) {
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

void PlacedFile::expect_size(std::uint64_t bytes) {
    if (fd_ < 0 || bytes <= on_disk_) return;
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

// Starts the write-back of what was written since the last step; the sync
// in commit() still waits for all of it.
void PlacedFile::start_write_back() {
    if (on_disk_ - written_back_ < write_back_step) return;
    sync_file_range(fd_, static_cast<off_t>(written_back_), static_cast<off_t>(on_disk_ - written_back_),
                    SYNC_FILE_RANGE_WRITE);
    written_back_ = on_disk_;
}

void PlacedFile::append(const void *data, std::size_t size) {
    write_whole(fd_, data, size, name_);
    on_disk_ += size;
    start_write_back();
}

// Permission bits, owner and modification time of the finished file. The
// temporary file was made 0600, so a call that fails leaves it private.
void PlacedFile::set_attributes() {
    const bool from_input = preserve_attributes() && have_input_;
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
void PlacedFile::place() {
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

// The data synced, and a file without a name given one (through /proc, or
// AT_EMPTY_PATH as root).
void PlacedFile::finish_on_disk() {
    // Reserved room the output did not use is given back.
    if (reserved_ > on_disk_ && ftruncate(fd_, static_cast<off_t>(on_disk_)) != 0)
        throw Failure("cannot write " + name_ + ": " + system_error_text(errno));
    set_attributes();
    if (fsync(fd_) != 0 && errno != EINVAL) throw Failure("cannot write " + name_ + ": " + os::write_failure_text());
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
}

}  // namespace pelk
