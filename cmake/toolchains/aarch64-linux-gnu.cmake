# 64-bit ARM Linux with Debian's cross compiler. ctest runs the test programs
# under qemu-aarch64 through cmake/toolchains/qemu-aarch64-run.sh, which points
# the emulator at the cross runtime in /usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(PELK_AARCH64_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${PELK_AARCH64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PELK_AARCH64_TRIPLE}-g++)

# The cross runtime, then the system root for Debian's multiarch packages of
# the target (libsndfile1-dev:arm64 and the like, in /usr/lib/${PELK_AARCH64_TRIPLE})
# and for header-only packages such as CLI11.
set(CMAKE_FIND_ROOT_PATH /usr/${PELK_AARCH64_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config looks only at the target's own libraries, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/aarch64-linux-gnu/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-aarch64-run.sh)
