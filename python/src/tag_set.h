// Tags between the library's tta_tags and Python: fields as (name, value)
// pairs in order, pictures as (type, mime, description, data) tuples.
#pragma once

#include "python_io.h"

#include <string>

namespace pelk_python {

// Reads every tag of a stream on a path, bytes or a seekable file object:
// a dict with fields, pictures, skipped (texts) and layout (a dict).
py::dict read_tags_path(const std::string &path, const std::string &name);
py::dict read_tags_memory(py::buffer data, const std::string &name);
py::dict read_tags_file(py::object file, const std::string &name);

// The bytes of one tag (kind: a TTA_TAG_* bit) holding these fields and pictures.
py::bytes render_tags(py::list fields, py::list pictures, unsigned kind, const std::string &name);

// Copies the stream of `in` (a seekable file object) to `out` (a file
// object) with its tags' fields replaced by these, and its pictures unless
// pictures is None; kinds as tta_tags_rewrite takes them.
void rewrite_tags(py::list fields, py::object pictures, unsigned kinds, py::object in, py::object out,
                  const std::string &name);

}  // namespace pelk_python
