// Batch work: input lists (--files-from, --files0-from) and removing inputs whose work was
// done and checked (--delete-input).
#ifndef PELK_BATCH_H
#define PELK_BATCH_H

#include <string>
#include <vector>

#include "os/status.h"
#include "summary.h"

namespace pelk {

// One input of a batch: a name as given, or a file found in a folder given
// (-r), with the folder that holds it below that one, which --output-dir
// mirrors.
struct BatchInput {
    std::string path;
    std::string subfolder;  // "" for a name given, else "a/b"
    std::string error;      // a folder that could not be read: its failure, reported in its place
    bool via_link = false;  // found through a symbolic link followed (--follow-symlinks)
};

// A list of input names: --files-from (one a line) or --files0-from (each
// ended by a NUL byte, as find -print0 writes them, so that a name may hold
// a new line). "-" is standard input.
struct FileList {
    std::string path;
    bool nul = false;
    const char *option() const { return nul ? "--files0-from" : "--files-from"; }
};

// The names in list appended to inputs. Empty names are skipped; a name is
// taken as written, spaces included (in a list of lines, a carriage return
// at the end of a line is dropped). Throws UsageError when the list cannot
// be read.
void read_file_list(const FileList &list, std::vector<std::string> &inputs);

// What decides whether an input may go once its output is in place: why
// it stays, if anything (the output does not hold all of it), and the input
// as it was read, which its name must still be right before it is removed.
struct Deletion {
    std::string keep;  // "": nothing of it is missing from the output
    os::FileStatus read;
};

// Removes input once its output (target) is in place and checked, unless
// deletion.keep says why it stays (a warning names it). Never for standard
// input, nor when the output is no regular file (standard output, a device,
// a pipe), nor when the name no longer is the file that was read (replaced
// or changed while pelk worked). The output's folder is synced first. A
// sync or removal that fails is a failure of the file (the output stays).
void delete_input(const std::string &input, const std::string &target, const Deletion &deletion, Summary &summary);

// Drops the inputs that are the same file as an earlier one (a list naming
// a file twice, or by two names), with a note: each file is done once, in
// the place of its first name, under the name not reached through a link
// where it has one.
void drop_repeated_inputs(std::vector<BatchInput> &inputs);

}  // namespace pelk

#endif  // PELK_BATCH_H
