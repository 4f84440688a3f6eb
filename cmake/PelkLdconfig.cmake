# Run by cmake --install on Linux: after an installation into /usr or
# /usr/local as root, refreshes the dynamic loader's cache, so that programs
# built against the new libraries start without LD_LIBRARY_PATH. Staged
# installations (DESTDIR) and other prefixes are left alone: README says
# what to do there.
if(NOT "$ENV{DESTDIR}" STREQUAL "" OR NOT CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/*$")
  return()
endif()
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(PELK_LDCONFIG ldconfig PATHS /sbin /usr/sbin)
if(uid STREQUAL "0" AND PELK_LDCONFIG)
  message(STATUS "Refreshing the dynamic loader's cache (${PELK_LDCONFIG})")
  execute_process(COMMAND "${PELK_LDCONFIG}")
endif()
