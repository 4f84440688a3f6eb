#include "report.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "progress.h"

namespace pelk {
namespace {
bool quiet_flag = false;
}

void set_quiet(bool q) { quiet_flag = q; }
bool quiet() { return quiet_flag; }

void report_error(const std::string &file, const std::string &message) {
    progress_clear_line();
    if (file.empty())
        std::fprintf(stderr, "pelk: error: %s\n", message.c_str());
    else
        std::fprintf(stderr, "pelk: %s: %s\n", file.c_str(), message.c_str());
    std::fflush(stderr);
}

void report_warning(const std::string &file, const std::string &message) {
    if (quiet_flag) return;
    progress_clear_line();
    std::fprintf(stderr, "pelk: %s: warning: %s\n", file.c_str(), message.c_str());
    std::fflush(stderr);
}

void report_note(const std::string &line) {
    if (quiet_flag) return;
    progress_clear_line();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

std::string display_name(const std::string &path, bool output) {
    if (path == "-") return output ? "standard output" : "standard input";
    return path;
}

std::string system_error_text(int error) { return std::strerror(error); }

std::string format_bytes(double bytes) {
    char text[64];
    if (bytes < 1000.0)
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    else if (bytes < 1e6)
        std::snprintf(text, sizeof text, "%.1f kB", bytes / 1e3);
    else if (bytes < 1e9)
        std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    else
        std::snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
    return text;
}

std::string counted(unsigned long long n, const std::string &noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string format_time(double seconds) {
    if (!(seconds >= 0.0)) seconds = 0.0;
    char text[64];
    if (seconds >= 1e15) {  // beyond any stream, and beyond the tenths' integer
        std::snprintf(text, sizeof text, "%.3g s", seconds);
        return text;
    }
    const auto tenths = static_cast<unsigned long long>(std::floor(seconds * 10.0 + 0.5));
    const unsigned long long whole = tenths / 10;
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%llu", whole / 3600, whole / 60 % 60, whole % 60,
                      tenths % 10);
    else
        std::snprintf(text, sizeof text, "%llu:%02llu.%llu", whole / 60, whole % 60, tenths % 10);
    return text;
}

}  // namespace pelk
