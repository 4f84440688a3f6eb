// Folders among the inputs (-r/--recursive): the files of the input formats
// in them and below, in name order, each with the folder that holds it below
// the one given, which --output-dir mirrors.
#ifndef PELK_FOLDER_WALK_H
#define PELK_FOLDER_WALK_H

#include <string>
#include <vector>

#include "batch.h"

namespace pelk {

struct FolderWalk {
    bool recursive = false;      // -r: folders are walked
    bool follow_links = false;   // --follow-symlinks: links to files and folders are taken
    std::vector<std::string> extensions;  // of the files taken (".wav"), in any case
};

// The extensions of what encode reads, and of streams.
std::vector<std::string> audio_input_extensions();
std::vector<std::string> stream_extensions();

// The inputs with each folder replaced by the files found in it and below:
// the entries of a folder in byte order of their names (the same every
// run), a subfolder walked where its name falls. Symbolic links are passed
// over (a note counts them) unless followed; a link that leads back to a
// folder on the way down is a loop, passed over with a warning. A folder
// that cannot be read, or one given without -r, is an input whose error
// says so.
std::vector<BatchInput> walk_folders(const std::vector<std::string> &inputs, const FolderWalk &walk);

// The same as paths, for the commands that read their files one by one; a
// folder that cannot be read stays as its own name (its reading fails).
std::vector<std::string> walked_paths(const std::vector<std::string> &inputs, FolderWalk walk,
                                      const std::vector<std::string> &extensions);

}  // namespace pelk

#endif  // PELK_FOLDER_WALK_H
