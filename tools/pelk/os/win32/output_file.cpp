/*
 * Writes an output so that its name appears only once the content is complete. Data collect in a
 * buffer and go to a temporary file beside the target, straight to standard output, or to an
 * unnamed spool file when standard output must be rewritten before it is sent. commit() has to be
 * called to keep the result; without it the destructor calls abort(), which discards what can be
 * discarded. The temporary's name is registered from before its creation until after the move, so
 * the stop handler can remove it.
 */
#include "output_file.h"

#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "os/cleanup.h"
#include "os/files.h"
#include "os/identity.h"
#include "os/win32/native.h"
#include "paths.h"
#include "report.h"

// Windows: the temporary file beside the target is marked for deletion
// while it is written, so that a kill or a crash leaves nothing; commit()
// clears the mark, flushes it to disk and moves it into place with
// MoveFileExW (written through), or ReplaceFileW over a file it replaces,
// which keeps that file's attributes and access list.

namespace pelk {
namespace {

// For "a.wav" this is ".a.wav.pelk-", followed by the process id and ".tmp". Cutting the name at
// 200 leaves room for these within the usual limit of 255 characters. remove_stale_temporaries
// depends on the same form.
std::string temporary_prefix(const std::string &target) { return "." + base_of(target).substr(0, 200) + ".pelk-"; }

// Names Windows keeps for devices in every folder, with any extension.
bool reserved_name(const std::string &base) {
    // Only the part before the first dot counts, without trailing spaces: "con .txt" is cut to
    // "con " and then "con", and matches as CON.
    std::string stem = base.substr(0, base.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char &c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (const char *name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (stem == name) return true;
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '0' &&
           stem[3] <= '9';
}

bool process_gone(unsigned long pid) {
    const HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // ERROR_INVALID_PARAMETER means that no process has this id. Any other failure, such as denied
    // access, counts as still running, so its file is kept.
    if (!p) return GetLastError() == ERROR_INVALID_PARAMETER;
    // An ended process can still be opened while someone holds a handle to it; it is then
    // signalled, and a wait of 0 ms tells without blocking.
    const bool gone = WaitForSingleObject(p, 0) == WAIT_OBJECT_0;
    CloseHandle(p);
    return gone;
}

// Named temporary files of the target that earlier runs left behind (a
// power cut): only those whose process is gone.
void remove_stale_temporaries(const std::string &target) {
    const std::string folder = folder_of(target);
    const std::string prefix = temporary_prefix(target);
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(os::system_name(folder + "/" + prefix + "*.tmp").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = os::narrow(entry.cFileName);
        // The 4 is the length of ".tmp". The prefix is compared again because the search may match
        // by a short name or in another letter case.
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        // Only a plain process id is accepted, so that a user's file with a similar name stays.
        // Nine digits fit in the 32 bits of unsigned long.
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const unsigned long pid = std::strtoul(digits.c_str(), nullptr, 10);
        const std::string path = folder + "/" + name;
        // A file with our own id is in use if this process registered it; otherwise an earlier
        // process with the same id left it.
        const bool gone = pid == GetCurrentProcessId() ? !os::is_registered(path) : process_gone(pid);
        if (gone) DeleteFileW(os::system_name(path).c_str());
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

// The mark takes effect when the last handle closes and can be withdrawn until then. The handle
// needs DELETE access.
bool mark_for_deletion(HANDLE h, bool on) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = on ? TRUE : FALSE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

std::string error_text(DWORD error) { return system_error_text(os::set_errno_from(error)); }

// Shared by all outputs and read in commit(), so it has to be set before the first of them is
// committed.
bool preserve_attributes = true;

}  // namespace

void set_preserve_attributes(bool preserve) { preserve_attributes = preserve; }

OutputFile::OutputFile(const std::string &path, bool force, bool need_rewrite, const os::FileStatus *input)
    : OutputFile(path, force, need_rewrite, input, nullptr) {}

// Rewriting a file in place implies force. The status of the original is kept, so that open_file()
// and place() can tell whether the path still names that same file.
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
    // The capacity reserved here, at least 256 KiB, is also the limit at which write() flushes.
    buffer_.reserve(1u << 18);
    if (to_stdout_) stream_fd_ = 1;
    if (to_stdout_)
        open_stream(need_rewrite, input);
    else
        open_file(input);
}

void OutputFile::open_stream(bool need_rewrite, const os::FileStatus *input) {
    // Checked before anything is written or created, so a refusal leaves nothing to undo.
    if (os::is_terminal(stream_fd_))
        throw UsageError("will not write audio data to a terminal; redirect standard output or name a file");
    os::FileStatus out;
    // Writing to the file that is still being read would destroy the input.
    if (input && os::status_of(stream_fd_, out) && out.regular() && os::same_file(out, *input))
        throw Failure("standard output is the input file itself");
    // Without later changes the data can go straight out. Otherwise they are built in a file
    // first, since standard output may be a pipe, where nothing written can be changed.
    if (!need_rewrite) {
        fd_ = stream_fd_;
        return;
    }
    const std::string folder = os::temporary_folder();
    spool_name_ = "the temporary file in " + display_name(folder) + " that " + name_ + " is built in";
    fd_ = os::open_unnamed_file(folder);
    if (fd_ < 0)
        throw Failure("cannot create a temporary file in " + display_name(folder) + ": " + system_error_text(errno));
    spooled_ = true;
}

void OutputFile::open_file(const os::FileStatus *input) {
    const std::string base = base_of(path_);
    // The name is judged before the path is opened, because a reserved name would reach the device
    // instead of a file.
    if (reserved_name(base))
        throw Failure("output " + name_ + " is a name Windows keeps for a device (CON, NUL, COM1 and the like); not written");
    if (!base.empty() && (base.back() == '.' || base.back() == ' '))
        throw Failure("output " + name_ + " ends in a dot or a space, which Windows drops from names; not written");
    os::FileStatus existing;
    if (os::status_of(path_, existing)) {
        if (existing.kind == os::Kind::folder) throw Failure("output " + name_ + " is a folder");
        if (!existing.regular()) throw Failure("output " + name_ + " is not a regular file");
        // A rewrite expects the original at this path, and any other file there means someone
        // replaced it. For a plain output, finding the input there is an error even with force.
        if (rewrite_) {
            if (!os::same_file(existing, replaced_)) throw Failure(changed_text());
        } else if (input && os::same_file(existing, *input)) {
            throw Failure("output " + name_ + " is the input file itself");
        }
        if (!force_) throw Failure("output " + name_ + " already exists (use -f/--force to overwrite it)");
        if ((existing.mode & 0222) == 0)
            throw Failure("output " + name_ + " is read-only (its read-only attribute is set); not replaced");
        replacing_ = true;
        replaced_ = existing;
    } else if (rewrite_) {
        throw Failure(changed_text());
    }
    // Cleared before our own name is chosen, as a leftover carrying the same process id would
    // block it.
    remove_stale_temporaries(path_);
    name_temporary();
    // CREATE_NEW never takes over an existing file. Others may read or delete the file but not
    // write to it; the sharing of deletion lets the stop handler remove it while it is open.
    const HANDLE h = CreateFileW(os::system_name(temp_path_).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A constructor that throws gets no destructor call, so the name is unregistered here.
        os::unregister_temporary(temp_path_);
        temp_path_.clear();
        throw Failure("cannot create a file in " + display_name(folder_of(path_)) + ": " + error_text(error));
    }
    // The result is not checked: where a file system refuses the mark, abort() and the stop
    // handler still delete by name.
    mark_for_deletion(h, true);
    fd_ = os::descriptor_for(h, true);
    // descriptor_for has closed the handle by now, which removes a marked file; only the
    // registration is left to undo.
    if (fd_ < 0) {
        os::unregister_temporary(temp_path_);
        temp_path_.clear();
        throw Failure("cannot create a file in " + display_name(folder_of(path_)));
    }
}

std::string OutputFile::changed_text() const {
    return name_ + " was replaced or removed while pelk was working; it was left as it is";
}

void OutputFile::name_temporary() {
    const std::string path =
        folder_of(path_) + "/" + temporary_prefix(path_) + std::to_string(GetCurrentProcessId()) + ".tmp";
    os::FileStatus st;
    if (os::link_status_of(path, st))
        throw Failure("cannot create " + display_name(path) + ": a file of that name is in the way");
    // Registered before the file exists, so that a stop at any moment after its creation finds the
    // name.
    if (!os::register_temporary(path)) throw Failure("too many outputs open at once");
    // Set only once registration has succeeded, so a non-empty temp_path_ means there is a name to
    // unregister.
    temp_path_ = path;
}

OutputFile::~OutputFile() {
    if (!done_) abort();
}

void OutputFile::expect_size(std::uint64_t) {}

// One call may take only part of the data, so it repeats from where the last one stopped. what
// names the destination for the error text.
void OutputFile::write_all(int fd, const void *data, std::size_t size, const std::string &what) {
    const auto *p = static_cast<const std::uint8_t *>(data);
    while (size) {
        const std::int64_t n = os::write_some(fd, p, size);
        if (n <= 0) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA)
                throw Failure("cannot write " + what + ": the reading end was closed");
            throw Failure("cannot write " + what + ": " + (errno ? system_error_text(errno) : error_text(error)));
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

void OutputFile::start_write_back() {}

// The buffer is emptied and on_disk_ raised only after the write succeeded.
void OutputFile::flush() {
    if (buffer_.empty()) return;
    write_all(fd_, buffer_.data(), buffer_.size(), spooled_ ? spool_name_ : name_);
    on_disk_ += buffer_.size();
    buffer_.clear();
}

void OutputFile::write(const void *data, std::size_t size) {
    const auto *p = static_cast<const std::uint8_t *>(data);
    // What is buffered goes out first, which keeps the bytes in order. With a capacity of 262144,
    // 200000 buffered bytes and 100000 new ones cause a flush, after which the new ones are
    // buffered; a piece of 300000 is written directly. An insert therefore never makes the buffer
    // grow.
    if (buffer_.size() + size > buffer_.capacity()) flush();
    if (size >= buffer_.capacity()) {
        write_all(fd_, p, size, spooled_ ? spool_name_ : name_);
        on_disk_ += size;
    } else {
        buffer_.insert(buffer_.end(), p, p + size);
    }
    written_ += size;
}

std::size_t OutputFile::read_at(std::uint64_t offset, void *data, std::size_t size) {
    // Bytes still in the buffer could lie in the range asked for, so they are put in the file
    // first.
    flush();
    auto *p = static_cast<std::uint8_t *>(data);
    std::size_t got = 0;
    while (got < size) {
        const std::int64_t n = os::read_at(fd_, p + got, size - got, offset + got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Failure("cannot read back " + (spooled_ ? spool_name_ : name_) + ": " + system_error_text(errno));
        // The end of the file: the caller gets fewer bytes than it asked for, not an error.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Changes bytes already written and leaves written_ and on_disk_ as they are. The flush comes
// first, or buffered bytes meant for the same range would later overwrite the change.
void OutputFile::write_at(std::uint64_t offset, const void *data, std::size_t size) {
    flush();
    if (size == 0) return;
    const HANDLE h = os::handle_of(fd_);
    // The handle's own offset, where writes in order go on, is put back.
    LARGE_INTEGER zero{}, here{};
    SetFilePointerEx(h, zero, &here, FILE_CURRENT);
    const auto *p = static_cast<const std::uint8_t *>(data);
    while (size) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        if (!WriteFile(h, p, want, &done, &at)) {
            const DWORD error = GetLastError();
            // The last error was saved above, since putting the offset back may change it.
            SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
            throw Failure("cannot write " + (spooled_ ? spool_name_ : name_) + ": " + error_text(error));
        }
        p += done;
        offset += done;
        size -= done;
    }
    SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
}

// The input's modification time on a new output (as on POSIX); the rest of
// a replaced file's attributes come with ReplaceFileW.
void OutputFile::set_attributes() {
    if (!preserve_attributes || !have_input_ || rewrite_) return;
    // The reverse of the conversion in status_of_handle: 1 second and 500000000 nanoseconds give
    // 10000000 + 5000000 steps after 1970. Seconds before 1970 wrap around as unsigned, and adding
    // the offset brings them back into range.
    const std::uint64_t t = static_cast<std::uint64_t>(input_.modified_seconds) * 10000000u +
                            input_.modified_nanoseconds / 100 + 116444736000000000ull;
    FILETIME modified{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
    SetFileTime(os::handle_of(fd_), nullptr, nullptr, &modified);
}

// Runs once the temporary file is flushed, unmarked and closed, and gives it the target's name.
// The target is looked at again, because much time may have passed since open_file().
void OutputFile::place() {
    const std::wstring temp = os::system_name(temp_path_);
    const std::wstring target = os::system_name(path_);
    if (rewrite_) {
        os::FileStatus now;
        // The path itself is checked, so a link put there meanwhile counts as a change too.
        if (!os::link_status_of(path_, now) || !now.regular() || !os::same_file(now, replaced_))
            throw Failure(changed_text());
    }
    os::FileStatus existing;
    const bool there = os::status_of(path_, existing);
    if (there && !force_) throw Failure("output " + name_ + " appeared while pelk was working; it was left as it is");
    BOOL placed = FALSE;
    DWORD error = 0;
    if (there) {
        placed = ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
        error = GetLastError();
        if (!placed && (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2))
            throw Failure("cannot create " + name_ + ": the new file could not take its name; " + name_ +
                          " may be missing, the new one is " + display_name(temp_path_));
    } else {
        // Without MOVEFILE_REPLACE_EXISTING the move fails if a file turned up after the check
        // above, so that file is not overwritten.
        placed = MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        error = GetLastError();
        if (!placed && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
            throw Failure("output " + name_ + " appeared while pelk was working; it was left as it is");
    }
    // A file system (or a system) where ReplaceFileW does not work: a move
    // over the target, written through.
    if (!placed && there) {
        placed = MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        error = GetLastError();
    }
    if (!placed) {
        // The deletion mark was cleared before the close, so the file has to be deleted by name.
        DeleteFileW(temp.c_str());
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED ||
            error == ERROR_UNABLE_TO_REMOVE_REPLACED)
            throw Failure("output " + name_ +
                          " is open in another program (or may not be replaced); it was left as it is");
        throw Failure("cannot create " + name_ + ": " + error_text(error));
    }
}

void OutputFile::commit() {
    flush();
    if (to_stdout_) {
        if (spooled_) {
            // The spool file's offset stands at its end after the last write; the copy starts from
            // the beginning.
            if (!os::seek_to(fd_, 0)) throw Failure("cannot read back " + spool_name_ + ": " + system_error_text(errno));
            std::vector<std::uint8_t> chunk(1u << 18);
            for (;;) {
                const std::int64_t n = os::read_some(fd_, chunk.data(), chunk.size());
                if (n < 0) throw Failure("cannot read back " + spool_name_ + ": " + system_error_text(errno));
                if (n == 0) break;
                // Failures are reported under name_ from here on, because it is standard output
                // that is being written, not the spool file.
                write_all(stream_fd_, chunk.data(), static_cast<std::size_t>(n), name_);
            }
            os::close_file(fd_);
        }
        // Standard output itself is not closed; clearing fd_ only ends this object's use of it.
        fd_ = -1;
        done_ = true;
        return;
    }
    // Comes after flush(), as a later write would set the modification time anew.
    set_attributes();
    const HANDLE h = os::handle_of(fd_);
    // The data are on disk, and the file keeps its name once closed, before
    // anything has the target's name.
    if (!FlushFileBuffers(h)) throw Failure("cannot write " + name_ + ": " + error_text(GetLastError()));
    // A failure up to this point leaves the mark in place, and closing the file in abort() removes
    // it. From here until the move, removal depends on the registered name.
    if (!mark_for_deletion(h, false)) throw Failure("cannot write " + name_ + ": " + error_text(GetLastError()));
    const int fd = fd_;
    // Cleared before the close, so that abort() does not close the descriptor a second time if an
    // exception follows.
    fd_ = -1;
    if (_close(fd) != 0) throw Failure("cannot write " + name_ + ": " + system_error_text(errno));
    place();
    // Only after the move, since until then a stop has to find the temporary file.
    os::unregister_temporary(temp_path_);
    temp_path_.clear();
    done_ = true;
}

void OutputFile::abort() {
    if (done_) return;
    // Set first, so that the destructor or a second call does nothing more.
    done_ = true;
    if (to_stdout_) {
        // Closing the spool file deletes it. Without one, bytes already sent to standard output
        // cannot be taken back, and only the buffer is dropped.
        if (spooled_ && fd_ >= 0) os::close_file(fd_);
        buffer_.clear();
        fd_ = -1;
        return;
    }
    // Still marked for deletion: closing removes it.
    if (fd_ >= 0) _close(fd_);
    fd_ = -1;
    // Covers a file whose mark was refused or already cleared by commit(); if closing has removed
    // it, the deletion simply finds nothing.
    if (!temp_path_.empty()) {
        DeleteFileW(os::system_name(temp_path_).c_str());
        os::unregister_temporary(temp_path_);
    }
}

}  // namespace pelk
