# ARM Linux with Debian's cross compiler for the triple PELK_CROSS_TRIPLE,
# the processor CMAKE_SYSTEM_PROCESSOR and the emulator qemu-PELK_QEMU_ARCH.
# The system root: the cross runtime, then the host's root for Debian's
# multiarch packages of the target (libsndfile1-dev:armhf and the like, in
# /usr/lib/TRIPLE) and for header-only packages such as CLI11. ctest runs the
# test programs under the emulator through qemu-run.sh, which points it at
# the cross runtime in /usr/TRIPLE.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${PELK_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PELK_CROSS_TRIPLE}-g++)

set(PELK_CROSS_ROOTS /usr/${PELK_CROSS_TRIPLE} /)
include(${CMAKE_CURRENT_LIST_DIR}/cross-sysroot.cmake)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-run.sh ${PELK_QEMU_ARCH} /usr/${PELK_CROSS_TRIPLE})
