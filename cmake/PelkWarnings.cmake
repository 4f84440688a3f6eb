# Strict warnings on the project's own targets only (not on GoogleTest built
# from source for cross targets); errors with PELK_WERROR.
function(pelk_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${PELK_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${PELK_WERROR}>:-Werror>)
  endif()
endfunction()
