# Install rules: the codec library (shared and static) with its public
# headers, a CMake package (find_package(PelkTTA) -> PelkTTA::tta_codec,
# PelkTTA::tta_codec_static and, with the component, PelkTTA::pelk_platform),
# a pkg-config file (pelk-tta), the PelkNative component with its host
# header, the pelk tool and its manual page.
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
  ${PROJECT_SOURCE_DIR}/tta/include/tta/tta.hpp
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

# The .pc file is written when the package is installed, with the prefix
# of that installation (cmake --install --prefix included), so that its
# paths come out plain: -I/usr/local/include, not a path through pkgconfig/.
# Static users (pkg-config --static) also get the C++ runtime and threads.
if(WIN32)
  set(PELK_PC_LIBS_PRIVATE "-lstdc++")
else()
  set(PELK_PC_LIBS_PRIVATE "-lstdc++ -lm -pthread")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/PelkPkgConfigInstall.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/PelkPkgConfigInstall.cmake @ONLY)
install(SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/PelkPkgConfigInstall.cmake)

# The component is loaded at run time (dlopen, LoadLibrary), so it is
# installed but not exported. Its hosts include <pelk/pelk_native.h>, which
# brings the platform layer's header for the target; on POSIX they link
# PelkTTA::pelk_platform, the stand-in for the system's OLE Automation
# (BSTR and SAFEARRAY handling).
if(TARGET PelkNative)
  install(TARGETS PelkNative
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS pelk_platform
    EXPORT PelkTTATargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set(PELK_HOST_HEADER_DIR ${CMAKE_INSTALL_INCLUDEDIR}/pelk)
  install(FILES ${PROJECT_SOURCE_DIR}/component/include/pelk/pelk_native.h
                ${PROJECT_SOURCE_DIR}/component/platform/platform.h
    DESTINATION ${PELK_HOST_HEADER_DIR})
  if(WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/component/platform/win32/platform_win32.h
      DESTINATION ${PELK_HOST_HEADER_DIR}/win32)
  else()
    install(FILES ${PROJECT_SOURCE_DIR}/component/platform/posix/platform_posix.h
      DESTINATION ${PELK_HOST_HEADER_DIR}/posix)
  endif()
endif()

if(TARGET pelk)
  install(TARGETS pelk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/tools/pelk/pelk.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# Installed into a system prefix as root, the shared libraries are made
# known to the dynamic loader at once (PelkLdconfig.cmake).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING)
  install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/PelkLdconfig.cmake)
endif()

# cmake --build BUILD --target uninstall removes what the last install from
# this tree wrote (install_manifest.txt).
if(NOT TARGET uninstall)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/PelkUninstall.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/PelkUninstall.cmake @ONLY)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_BINARY_DIR}/PelkUninstall.cmake
    COMMENT "Removing the files of the last installation"
    VERBATIM)
endif()
