#include "placed_file.h"

#include <cerrno>

#include "os/cleanup.h"
#include "os/files.h"
#include "os/identity.h"
#include "os/process.h"
#include "output_file.h"
#include "paths.h"
#include "report.h"

namespace pelk {
namespace {

bool preserving_attributes = true;

}  // namespace

void set_preserve_attributes(bool preserve) { preserving_attributes = preserve; }

bool PlacedFile::preserve_attributes() { return preserving_attributes; }

std::string temporary_prefix(const std::string &target) { return "." + base_of(target).substr(0, 200) + ".pelk-"; }

PlacedFile::PlacedFile(const std::string &path, const std::string &name, bool force, const os::FileStatus *input,
                       const os::FileStatus *rewritten)
    : OutputDestination(name),
      path_(path),
      force_(force),
      done_(false),
      replacing_(false),
      have_input_(input != nullptr),
      rewrite_(rewritten != nullptr),
      on_disk_(0),
      written_back_(0),
      reserved_(0),
      input_(),
      replaced_() {
    if (input) input_ = *input;
    if (rewritten) replaced_ = *rewritten;
    open_file(input);
}

PlacedFile::~PlacedFile() { abort(); }

std::string PlacedFile::changed_text() const {
    return name_ + " was replaced or removed while pelk was working; it was left as it is";
}

// Picks the temporary file's name and registers it for removal on a stop,
// before anything has that name.
void PlacedFile::name_temporary() {
    const std::string path =
        folder_of(path_) + "/" + temporary_prefix(path_) + std::to_string(os::process_id()) + ".tmp";
    os::FileStatus st;
    if (os::link_status_of(path, st))
        throw Failure("cannot create " + display_name(path) + ": a file of that name is in the way");
    if (!os::register_temporary(path)) throw Failure("too many outputs open at once");
    temp_path_ = path;
}

// The file is closed without error, its data on disk, before anything has
// the target's name.
void PlacedFile::commit() {
    finish_on_disk();
    const int fd = fd_;
    fd_ = -1;
    if (!os::close_file(fd)) throw Failure("cannot write " + name_ + ": " + system_error_text(errno));
    place();
    os::unregister_temporary(temp_path_);
    temp_path_.clear();
    done_ = true;
}

// A temporary file still marked for deletion (Windows) goes as it closes.
void PlacedFile::abort() {
    if (done_) return;
    done_ = true;
    if (fd_ >= 0) os::close_file(fd_);
    fd_ = -1;
    if (!temp_path_.empty()) {
        os::remove_file(temp_path_);
        os::unregister_temporary(temp_path_);
    }
}

}  // namespace pelk
