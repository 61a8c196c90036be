# Release builds on Linux get the hardening that Debian gives its own packages:
# checked buffer calls (fortify), stack protectors, relocations made read-only
# and bound at start (relro, now) and a position-independent executable. The
# Windows program is linked statically and keeps its toolchain's defaults.
if(NOT WIN32)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # The libraries are compiled as for a shared library (-fPIC) but only ever
  # linked into the programs, where nothing can replace their functions: let
  # the compiler inline them as it would in a program's own code.
  add_compile_options(-fno-semantic-interposition)
  add_compile_options("$<$<CONFIG:Release>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong>")
  add_link_options("$<$<CONFIG:Release>:LINKER:-z,relro,-z,now>")
endif()
