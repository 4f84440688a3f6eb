#include "batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "report.h"

namespace pelk {

void read_file_list(const FileList &list, std::vector<std::string> &inputs) {
    const std::string shown = std::string(list.option()) + " " + display_name(list.path);
    std::ifstream file;
    if (list.path != "-") {
        struct stat st {};
        if (stat(list.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            throw UsageError(shown + ": is a folder, not a list of files");
        file.open(list.path, std::ios::binary);
        if (!file) throw UsageError(shown + ": cannot open: " + system_error_text(errno));
    }
    std::istream &in = list.path == "-" ? std::cin : file;
    for (std::string name; std::getline(in, name, list.nul ? '\0' : '\n');) {
        if (!list.nul && !name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) inputs.push_back(name);
    }
    if (in.bad()) throw UsageError(shown + ": cannot read: " + system_error_text(errno));
}

void delete_input(const std::string &input, const std::string &target, const Deletion &deletion, Summary &summary) {
    if (input == "-") return;
    if (!deletion.keep.empty()) {
        report_warning(input, "kept: " + deletion.keep);
        return;
    }
    struct stat out {};
    if (target == "-" || stat(target.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) {
        report_warning(input, "kept: the output is no file to keep it in");
        return;
    }
    // The output's data were synced when it was completed; its name must be
    // on disk too before the input goes.
    const std::size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = dir >= 0 && (fsync(dir) == 0 || errno == EINVAL);
    const int sync_error = errno;
    if (dir >= 0) ::close(dir);
    if (!synced) {
        report_error(input, "kept: cannot sync the folder of " + target + ": " + system_error_text(sync_error));
        summary.fail(input);
        return;
    }
    // Right before the removal: the name must still be the file that was read.
    struct stat now {};
    const struct stat &then = deletion.read;
    if (lstat(input.c_str(), &now) != 0 || now.st_dev != then.st_dev || now.st_ino != then.st_ino ||
        now.st_size != then.st_size || now.st_mtim.tv_sec != then.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != then.st_mtim.tv_nsec) {
        report_warning(input, "kept: it was replaced or changed while pelk worked, so it is not the file that was read");
        return;
    }
    if (::unlink(input.c_str()) != 0) {
        report_error(input, "cannot delete it: " + system_error_text(errno) + " (its output " + target + " is complete)");
        summary.fail(input);
        return;
    }
    report_note(input + ": deleted");
}

void drop_repeated_inputs(std::vector<std::string> &inputs) {
    std::vector<std::pair<struct stat, std::string>> seen;
    std::vector<std::string> kept;
    for (const std::string &input : inputs) {
        struct stat st {};
        if (input != "-" && stat(input.c_str(), &st) == 0) {
            bool repeated = false;
            for (const auto &s : seen) {
                if (s.first.st_dev != st.st_dev || s.first.st_ino != st.st_ino) continue;
                report_note(display_name(input) + ": " +
                            (s.second == input ? "listed again" : "the same file as " + display_name(s.second)) +
                            "; done once");
                repeated = true;
                break;
            }
            if (repeated) continue;
            seen.emplace_back(st, input);
        }
        kept.push_back(input);
    }
    inputs.swap(kept);
}

}  // namespace pelk
