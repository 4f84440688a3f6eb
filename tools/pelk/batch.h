// Batch work: input lists (--files-from, --files0-from) and removing inputs whose work was
// done and checked (--delete-input).
#ifndef PELK_BATCH_H
#define PELK_BATCH_H

#include <string>
#include <vector>

#include "summary.h"

namespace pelk {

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

// Removes input once its output (target) is in place and checked. Never for
// standard input, nor when the output is no regular file (standard output,
// a device, a pipe: nothing to keep). A removal that fails is a failure of
// the file (the output stays).
void delete_input(const std::string &input, const std::string &target, Summary &summary);

}  // namespace pelk

#endif  // PELK_BATCH_H
