# Install rules: the codec library (shared and static) with its public
# header, a CMake package (find_package(PelkTTA) -> PelkTTA::tta_codec and
# PelkTTA::tta_codec_static), a pkg-config file (pelk-tta), the PelkNative
# component, the pelk tool and its manual page.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PELK_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/PelkTTA)

install(TARGETS tta_codec tta_codec_static
  EXPORT PelkTTATargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/tta/include/tta/codec.h ${PROJECT_SOURCE_DIR}/tta/include/tta/tta.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tta)

install(EXPORT PelkTTATargets
  NAMESPACE PelkTTA::
  DESTINATION ${PELK_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/PelkTTAConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/PelkTTAConfig.cmake
  INSTALL_DESTINATION ${PELK_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/PelkTTAConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/PelkTTAConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/PelkTTAConfigVersion.cmake
  DESTINATION ${PELK_CMAKE_PACKAGE_DIR})

# The .pc file finds its prefix from its own place, so the installed tree
# can be moved (and cmake --install --prefix works).
file(RELATIVE_PATH PELK_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" PELK_PC_TO_PREFIX "${PELK_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/pelk-tta.pc.in ${CMAKE_CURRENT_BINARY_DIR}/pelk-tta.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pelk-tta.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The component is loaded at run time (dlopen), so it is installed but not
# exported.
if(TARGET PelkNative)
  install(TARGETS PelkNative
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(TARGET pelk)
  install(TARGETS pelk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/tools/pelk/pelk.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
