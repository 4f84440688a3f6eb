// A regular file as the destination of an output, placed by rename: data
// go to a temporary file in the target's folder that gets the target's name
// only in commit(), after its data are on disk (each system's
// os/*/placed_file.cpp does that part).
//
// The temporary file has no name while it is written where the file system
// allows it (O_TMPFILE), so that even a kill leaves nothing; Windows marks
// it for deletion while it is written. Elsewhere it is
// ".NAME.pelk-PID.tmp"; a later run on the same output removes such a file
// when it is ours and its process is gone.
#ifndef PELK_PLACED_FILE_H
#define PELK_PLACED_FILE_H

#include <cstdint>
#include <string>

#include "os/status.h"
#include "output_destination.h"

namespace pelk {

class PlacedFile final : public OutputDestination {
public:
    // A new file at path (replacing one only with force), or, with
    // rewritten, a new version of that file, which it replaces only while
    // path still names it. input, when given, is the file being read.
    PlacedFile(const std::string &path, const std::string &name, bool force, const os::FileStatus *input,
               const os::FileStatus *rewritten);
    ~PlacedFile() override;

    void expect_size(std::uint64_t bytes) override;
    void append(const void *data, std::size_t size) override;
    void commit() override;
    void abort() override;

    // Whether a new output takes the input's permission bits and
    // modification time (set_preserve_attributes).
    static bool preserve_attributes();

private:
    void open_file(const os::FileStatus *input);
    // Each system's steps before the close: the data on disk, the
    // attributes set, the file ready to take the target's name.
    void finish_on_disk();
    void name_temporary();
    std::string changed_text() const;
    void set_attributes();
    void place();
    void start_write_back();  // POSIX: the sync in commit() has less to wait for

    std::string path_;
    std::string temp_path_;  // "" while the temporary file has no name
    bool force_;
    bool done_;
    bool replacing_;  // an existing file is replaced (--force)
    bool have_input_;
    bool rewrite_;  // replaces the file replaced_ by a new version of it
    std::uint64_t on_disk_;       // bytes handed to the file so far
    std::uint64_t written_back_;  // bytes whose write-back was started
    std::uint64_t reserved_;
    os::FileStatus input_;
    os::FileStatus replaced_;
};

// ".NAME.pelk-" of the named temporary files of a target: the name is cut
// so that the whole fits where the target's name does (NAME_MAX).
std::string temporary_prefix(const std::string &target);

}  // namespace pelk

#endif  // PELK_PLACED_FILE_H
