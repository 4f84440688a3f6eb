/*
 * Opens and removes files by name. On Windows the name, and for opening the mode too, is converted
 * to UTF-16 for the wide C runtime calls, with the narrow call as the fallback when conversion
 * fails; elsewhere the narrow call is made directly.
 */
#include "common/file_names.h"

#ifdef _WIN32
#include <windows.h>

#include <string>
#endif

namespace tta {

#ifdef _WIN32
bool wide_name(const char *text, std::wstring &out) {
    // The length -1 makes n count the terminating null: "a.tta" gives n = 6, cut back to 5 below.
    // An empty name still gives 1, so 0 means failure.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (n <= 0) return false;
    out.assign(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, &out[0], n);
    out.resize(static_cast<std::size_t>(n - 1));
    return true;
}

std::FILE *open_file(const char *path, const char *mode) {
    std::wstring name, wide_mode;
    if (!wide_name(path, name) || !wide_name(mode, wide_mode)) return std::fopen(path, mode);
    return _wfopen(name.c_str(), wide_mode.c_str());
}

int remove_file(const char *path) {
    std::wstring name;
    if (!wide_name(path, name)) return std::remove(path);
    return _wremove(name.c_str());
}
#else
std::FILE *open_file(const char *path, const char *mode) { return std::fopen(path, mode); }

int remove_file(const char *path) { return std::remove(path); }
#endif

}  // namespace tta
