# 32-bit ARM Linux (hard-float EABI) with Debian's cross compiler. ctest runs
# the test programs under qemu-arm through cmake/toolchains/qemu-arm-run.sh,
# which points the emulator at the cross runtime in /usr/arm-linux-gnueabihf.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(PELK_ARM_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${PELK_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PELK_ARM_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${PELK_ARM_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config looks only at the target's own libraries, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/arm-linux-gnueabihf/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-arm-run.sh)
