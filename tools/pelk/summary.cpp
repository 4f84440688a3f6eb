#include "summary.h"

#include <cstdio>

#include "report.h"

namespace pelk {

std::string size_and_speed(double in_bytes, double out_bytes, double audio_seconds, double work_seconds) {
    char text[160];
    const double ratio = in_bytes > 0 ? 100.0 * out_bytes / in_bytes : 0.0;
    if (work_seconds > 0.0005)
        std::snprintf(text, sizeof text, "%s -> %s (%.1f%%), %.1fx realtime", format_bytes(in_bytes).c_str(),
                      format_bytes(out_bytes).c_str(), ratio, audio_seconds / work_seconds);
    else
        std::snprintf(text, sizeof text, "%s -> %s (%.1f%%)", format_bytes(in_bytes).c_str(),
                      format_bytes(out_bytes).c_str(), ratio);
    return text;
}

void Summary::fail(const std::string &path) {
    ++failed;
    failures.push_back(display_name(path));
}

void Summary::print(const std::string &verb) const {
    if (files < 2) return;
    std::string line = std::to_string(files) + " files: " + std::to_string(files - failed) + " " + verb;
    if (failed) {
        // The failures are named, a screenful at most; their messages came before.
        constexpr std::size_t named = 10;
        line += ", " + std::to_string(failed) + " failed (";
        for (std::size_t i = 0; i < failures.size() && i < named; ++i) line += (i ? ", " : "") + failures[i];
        if (failures.size() > named) line += " and " + std::to_string(failures.size() - named) + " more";
        line += ")";
    }
    if (in_bytes > 0) line += "; " + size_and_speed(in_bytes, out_bytes, audio_seconds, work_seconds);
    report_note(line);
}

}  // namespace pelk
