# Cross build of the Windows programs (64-bit) with Debian's mingw-w64, posix
# thread model (package g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Each .exe stands alone: the C++ runtime, libgcc and winpthreads are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# ctest runs the Windows tests under Wine where it is installed.
find_program(SKYRUNE_WINE wine)
if(SKYRUNE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SKYRUNE_WINE})
endif()
