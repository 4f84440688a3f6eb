/*
 * Draws a single line on standard error, either a bar for one job or a batch's status text. Both
 * set line_dirty, which tells progress_clear_line() that there is something to erase before other
 * output. Callers feed Progress::update() regularly, and it is also where a stop request turns
 * into an exception.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>

#include "os/cleanup.h"
#include "os/console.h"
#include "report.h"

namespace pelk {
namespace {
bool line_dirty = false;
// Read once when a Progress is constructed; a later change does not affect a bar that exists.
thread_local bool shown_here = true;
}  // namespace

void show_progress_here(bool shown) { shown_here = shown; }

void progress_clear_line() {
    // The flag is set only after a terminal check, so no escape codes reach a redirected standard
    // error.
    if (!line_dirty) return;
    std::fputs("\r\033[K", stderr);
    line_dirty = false;
}

void progress_status(const std::string &line) {
    if (quiet() || !os::stderr_is_terminal()) return;
    // One terminal line: cut at 78 bytes, not inside a character.
    std::string shown = printable(line);
    if (shown.size() > 78) {
        // 75 bytes and three dots make 78. If byte 75 continues a character begun at 74, the cut
        // moves back to 74.
        std::size_t cut = 75;
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
        shown = shown.substr(0, cut) + "...";
    }
    std::fprintf(stderr, "\r\033[K%s", shown.c_str());
    std::fflush(stderr);
    line_dirty = true;
}

Progress::Progress(std::string label, std::uint64_t total_work, double audio_seconds)
    : label_(std::move(label)),
      total_(total_work),
      audio_seconds_(audio_seconds),
      enabled_(shown_here && !quiet() && os::stderr_is_terminal()),
      start_(std::chrono::steady_clock::now()),
      last_draw_() {
    // Three dots and the last 29 bytes fill the 32 columns of the bar's label.
    if (label_.size() > 32) label_ = "..." + label_.substr(label_.size() - 29);
}

Progress::~Progress() { finish(); }

double Progress::elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::update(std::uint64_t done) {
    // Tested before enabled_, so that work without a bar can be stopped too.
    if (os::stop_requested()) throw Interrupted();
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // A bar that another message has cleared is redrawn without waiting.
    if (line_dirty && now - last_draw_ < std::chrono::milliseconds(200)) return;
    last_draw_ = now;
    draw(done);
}

void Progress::draw(std::uint64_t done) {
    // The last frame of a range may reach past its end.
    const double fraction = total_ ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total_)) : 1.0;
    const double seconds = elapsed();
    const int width = 24;
    const int filled = static_cast<int>(fraction * width + 0.5);
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[width] = '\0';
    char speed[32] = "";
    char left[32] = "";
    // Guards both divisions. Half of 60 seconds of audio done in 2 seconds shows 15.0x and 0:02.0
    // left.
    if (seconds > 0.05 && fraction > 0.0) {
        std::snprintf(speed, sizeof speed, "%6.1fx", fraction * audio_seconds_ / seconds);
        std::snprintf(left, sizeof left, "%s left", format_time(seconds / fraction - seconds).c_str());
    }
    std::fprintf(stderr, "\r\033[K%-32s [%s] %3d%% %s %s", label_.c_str(), bar, static_cast<int>(fraction * 100.0),
                 speed, left);
    std::fflush(stderr);
    line_dirty = true;
}

void Progress::finish() {
    if (!enabled_) return;
    progress_clear_line();
    std::fflush(stderr);
}

}  // namespace pelk
