/*
 * Adds up the counts, bytes and times of single files and words them as one closing line, for a
 * finished or an interrupted batch. fail and add fill the fields, the print methods only read
 * them. A failed file must be counted in files as well, since the successes are files minus
 * failed.
 */
#include "summary.h"

#include <cstdio>

#include "report.h"

namespace pelk {

std::string size_and_speed(double in_bytes, double out_bytes, double audio_seconds, double work_seconds) {
    char text[160];
    // The output as a percentage of the input: 200 bytes to 50 give 25.0%. Without input it is 0,
    // to avoid dividing by zero.
    const double ratio = in_bytes > 0 ? 100.0 * out_bytes / in_bytes : 0.0;
    // Too little work time would make the quotient huge or divide by zero, so the speed is left
    // out; 60 s of audio in 2 s give 30.0x.
    if (work_seconds > 0.0005)
        std::snprintf(text, sizeof text, "%s -> %s (%.1f%%), %.1fx realtime", format_bytes(in_bytes).c_str(),
                      format_bytes(out_bytes).c_str(), ratio, audio_seconds / work_seconds);
    else
        std::snprintf(text, sizeof text, "%s -> %s (%.1f%%)", format_bytes(in_bytes).c_str(),
                      format_bytes(out_bytes).c_str(), ratio);
    return text;
}

// Does not touch files: if the caller did not count the file there, the unsigned files - failed
// could wrap.
void Summary::fail(const std::string &path) {
    ++failed;
    failures.push_back(display_name(path));
}

namespace {

// Names, a screenful at most: "a.wav, b.wav and 3 more".
std::string named(const std::vector<std::string> &names) {
    constexpr std::size_t shown = 10;
    std::string line;
    for (std::size_t i = 0; i < names.size() && i < shown; ++i) line += (i ? ", " : "") + names[i];
    // 12 names give the first ten, then "and 2 more".
    if (names.size() > shown) line += " and " + std::to_string(names.size() - shown) + " more";
    return line;
}

}  // namespace

void Summary::add(const Summary &file) {
    files += file.files;
    failed += file.failed;
    failures.insert(failures.end(), file.failures.begin(), file.failures.end());
    in_bytes += file.in_bytes;
    out_bytes += file.out_bytes;
    audio_seconds += file.audio_seconds;
    work_seconds += file.work_seconds;
}

void Summary::print_interrupted(const std::string &verb, const std::vector<std::string> &stopped,
                                const std::vector<std::string> &not_started) const {
    // files 3 with 1 failed, 1 stopped and 5 not started give "2 of 9".
    const unsigned total = files + unsigned(stopped.size() + not_started.size());
    std::string line = "interrupted: " + std::to_string(files - failed) + " of " + std::to_string(total) + " files " + verb;
    if (failed) line += ", " + std::to_string(failed) + " failed (" + named(failures) + ")";
    if (!stopped.empty()) line += "; stopped, nothing of them kept: " + named(stopped);
    if (!not_started.empty())
        line += "; not started: " + std::to_string(not_started.size()) + " (" + named(not_started) + ")";
    // Shown even with -q: it says what is left to do.
    report_verdict(line);
}

void Summary::print(const std::string &verb) const {
    if (files < 2) return;
    std::string line = std::to_string(files) + " files: " + std::to_string(files - failed) + " " + verb;
    // The failures are named, a screenful at most; their messages came before.
    if (failed) line += ", " + std::to_string(failed) + " failed (" + named(failures) + ")";
    if (in_bytes > 0) line += "; " + size_and_speed(in_bytes, out_bytes, audio_seconds, work_seconds);
    report_note(line);
}

}  // namespace pelk
