// Totals over several files, printed as one closing line that names the
// files that failed.
#ifndef PELK_SUMMARY_H
#define PELK_SUMMARY_H

#include <cstdint>
#include <string>
#include <vector>

namespace pelk {

struct Summary {
    unsigned files = 0;
    unsigned failed = 0;
    std::vector<std::string> failures;  // display names, in order
    double in_bytes = 0;
    double out_bytes = 0;
    double audio_seconds = 0;
    double work_seconds = 0;

    // Counts a failed file (path as given; "-" is standard input).
    void fail(const std::string &path);
    // The totals of one file of a batch, added in the batch's order.
    void add(const Summary &file);
    // "3 files: 2 encoded, 1 failed (b.wav); ..." (nothing for a single file).
    void print(const std::string &verb) const;
    // After a stop (Ctrl-C): "interrupted: 2 of 9 files encoded, 1 failed
    // (...); stopped, nothing of them kept: c.wav; not started: 5 (e.wav, ...)".
    void print_interrupted(const std::string &verb, const std::vector<std::string> &stopped,
                           const std::vector<std::string> &not_started) const;
    int exit_status() const { return failed ? 1 : 0; }
};

// "10.6 MB -> 6.1 MB (57.3%), 54.2x realtime"
std::string size_and_speed(double in_bytes, double out_bytes, double audio_seconds, double work_seconds);

}  // namespace pelk

#endif  // PELK_SUMMARY_H
