# The hardening Debian builds its packages with: bounds-checked libc calls,
# a stack protector, position-independent executables and a relocation
# table made read-only before main() runs.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
# The checked calls need the optimizer, and they would stand in the way of
# the sanitizers' own checks.
if(NOT KOBUNE_SANITIZERS)
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)
