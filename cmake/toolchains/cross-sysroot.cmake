# What every cross toolchain here sets alike, for the target triple
# PELK_CROSS_TRIPLE: libraries, headers and packages are looked for only in
# the roots PELK_CROSS_ROOTS (programs only on the host), and pkg-config
# looks only at the target's own libraries, never the host's.
set(CMAKE_FIND_ROOT_PATH ${PELK_CROSS_ROOTS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${PELK_CROSS_TRIPLE}/pkgconfig:/usr/${PELK_CROSS_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
