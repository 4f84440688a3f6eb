/*
 * Settles both questions by a fresh status lookup; one that fails counts as missing in kind_of and
 * as changed in unchanged_since.
 */
#include "os/identity.h"

namespace pelk::os {

Kind kind_of(const std::string &path) {
    FileStatus st;
    return status_of(path, st) ? st.kind : Kind::missing;
}

bool unchanged_since(const std::string &path, const FileStatus &then) {
    FileStatus now;
    return link_status_of(path, now) && same_file(now, then) && now.size == then.size &&
           now.modified_seconds == then.modified_seconds && now.modified_nanoseconds == then.modified_nanoseconds;
}

}  // namespace pelk::os
