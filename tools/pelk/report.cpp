/*
 * Builds the program's messages and the small texts used in them. The report functions escape
 * their text with printable() and pass the line to emit(), which writes it to standard error or,
 * while a HeldMessages is active on the thread, appends it to that object's buffer. A caller takes
 * the buffer and gives it to print_held(), so that one job's lines come out together.
 */
#include "report.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "progress.h"

namespace pelk {
namespace {
// Silences warnings and notes; verdicts and errors are still reported.
bool quiet_flag = false;
// This thread's held messages, if any, and its notes' prefix.
thread_local std::string *held = nullptr;
thread_local const std::string *held_prefix = nullptr;

// One message: to this thread's held lines, else to standard error at once.
void emit(const std::string &line) {
    // Held lines leave the screen alone, so the progress line isn't cleared for them.
    if (held) {
        *held += line;
        *held += '\n';
        return;
    }
    progress_clear_line();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}
}  // namespace

// The thread's pointers lead into this object, so it must stay in place and be taken or destroyed
// on the thread that made it. A second one on the same thread would displace the first.
HeldMessages::HeldMessages(std::string note_prefix) : prefix_(std::move(note_prefix)) {
    held = &lines_;
    held_prefix = &prefix_;
}

HeldMessages::~HeldMessages() {
    // Lines nobody took are dropped here, but the thread's pointers must be reset or they would
    // dangle.
    if (holding_) take();
}

std::string HeldMessages::take() {
    if (holding_) {
        held = nullptr;
        held_prefix = nullptr;
        holding_ = false;
    }
    return std::move(lines_);
}

void print_held(const std::string &lines) {
    if (lines.empty()) return;
    progress_clear_line();
    // The lines were escaped and ended with newlines when they were held, so they go out
    // unchanged.
    std::fputs(lines.c_str(), stderr);
    std::fflush(stderr);
}

void set_quiet(bool q) { quiet_flag = q; }
bool quiet() { return quiet_flag; }

// Every message passes through printable(): names in it may come from
// anywhere (a file name, a tag) and must not steer the terminal.
void report_verdict(const std::string &line) { emit("pelk: " + printable(line)); }

void report_error(const std::string &file, const std::string &message) {
    if (file.empty())
        emit("pelk: error: " + printable(message));
    else
        emit("pelk: " + printable(file) + ": " + printable(message));
}

void report_warning(const std::string &file, const std::string &message) {
    if (quiet_flag) return;
    emit("pelk: " + printable(file) + ": warning: " + printable(message));
}

void report_note(const std::string &line) {
    if (quiet_flag) return;
    emit((held_prefix ? *held_prefix : std::string()) + printable(line));
}

// Control bytes, newline among them, become \x and two hex digits: ESC gives \x1b. A backslash
// passes as it is, so a second pass over the result changes nothing.
std::string printable(const std::string &text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    const auto escape = [&](unsigned char b) {
        out += "\\x";
        out += hex[b >> 4];
        out += hex[b & 15];
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (b < 0x20 || b == 0x7F)
                escape(b);
            else
                out += static_cast<char>(b);
            ++i;
            continue;
        }
        // UTF-8 passes whole, but for the C1 controls (U+0080 to U+009F);
        // stray bytes are escaped one by one.
        const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        bool whole = length != 0 && b <= 0xF4 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k) whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        // The pair C2 9B is a C1 control; C2 is escaped here, then 9B as a stray byte on the next
        // pass.
        if (whole && length == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) whole = false;
        if (whole) {
            out.append(text, i, length);
            i += length;
        } else {
            escape(b);
            // Only one byte is passed, so a good character right after a broken one is still
            // recognised.
            ++i;
        }
    }
    return out;
}

std::string display_name(const std::string &path, bool output) {
    if (path == "-") return output ? "standard output" : "standard input";
    return printable(path);
}

std::string system_error_text(int error) { return std::strerror(error); }

// Units are powers of 1000: 1500000 gives "1.5 MB".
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
    // Only a plain s is added, so the noun must form its plural that way; 0 takes it too.
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string format_time(double seconds) {
    // Written as a negation so that NaN, which fails every comparison, also becomes 0.
    if (!(seconds >= 0.0)) seconds = 0.0;
    char text[64];
    if (seconds >= 1e15) {  // beyond any stream, and beyond the tenths' integer
        std::snprintf(text, sizeof text, "%.3g s", seconds);
        return text;
    }
    // Rounding comes before the split so that it carries: 59.96 becomes 600 tenths and prints
    // 1:00.0, not 0:60.0.
    const auto tenths = static_cast<unsigned long long>(std::floor(seconds * 10.0 + 0.5));
    const unsigned long long whole = tenths / 10;
    // 3725.5 seconds print as 1:02:05.5; below an hour the hours are left out.
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%llu", whole / 3600, whole / 60 % 60, whole % 60,
                      tenths % 10);
    else
        std::snprintf(text, sizeof text, "%llu:%02llu.%llu", whole / 60, whole % 60, tenths % 10);
    return text;
}

}  // namespace pelk
