#include "batch.h"


#include <cerrno>
#include <cstdio>
#include <map>
#include <utility>

#include "os/files.h"
#include "os/identity.h"
#include "report.h"

namespace pelk {

void read_file_list(const FileList &list, std::vector<std::string> &inputs) {
    const std::string shown = std::string(list.option()) + " " + display_name(list.path);
    std::FILE *in = stdin;
    if (list.path != "-") {
        if (os::kind_of(list.path) == os::Kind::folder)
            throw UsageError(shown + ": is a folder, not a list of files");
        // Through the OS layer, so that a UTF-8 name opens on Windows too.
        in = os::open_stream_for_reading(list.path);
        if (!in) throw UsageError(shown + ": cannot open: " + system_error_text(errno));
    }
    const char end = list.nul ? '\0' : '\n';
    auto keep = [&](std::string &name) {
        if (!list.nul && !name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) inputs.push_back(name);
        name.clear();
    };
    std::string name;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        for (std::size_t i = 0; i < got; ++i) {
            if (buffer[i] == end)
                keep(name);
            else
                name += buffer[i];
        }
    keep(name);
    const bool failed = std::ferror(in) != 0;
    const int error = errno;
    if (in != stdin) std::fclose(in);
    if (failed) throw UsageError(shown + ": cannot read: " + system_error_text(error));
}

void delete_input(const std::string &input, const std::string &target, const Deletion &deletion, Summary &summary) {
    if (input == "-") return;
    if (!deletion.keep.empty()) {
        report_warning(input, "kept: " + deletion.keep);
        return;
    }
    if (target == "-" || os::kind_of(target) != os::Kind::regular) {
        report_warning(input, "kept: the output is no file to keep it in");
        return;
    }
    // The output's data were synced when it was completed; its name must be
    // on disk too before the input goes.
    const int sync_error = os::sync_folder_of(target);
    if (sync_error != 0) {
        report_error(input, "kept: cannot sync the folder of " + target + ": " + system_error_text(sync_error));
        summary.fail(input);
        return;
    }
    // Right before the removal: the name must still be the file that was read.
    if (!os::unchanged_since(input, deletion.read)) {
        report_warning(input, "kept: it was replaced or changed while pelk worked, so it is not the file that was read");
        return;
    }
    if (const int error = os::remove_file(input)) {
        report_error(input, "cannot delete it: " + system_error_text(error) + " (its output " + target + " is complete)");
        summary.fail(input);
        return;
    }
    report_note(input + ": deleted");
}

void drop_repeated_inputs(std::vector<BatchInput> &inputs) {
    // Each file by its volume and index, to the place it holds in `kept`: a
    // tree of many files is checked in n log n.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> seen;
    std::vector<BatchInput> kept;
    for (BatchInput &item : inputs) {
        const std::string &input = item.path;
        os::FileStatus st;
        if (item.error.empty() && input != "-" && os::status_of(input, st) && st.kind != os::Kind::missing) {
            const auto found = seen.find({st.volume, st.index});
            if (found != seen.end()) {
                BatchInput &first = kept[found->second];
                // A file met through a link and then by its own name in the
                // tree is done under its own name, where the mirror puts it.
                const bool own_name_later = first.via_link && !item.via_link;
                const BatchInput &dropped = own_name_later ? first : item;
                const BatchInput &done = own_name_later ? item : first;
                report_note(display_name(dropped.path) + ": " +
                            (done.path == dropped.path ? "listed again" : "the same file as " + display_name(done.path)) +
                            "; done once");
                if (own_name_later) first = std::move(item);
                continue;
            }
            seen.emplace(std::make_pair(st.volume, st.index), kept.size());
        }
        kept.push_back(std::move(item));
    }
    inputs.swap(kept);
}

}  // namespace pelk
