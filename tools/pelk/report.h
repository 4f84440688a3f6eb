// Messages to the user: errors, warnings and notes on standard error, the
// quiet switch, and the failure type that ends the work on one file.
#ifndef PELK_REPORT_H
#define PELK_REPORT_H

#include <stdexcept>
#include <string>

namespace pelk {

// Ends the work on one file; the message names the problem (the caller adds
// the file name when it is not already in the message).
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ends the work on one file of a batch that was asked to stop (Ctrl-C):
// what it wrote is dropped, as for any failure.
class Interrupted : public Failure {
public:
    Interrupted() : Failure("interrupted") {}
};

// Raised for bad command lines found after parsing (exit status 2).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void set_quiet(bool quiet);
bool quiet();

// "pelk: FILE: message" on standard error; errors show even when quiet.
void report_error(const std::string &file, const std::string &message);
void report_warning(const std::string &file, const std::string &message);
// "pelk: line" on standard error, shown even when quiet: a finding that is
// no error (compare's "differ").
void report_verdict(const std::string &line);
// A normal line of output on standard error, silenced by -q.
void report_note(const std::string &line);

// The messages of one file of a batch, held on this thread while the file
// is worked on (several are at once) and printed whole when the batch comes
// to it, so that every -j prints the same lines in the same order. Notes
// begin with note_prefix ("file 2 of 5: ").
class HeldMessages {
public:
    explicit HeldMessages(std::string note_prefix);
    ~HeldMessages();
    HeldMessages(const HeldMessages &) = delete;
    HeldMessages &operator=(const HeldMessages &) = delete;
    // The lines so far, each ended by a new line; held no more after this.
    std::string take();

private:
    std::string lines_;
    std::string prefix_;
    bool holding_ = true;
};

// Prints lines taken from HeldMessages.
void print_held(const std::string &lines);

// The display name of a path: "standard input"/"standard output" for "-",
// control characters escaped.
std::string display_name(const std::string &path, bool output = false);

// text with control characters (and bytes that are not UTF-8) shown as \xNN,
// so that no name or tag reaches the terminal as a command.
std::string printable(const std::string &text);

// Text of errno for messages.
std::string system_error_text(int error);

// Human-readable byte count ("12.3 MB") and a duration ("1:02:03.4").
std::string format_bytes(double bytes);
std::string format_time(double seconds);
// "1 frame", "3 frames".
std::string counted(unsigned long long n, const std::string &noun);

}  // namespace pelk

#endif  // PELK_REPORT_H
