// Names of output files: beside the input with the new extension, in
// --output-dir, or as given with -o.
#ifndef PELK_PATHS_H
#define PELK_PATHS_H

#include <cstdint>
#include <string>
#include <vector>

#include "batch.h"

namespace pelk {

// The output for input: output when given; "-" for standard input; else the
// input's name with its extension replaced by extension (".tta", ".wav"),
// in output_dir when that is given.
std::string output_path(const std::string &input, const std::string &output, const std::string &output_dir,
                        const std::string &extension);

// The folder in --output-dir for an input found in a folder below the one
// given (-r): output_dir/subfolder; "" without --output-dir (beside the input).
std::string mirrored(const std::string &output_dir, const BatchInput &input);

// The folder that holds path ("." for a bare name) and its last part.
std::string folder_of(const std::string &path);
std::string base_of(const std::string &path);

// The outputs written so far in this run, so that two inputs of one name
// (a.wav and a.flac) never write the same file in turn, even with -f.
class RunOutputs {
public:
    // Throws Failure when target is a file written earlier in this run.
    void check(const std::string &target) const;
    // After target was written from input.
    void add(const std::string &target, const std::string &input);

private:
    struct Made {
        std::uint64_t volume;
        std::uint64_t index;
        std::string input;
    };
    std::vector<Made> made_;
};

}  // namespace pelk

#endif  // PELK_PATHS_H
