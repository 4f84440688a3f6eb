// Safe output files. Data go to a temporary file in the target's folder that
// gets the target's name only in commit(), after its data are on disk; a
// failed or interrupted run leaves nothing behind and never touches an
// existing file. An existing target is replaced only with --force, and the
// input itself is never a target.
//
// The temporary file has no name while it is written where the file system
// allows it (O_TMPFILE), so that even a kill leaves nothing. Elsewhere it is
// ".NAME.pelk-PID.tmp"; a later run on the same output removes such a file
// when it is ours and its process is gone.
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
#include <string>
#include <vector>

#include "os/status.h"

namespace pelk {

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
    int descriptor() const { return fd_; }
    // Whether write_at can go back: false while writing straight into
    // standard output, a device or a pipe.
    bool can_rewrite() const { return stream_fd_ < 0 || fd_ != stream_fd_; }

private:
    OutputFile(const std::string &path, bool force, bool need_rewrite, const os::FileStatus *input,
               const os::FileStatus *rewritten);
    void open_stream(bool need_rewrite, const os::FileStatus *input);
    void open_file(const os::FileStatus *input);
    void name_temporary();
    std::string changed_text() const;
    void set_attributes();
    void place();
    void flush();
    void write_all(int fd, const void *data, std::size_t size, const std::string &what);
    void start_write_back();

    std::string path_;
    std::string name_;
    std::string temp_path_;  // "" while the temporary file has no name
    std::string spool_name_;  // for messages about the spool of standard output
    bool force_;
    bool to_stdout_;
    bool spooled_;
    bool done_;
    bool replacing_;  // an existing file is replaced (--force)
    bool have_input_;
    bool rewrite_;  // replaces the file replaced_ by a new version of it
    int fd_;
    int stream_fd_;  // standard output, or a device or named pipe given as the target
    std::uint64_t written_;
    std::uint64_t on_disk_;     // bytes handed to the file so far
    std::uint64_t written_back_;  // bytes whose write-back was started
    std::uint64_t reserved_;
    os::FileStatus input_;
    os::FileStatus replaced_;
    std::vector<std::uint8_t> buffer_;
};

// Whether outputs take the input's permission bits and modification time
// (on by default; --no-preserve-attributes turns it off).
void set_preserve_attributes(bool preserve);

}  // namespace pelk

#endif  // PELK_OUTPUT_FILE_H
