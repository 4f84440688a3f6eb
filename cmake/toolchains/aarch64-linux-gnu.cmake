# 64-bit ARM Linux with Debian's cross compiler; the test programs run under
# qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PELK_CROSS_TRIPLE aarch64-linux-gnu)
set(PELK_QEMU_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
