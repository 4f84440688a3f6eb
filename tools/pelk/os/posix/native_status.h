// The system's file status as FileStatus, for the posix implementations.
#ifndef PELK_OS_POSIX_NATIVE_STATUS_H
#define PELK_OS_POSIX_NATIVE_STATUS_H

#include <sys/stat.h>

#include "os/status.h"

namespace pelk::os {

FileStatus from_native(const struct stat &st);

}  // namespace pelk::os

#endif  // PELK_OS_POSIX_NATIVE_STATUS_H
