# Warnings for our own targets: kobune_warnings(target)
function(kobune_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(KOBUNE_SANITIZERS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's flow analysis gives false maybe-uninitialized warnings inside the
    # standard library when the sanitizers instrument it.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  if(KOBUNE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
