// Files by descriptor: positioned reads, writes, read-ahead hints and
// unnamed temporary files.
#ifndef PELK_OS_FILES_H
#define PELK_OS_FILES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace pelk::os {

// Standard input and output as descriptors.
constexpr int standard_input = 0;
constexpr int standard_output = 1;

// Opens a file for reading; -1 with errno set.
int open_for_reading(const std::string &path);
// Opens a file for reading as a C stream (binary); NULL with errno set.
std::FILE *open_stream_for_reading(const std::string &path);
// Another descriptor of the same open file (its own lifetime); -1 with errno.
int duplicate(int fd);
bool is_terminal(int fd);
// The descriptor's offset, or -1; a move to offset from the start.
std::int64_t position_of(int fd);
bool seek_to(int fd, std::uint64_t offset);

// Reads up to n bytes at offset; the count, 0 at the end, -1 on an error
// (errno tells).
std::int64_t read_at(int fd, void *buffer, std::size_t n, std::uint64_t offset);

// Writes up to n bytes, again when a signal came first; the count, or -1 on
// an error (errno tells).
std::int64_t write_some(int fd, const void *buffer, std::size_t n);

// Writes up to n bytes at offset (the descriptor's own offset stays where
// it was); the count, or -1 on an error (errno tells).
std::int64_t write_at(int fd, const void *buffer, std::size_t n, std::uint64_t offset);

// Why the write_some or write_at just made failed, for a message: "the
// reading end was closed" for a pipe nobody reads, else the system's words.
std::string write_failure_text();

// Opens path for writing when it is a character device or a named pipe
// (/dev/null, a FIFO), which output goes into as a stream: true, with fd
// the descriptor or -1 (errno set) when it cannot be opened. False when
// path is no such thing, and on Windows, which takes no device as an
// output.
bool open_stream_target(const std::string &path, int &fd);

// Reads up to n bytes, again when a signal came first; the count, 0 at the
// end, or -1 on an error (errno tells).
std::int64_t read_some(int fd, void *buffer, std::size_t n);

// False with errno set when the close reports an error (data not written).
bool close_file(int fd);

// What a file holding a secret turned out to be.
struct SecretFile {
    bool readable = false;  // a regular file, a pipe, a socket or a terminal
    bool terminal = false;
    bool shared = false;    // a regular file that other users may read
};

// Opens a file that holds a secret for reading, without letting a device
// hold pelk up on the open (reads block); -1 with errno set.
int open_secret_file(const std::string &path, SecretFile &kind);

// Read-ahead hints: a file read front to back (the system may read further
// ahead of the workers and drop what was read sooner), and a pipe given a
// larger buffer so that the program writing it runs ahead (where allowed).
void read_ahead(int fd);
void widen_pipe(int fd);

// Standard error sent to an open file for a while: the descriptor that
// brings it back (-1 when it could not be sent), which restore closes.
int redirect_standard_error(std::FILE *to);
void restore_standard_error(int saved);

// The folder for temporary files: $TMPDIR, else /tmp.
std::string temporary_folder();

// An unnamed file in folder, open for reading and writing, or -1 with errno
// set. Where the file system has no unnamed files (O_TMPFILE), a named one
// is removed at once, with the signals held off in between, so that
// nothing is left behind however the program ends.
int open_unnamed_file(const std::string &folder);

}  // namespace pelk::os

#endif  // PELK_OS_FILES_H
