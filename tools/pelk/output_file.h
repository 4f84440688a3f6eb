// Safe output files. Data go to a temporary file in the target's folder that
// is renamed into place only by commit(); a failed or interrupted run leaves
// nothing behind and never touches an existing file. An existing target is
// replaced only with --force, and the input itself is never a target.
#ifndef PELK_OUTPUT_FILE_H
#define PELK_OUTPUT_FILE_H

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelk {

class OutputFile {
public:
    // path "-" is standard output; a character device or named pipe (/dev/null)
    // is written into the same way. With need_rewrite the writer goes back to
    // rewrite earlier bytes (write_at); standard output then gets the data
    // through an unnamed temporary file, copied out by commit(). input, when
    // given, is the file being read, which must not be the target.
    OutputFile(const std::string &path, bool force, bool need_rewrite, const struct stat *input);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void write(const void *data, std::size_t size);
    // Rewrites bytes already written (needs need_rewrite).
    void write_at(std::uint64_t offset, const void *data, std::size_t size);
    std::uint64_t size() const { return written_; }
    // Makes the output final: renames it into place, or copies it out.
    void commit();
    // Drops everything written; the target stays as it was.
    void abort();
    const std::string &name() const { return name_; }
    // Path of the temporary file while the output is open ("" for standard output).
    const std::string &temporary_path() const { return temp_path_; }
    int descriptor() const { return fd_; }

private:
    void flush();
    void write_all(int fd, const void *data, std::size_t size);

    std::string path_;
    std::string name_;
    std::string temp_path_;
    bool force_;
    bool to_stdout_;
    bool spooled_;
    bool done_;
    int fd_;
    int stream_fd_;  // standard output, or a device or named pipe given as the target
    std::uint64_t written_;
    std::vector<std::uint8_t> buffer_;
};

// Removes the temporary files of open outputs when the program is stopped by
// a signal, then ends it with that signal. Called once at start-up.
void install_cleanup_handlers();

// Whether two paths name the same existing file.
bool same_file(const struct stat &a, const struct stat &b);

}  // namespace pelk

#endif  // PELK_OUTPUT_FILE_H
