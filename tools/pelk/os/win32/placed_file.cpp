#include "placed_file.h"

#include <io.h>

#include <cerrno>
#include <cstdlib>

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

// Names Windows keeps for devices in every folder, with any extension.
bool reserved_name(const std::string &base) {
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
    if (!p) return GetLastError() == ERROR_INVALID_PARAMETER;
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
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const unsigned long pid = std::strtoul(digits.c_str(), nullptr, 10);
        const std::string path = folder + "/" + name;
        const bool gone = pid == GetCurrentProcessId() ? !os::is_registered(path) : process_gone(pid);
        if (gone) DeleteFileW(os::system_name(path).c_str());
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

bool mark_for_deletion(HANDLE h, bool on) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = on ? TRUE : FALSE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

std::string error_text(DWORD error) { return system_error_text(os::set_errno_from(error)); }

}  // namespace

void PlacedFile::open_file(const os::FileStatus *input) {
    const std::string base = base_of(path_);
    if (reserved_name(base))
        throw Failure("output " + name_ + " is a name Windows keeps for a device (CON, NUL, COM1 and the like); not written");
    if (!base.empty() && (base.back() == '.' || base.back() == ' '))
        throw Failure("output " + name_ + " ends in a dot or a space, which Windows drops from names; not written");
    os::FileStatus existing;
    if (os::status_of(path_, existing)) {
        if (existing.kind == os::Kind::folder) throw Failure("output " + name_ + " is a folder");
        if (!existing.regular()) throw Failure("output " + name_ + " is not a regular file");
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
    remove_stale_temporaries(path_);
    name_temporary();
    const HANDLE h = CreateFileW(os::system_name(temp_path_).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        os::unregister_temporary(temp_path_);
        temp_path_.clear();
        throw Failure("cannot create a file in " + display_name(folder_of(path_)) + ": " + error_text(error));
    }
    mark_for_deletion(h, true);
    fd_ = os::descriptor_for(h, true);
    if (fd_ < 0) {
        os::unregister_temporary(temp_path_);
        temp_path_.clear();
        throw Failure("cannot create a file in " + display_name(folder_of(path_)));
    }
}

// The file system gives room as the data come.
void PlacedFile::expect_size(std::uint64_t) {}

void PlacedFile::append(const void *data, std::size_t size) {
    write_whole(fd_, data, size, name_);
    on_disk_ += size;
}

// The input's modification time on a new output (as on POSIX); the rest of
// a replaced file's attributes come with ReplaceFileW.
void PlacedFile::set_attributes() {
    if (!preserve_attributes() || !have_input_ || rewrite_) return;
    const std::uint64_t t = static_cast<std::uint64_t>(input_.modified_seconds) * 10000000u +
                            input_.modified_nanoseconds / 100 + 116444736000000000ull;
    FILETIME modified{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
    SetFileTime(os::handle_of(fd_), nullptr, nullptr, &modified);
}

void PlacedFile::place() {
    const std::wstring temp = os::system_name(temp_path_);
    const std::wstring target = os::system_name(path_);
    if (rewrite_) {
        os::FileStatus now;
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
        DeleteFileW(temp.c_str());
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED ||
            error == ERROR_UNABLE_TO_REMOVE_REPLACED)
            throw Failure("output " + name_ +
                          " is open in another program (or may not be replaced); it was left as it is");
        throw Failure("cannot create " + name_ + ": " + error_text(error));
    }
}

void PlacedFile::finish_on_disk() {
    set_attributes();
    const HANDLE h = os::handle_of(fd_);
    // The data are on disk, and the file keeps its name once closed, before
    // anything has the target's name.
    if (!FlushFileBuffers(h)) throw Failure("cannot write " + name_ + ": " + error_text(GetLastError()));
    if (!mark_for_deletion(h, false)) throw Failure("cannot write " + name_ + ": " + error_text(GetLastError()));
}

}  // namespace pelk
