// Helpers of the Windows implementations: UTF-8 names as the system's
// UTF-16 ones (long paths with \\?\), Win32 errors as errno values, the
// handle behind a descriptor.
#ifndef PELK_OS_WIN32_NATIVE_H
#define PELK_OS_WIN32_NATIVE_H

#include <windows.h>

#include <string>

#include "os/status.h"

namespace pelk::os {

std::wstring wide(const std::string &utf8);
std::string narrow(const wchar_t *utf16, int length = -1);
// path as a name for the system's calls: separators turned into
// backslashes, and a long one made absolute with the \\?\ prefix.
std::wstring system_name(const std::string &path);
// The errno value closest to a Win32 error; also sets errno.
int set_errno_from(DWORD error);
HANDLE handle_of(int fd);
// A descriptor for a handle (closing it closes the handle); -1 on failure
// (the handle is then closed).
int descriptor_for(HANDLE handle, bool writable);
FileStatus status_of_handle(HANDLE handle);
// Whether standard output (1) or standard error (2) was a console when pelk
// started: its text is then shown through WriteConsoleW (start_process).
bool was_console(int fd);

}  // namespace pelk::os

#endif  // PELK_OS_WIN32_NATIVE_H
