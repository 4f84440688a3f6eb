# Windows x64 with Debian's mingw-w64 cross compiler (GCC, posix thread model,
# so that std::thread and std::mutex exist). Programs and DLLs carry the GCC
# runtime statically: nothing has to stand beside them. ctest runs the test
# programs under Wine through cmake/toolchains/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(PELK_CROSS_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PELK_CROSS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELK_CROSS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PELK_CROSS_TRIPLE}-windres)

set(PELK_CROSS_ROOTS /usr/${PELK_CROSS_TRIPLE})
include(${CMAKE_CURRENT_LIST_DIR}/cross-sysroot.cmake)

# GCC for Win64 cannot align the stack beyond 16 bytes, so a 32-byte AVX
# value spilled to the stack with an aligned move may fault; the assembler
# turns aligned vector moves into unaligned ones, which cost nothing extra
# on aligned data.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Programs and DLLs side by side, as Windows looks for a program's DLLs in
# its own folder first.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
