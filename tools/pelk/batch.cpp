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

void delete_input(const std::string &input, const std::string &target, Summary &summary) {
    if (input == "-") return;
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
    if (dir >= 0) ::close(dir);
    if (!synced) {
        report_error(input, "kept: cannot sync the folder of " + target + ": " + system_error_text(errno));
        summary.fail(input);
        return;
    }
    if (::unlink(input.c_str()) != 0) {
        report_error(input, "cannot delete it: " + system_error_text(errno) + " (its output " + target + " is complete)");
        summary.fail(input);
        return;
    }
    report_note(input + ": deleted");
}

}  // namespace pelk
