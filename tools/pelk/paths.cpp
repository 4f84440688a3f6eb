/*
 * Builds output names from input names and keeps two inputs of one run from writing the same file.
 * output_path and its neighbours are plain string work on slashes and the last dot. RunOutputs
 * asks the file system instead: add records a written file's volume and index and check compares a
 * new target with them, so check belongs before a write and add after it.
 */
#include "paths.h"

#include "os/status.h"
#include "report.h"

namespace pelk {
namespace {

// Where a name's folder ends: Windows takes either slash.
#ifdef _WIN32
constexpr const char *separators = "/\\";
#else
constexpr const char *separators = "/";
#endif

}  // namespace

std::string folder_of(const std::string &path) {
    const auto slash = path.find_last_of(separators);
    if (slash == std::string::npos) return ".";
    // In "/a.wav" the slash is the root itself, and substr(0, 0) would give an empty name.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    const auto slash = path.find_last_of(separators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string mirrored(const std::string &output_dir, const BatchInput &input) {
    if (output_dir.empty() || input.subfolder.empty()) return output_dir;
    return (output_dir.back() == '/' ? output_dir : output_dir + "/") + input.subfolder;
}

std::string output_path(const std::string &input, const std::string &output, const std::string &output_dir,
                        const std::string &extension) {
    if (!output.empty()) return output;
    if (input == "-") return "-";
    const auto slash = input.find_last_of(separators);
    std::string folder = slash == std::string::npos ? "" : input.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
    const auto dot = base.find_last_of('.');
    // Just the last extension goes, and a leading dot does not start one: song.v2.wav gives
    // song.v2, while .wav stays whole.
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    if (!output_dir.empty()) folder = std::string(separators).find(output_dir.back()) != std::string::npos ? output_dir : output_dir + "/";
    return folder + base + extension;
}

void RunOutputs::check(const std::string &target) const {
    // Volume and index identify the file itself, so a different spelling of its path is caught
    // too. A target without a status passes.
    os::FileStatus st;
    if (target == "-" || !os::status_of(target, st)) return;
    for (const Made &m : made_)
        if (m.volume == st.volume && m.index == st.index)
            throw Failure("output " + target + " was written from " + display_name(m.input) +
                          " earlier in this run; not replaced");
}

void RunOutputs::add(const std::string &target, const std::string &input) {
    os::FileStatus st;
    if (target != "-" && os::status_of(target, st)) made_.push_back({st.volume, st.index, input});
}

}  // namespace pelk
