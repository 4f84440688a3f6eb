// Files by name. Names are UTF-8; on Windows they reach the system as
// UTF-16, so that a name in any script opens (a name that is no valid
// UTF-8 is taken in the ANSI code page, as the C library would).
#ifndef TTA_COMMON_FILE_NAMES_H
#define TTA_COMMON_FILE_NAMES_H

#include <cstdio>
#ifdef _WIN32
#include <string>
#endif

namespace tta {

// As std::fopen.
std::FILE *open_file(const char *path, const char *mode);
// As std::remove: 0 on success.
int remove_file(const char *path);
#ifdef _WIN32
// The UTF-16 form of a UTF-8 name; false when it is no valid UTF-8.
bool wide_name(const char *text, std::wstring &out);
#endif

}  // namespace tta

#endif  // TTA_COMMON_FILE_NAMES_H
