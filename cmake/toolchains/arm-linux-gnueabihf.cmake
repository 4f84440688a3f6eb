# 32-bit ARM Linux (hard-float EABI) with Debian's cross compiler; the test
# programs run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(PELK_CROSS_TRIPLE arm-linux-gnueabihf)
set(PELK_QEMU_ARCH arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# -Wno-psabi: silences GCC's notes that the ARM argument passing of some
# types changed in GCC 7.1 (nothing here crosses that boundary).
# GCC 12 for 32-bit ARM reports "pointer may be used after delete" inside
# std::vector's own reallocation where nothing is used after it; the
# warning stays visible but does not fail the build.
set(CMAKE_C_FLAGS_INIT "-Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi -Wno-error=use-after-free")
