# Run by CPack once the package's files are staged: Debian packages carry
# their manual pages compressed.
if(CPACK_GENERATOR STREQUAL "DEB")
  file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
  list(FILTER staged INCLUDE REGEX "/share/man/man[1-9]/[^/]+\\.[1-9]$")
  foreach(page IN LISTS staged)
    execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
    if(status)
      message(FATAL_ERROR "cannot compress ${page}")
    endif()
  endforeach()
endif()
