// Batch work: input lists (--files-from) and removing inputs whose work was
// done and checked (--delete-input).
#ifndef PELK_BATCH_H
#define PELK_BATCH_H

#include <string>
#include <vector>

#include "summary.h"

namespace pelk {

// The names in list, one a line ("-": standard input), appended to inputs.
// Empty lines are skipped; a name is taken as written, spaces included (a
// carriage return at the end of a line is dropped). Throws UsageError when
// the list cannot be read.
void read_file_list(const std::string &list, std::vector<std::string> &inputs);

// Removes input once its output (target) is in place and checked. Never for
// standard input, nor when the output is no regular file (standard output,
// a device, a pipe: nothing to keep). A removal that fails is a failure of
// the file (the output stays).
void delete_input(const std::string &input, const std::string &target, Summary &summary);

}  // namespace pelk

#endif  // PELK_BATCH_H
