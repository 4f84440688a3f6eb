// Names of output files: beside the input with the new extension, in
// --output-dir, or as given with -o.
#ifndef PELK_PATHS_H
#define PELK_PATHS_H

#include <string>

namespace pelk {

// The output for input: output when given; "-" for standard input; else the
// input's name with its extension replaced by extension (".tta", ".wav"),
// in output_dir when that is given.
std::string output_path(const std::string &input, const std::string &output, const std::string &output_dir,
                        const std::string &extension);

}  // namespace pelk

#endif  // PELK_PATHS_H
