/*
 * Turns command-line inputs into a flat list of files, descending into folders when asked.
 * walk_folders() passes plain inputs through and gives each folder to a Walker, which recurses and
 * appends to the shared result list. Problems with a folder become entries with an error text, so
 * the caller reports them along with the files; walked_paths() keeps only the paths.
 */
#include "folder_walk.h"

#include <algorithm>
#include <cctype>

#include "os/folders.h"
#include "report.h"

namespace pelk {
namespace {

// Only the name's letters are lowered, so the extensions must be given in lower case: "A.WAV"
// matches ".wav", but nothing matches ".WAV".
bool has_extension(const std::string &name, const std::vector<std::string> &extensions) {
    for (const std::string &extension : extensions) {
        if (name.size() <= extension.size()) continue;  // ".wav" alone is no name with an extension
        const std::size_t at = name.size() - extension.size();
        bool same = true;
        for (std::size_t i = 0; same && i < extension.size(); ++i)
            same = std::tolower(static_cast<unsigned char>(name[at + i])) == extension[i];
        if (same) return true;
    }
    return false;
}

std::string joined(const std::string &folder, const std::string &name) {
    // An empty folder adds no slash, which keeps the paths below the starting folder relative: ""
    // and "disc1" give "disc1".
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

class Walker {
public:
    Walker(const FolderWalk &walk, std::vector<BatchInput> &out) : walk_(walk), out_(out) {}

    // above holds the ids of the folders being walked, from the top down to this one; via_link
    // says that a link was followed on the way.
    void folder(const std::string &path, const std::string &below, std::vector<os::FileId> &above, bool via_link) {
        std::vector<os::FolderEntry> entries;
        if (const int error = os::list_folder(path, entries)) {
            out_.push_back({path, below, "cannot read the folder: " + system_error_text(error), via_link});
            return;
        }
        std::sort(entries.begin(), entries.end(),
                  [](const os::FolderEntry &a, const os::FolderEntry &b) { return a.name < b.name; });
        for (const os::FolderEntry &entry : entries) {
            const std::string full = joined(path, entry.name);
            const bool wanted = entry.kind == os::Kind::folder ||
                                (entry.kind == os::Kind::regular && has_extension(entry.name, walk_.extensions));
            if (!wanted) continue;
            if (entry.link && !walk_.follow_links) {
                // Only links that would otherwise have been taken get here, so a link to a text
                // file is not counted.
                ++links_passed_;
                continue;
            }
            if (entry.kind == os::Kind::regular) {
                out_.push_back({full, below, "", via_link || entry.link});
                continue;
            }
            // Compares with the current way down only, so a folder reached by two separate
            // branches is walked twice. Without this check a followed loop would recurse without
            // end.
            if (std::find(above.begin(), above.end(), entry.id) != above.end()) {
                report_warning(full, "passed over: it leads back to a folder that holds it (a loop)");
                continue;
            }
            above.push_back(entry.id);
            folder(full, joined(below, entry.name), above, via_link || entry.link);
            above.pop_back();
        }
    }

    unsigned links_passed() const { return links_passed_; }

private:
    const FolderWalk &walk_;
    std::vector<BatchInput> &out_;
    unsigned links_passed_ = 0;
};

}  // namespace

std::vector<std::string> audio_input_extensions() {
    return {".wav", ".wave", ".bwf", ".rf64", ".w64", ".aif", ".aiff", ".aifc", ".flac", ".wv", ".caf", ".au", ".snd"};
}

std::vector<std::string> stream_extensions() { return {".tta"}; }

std::vector<BatchInput> walk_folders(const std::vector<std::string> &inputs, const FolderWalk &walk) {
    std::vector<BatchInput> out;
    Walker walker(walk, out);
    for (const std::string &input : inputs) {
        if (input == "-" || os::kind_of(input) != os::Kind::folder) {
            out.push_back({input, "", "", false});
            continue;
        }
        if (!walk.recursive) {
            out.push_back({input, "", "is a folder; -r/--recursive takes the files in it and below", false});
            continue;
        }
        // If the folder's id cannot be had, the list starts empty and the loop check begins with
        // the subfolders.
        std::vector<os::FileId> above(1);
        if (!os::file_id(input, above[0])) above.clear();
        const std::size_t before = out.size();
        walker.folder(input, "", above, false);
        // An unreadable folder has added its error entry, so it does not get this warning as well.
        if (out.size() == before) report_warning(display_name(input), "holds no file to take; nothing done for it");
    }
    if (walker.links_passed())
        report_note("note: " + counted(walker.links_passed(), "symbolic link") +
                    " in the folders not followed (--follow-symlinks follows them)");
    return out;
}

std::vector<std::string> walked_paths(const std::vector<std::string> &inputs, FolderWalk walk,
                                      const std::vector<std::string> &extensions) {
    // walk is a by-value copy, so the caller's extensions stay as they are.
    walk.extensions = extensions;
    std::vector<std::string> paths;
    for (BatchInput &input : walk_folders(inputs, walk)) paths.push_back(std::move(input.path));
    return paths;
}

}  // namespace pelk
