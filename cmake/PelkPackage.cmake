# Release packages with CPack: a Debian package of the Linux build (library,
# headers, pelk, man page, pkg-config and CMake files, the component), a zip
# of the Windows build, and a source tarball. scripts/package.sh makes all
# three; each generator can also be run alone with cpack -G.
set(CPACK_PACKAGE_NAME pelknative)
set(CPACK_PACKAGE_VENDOR "PelkNative developers")
set(CPACK_PACKAGE_CONTACT "PelkNative developers <pelknative@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lossless audio codec for the TTA stream format")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A codec library (C and C++ interfaces) that turns PCM into TTA streams
and back, bit for bit, with CRC-checked frames, seek tables, tags and
threads; the pelk command-line tool for encoding, decoding, testing and
tagging; and the PelkNative in-process COM component.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

# The Debian package: installed under /usr, with the shared libraries'
# dependencies found by dpkg-shlibdeps and an shlibs file (which also
# brings the ldconfig trigger).
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/package/triggers)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package/compress_man.cmake)

# The source tarball: what git tracks, without builds and editor files.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "/build[^/]*/" "/out/" "\\\\.swp$" "__pycache__")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
endif()

# The Debian package's documentation: the copyright file and a changelog,
# as Debian's policy asks of every package.
if(NOT WIN32)
  set(pelk_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/package/copyright
    ${CMAKE_CURRENT_BINARY_DIR}/package/copyright COPYONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/package/changelog.in
    ${CMAKE_CURRENT_BINARY_DIR}/package/changelog @ONLY)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/package/changelog.gz
    COMMAND gzip -9nc ${CMAKE_CURRENT_BINARY_DIR}/package/changelog > ${CMAKE_CURRENT_BINARY_DIR}/package/changelog.gz
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/package/changelog)
  add_custom_target(pelk_package_docs ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/package/changelog.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/copyright
    ${CMAKE_CURRENT_BINARY_DIR}/package/changelog.gz
    DESTINATION ${pelk_doc_dir})
else()
  # The Windows zip: the docs as text and a README for Windows.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/package/README-windows.txt
    DESTINATION .)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION docs FILES_MATCHING PATTERN "*.md")
endif()

include(CPack)
