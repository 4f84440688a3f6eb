// The progress bar on standard error: shown only when standard error is a
// terminal and -q is not given; one line, redrawn at most a few times a second.
#ifndef PELK_PROGRESS_H
#define PELK_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace pelk {

class Progress {
public:
    // total_work in any unit (samples); audio_seconds is the length of the audio.
    Progress(std::string label, std::uint64_t total_work, double audio_seconds);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // Throws Interrupted when a batch was asked to stop.
    void update(std::uint64_t done);
    // Removes the bar from the screen.
    void finish();
    // Seconds since construction.
    double elapsed() const;

private:
    void draw(std::uint64_t done);

    std::string label_;
    std::uint64_t total_;
    double audio_seconds_;
    bool enabled_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};

// Whether this thread draws bars: not for the files of a batch worked on
// beside others.
void show_progress_here(bool shown);

// A batch's own status line in place of a bar (files at once draw none):
// drawn only where a bar would be, on the main thread.
void progress_status(const std::string &line);

// Clears the bar's line before another message is printed.
void progress_clear_line();

}  // namespace pelk

#endif  // PELK_PROGRESS_H
