// Safe output files. An output goes to one of two kinds of destination,
// picked from its path: a file placed by rename (placed_file.h), whose data
// go to a temporary file in the target's folder that gets the target's name
// only in commit(), after its data are on disk; or a stream (standard
// output, a character device, a named pipe: stream_output.h). A failed or
// interrupted run leaves nothing behind and never touches an existing
// file. An existing target is replaced only with --force, and the input
// itself is never a target.
//
// Attributes: a new output takes the input's permission bits and
// modification time (unless turned off with set_preserve_attributes); a
// replaced output is never more readable than the file it replaces and keeps
// its owner and group where the process may set them. A rewrite (the file
// replaced by a new version of itself) keeps the file's mode, owner and
// group whatever the umask.
#ifndef PELK_OUTPUT_FILE_H
#define PELK_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/status.h"

namespace pelk {

class OutputDestination;

class OutputFile {
public:
    // path "-" is standard output; a character device or named pipe (/dev/null)
    // is written into the same way. With need_rewrite the writer goes back to
    // rewrite earlier bytes (write_at); standard output then gets the data
    // through an unnamed temporary file, copied out by commit(). input, when
    // given, is the file being read, which must not be the target.
    OutputFile(const std::string &path, bool force, bool need_rewrite, const os::FileStatus *input);
    // A new version of original, the regular file at path, that replaces it
    // in commit() (only while path still names that file), with its mode,
    // owner and group. Allows write_at.
    struct Rewrite {};
    OutputFile(const std::string &path, const os::FileStatus &original, Rewrite);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // The size the output is expected to reach, when the caller knows it:
    // the room is reserved up front. Optional; the output may end shorter.
    void expect_size(std::uint64_t bytes);
    void write(const void *data, std::size_t size);
    // Rewrites bytes already written (needs need_rewrite).
    void write_at(std::uint64_t offset, const void *data, std::size_t size);
    // Reads bytes already written back (needs need_rewrite): up to size,
    // fewer only past the end. Throws Failure.
    std::size_t read_at(std::uint64_t offset, void *data, std::size_t size);
    std::uint64_t size() const { return written_; }
    // Makes the output final: renames it into place, or copies it out.
    void commit();
    // Drops everything written; the target stays as it was.
    void abort();
    const std::string &name() const { return name_; }
    int descriptor() const;
    // Whether write_at can go back: false while writing straight into
    // standard output, a device or a pipe.
    bool can_rewrite() const;

private:
    void flush();

    std::string name_;
    std::unique_ptr<OutputDestination> to_;
    bool done_;
    std::uint64_t written_;
    std::vector<std::uint8_t> buffer_;
};

// Whether outputs take the input's permission bits and modification time
// (on by default; --no-preserve-attributes turns it off).
void set_preserve_attributes(bool preserve);

}  // namespace pelk

#endif  // PELK_OUTPUT_FILE_H
