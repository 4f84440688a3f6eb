# 32-bit ARM Linux (hard-float EABI) with Debian's cross compiler. ctest runs
# the test programs under qemu-arm through cmake/toolchains/qemu-arm-run.sh,
# which points the emulator at the cross runtime in /usr/arm-linux-gnueabihf.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(PELK_ARM_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${PELK_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PELK_ARM_TRIPLE}-g++)

# -Wno-psabi: silences GCC's notes that the ARM argument passing of some
# types changed in GCC 7.1 (nothing here crosses that boundary).
# GCC 12 for 32-bit ARM reports "pointer may be used after delete" inside
# std::vector's own reallocation where nothing is used after it; the
# warning stays visible but does not fail the build.
set(CMAKE_C_FLAGS_INIT "-Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi -Wno-error=use-after-free")

# The cross runtime, then the system root for Debian's multiarch packages of
# the target (libsndfile1-dev:armhf and the like, in /usr/lib/${PELK_ARM_TRIPLE})
# and for header-only packages such as CLI11.
set(CMAKE_FIND_ROOT_PATH /usr/${PELK_ARM_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config looks only at the target's own libraries, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/arm-linux-gnueabihf/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-arm-run.sh)
