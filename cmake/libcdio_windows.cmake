# libcdio and libiso9660 for the Windows build, made from libcdio's source:
# Debian ships no Windows build of them. scripts/fetch_debian_orig.sh puts the
# checked tarball in the build folder at configure time; the build then
# configures, builds and installs the static libraries inside the build folder.
# Defines the target skyrune_iso9660, which carries their include folder,
# libraries and the definitions a client needs.
include(ExternalProject)

set(SKYRUNE_LIBCDIO_TARBALL ${CMAKE_BINARY_DIR}/_deps/libcdio_2.1.0.orig.tar.bz2)
set(SKYRUNE_LIBCDIO_SHA256 78e246d591b1e8907943b844c68019c5b5a75a6d8cb1aa49a7d659b4ad95838b)
include(${CMAKE_CURRENT_LIST_DIR}/debian_orig.cmake)
skyrune_debian_orig(libcdio=2.1.0-4 libcdio_2.1.0.orig.tar.bz2 ${SKYRUNE_LIBCDIO_SHA256} ${SKYRUNE_LIBCDIO_TARBALL})

set(SKYRUNE_LIBCDIO_PREFIX ${CMAKE_BINARY_DIR}/_deps/libcdio)
# The system the libraries are built for; --version names it.
set(SKYRUNE_LIBCDIO_HOST x86_64-w64-mingw32)
cmake_host_system_information(RESULT SKYRUNE_LIBCDIO_JOBS QUERY NUMBER_OF_LOGICAL_CORES)
# The Windows branch of libcdio converts Joliet names to UTF-8 itself, so it
# needs no iconv. Only the two libraries are built; the programs, the C++
# bindings and the manuals are not.
ExternalProject_Add(libcdio_windows
  URL ${SKYRUNE_LIBCDIO_TARBALL}
  URL_HASH SHA256=${SKYRUNE_LIBCDIO_SHA256}
  DOWNLOAD_EXTRACT_TIMESTAMP ON
  PREFIX ${SKYRUNE_LIBCDIO_PREFIX}
  INSTALL_DIR ${SKYRUNE_LIBCDIO_PREFIX}
  CONFIGURE_COMMAND <SOURCE_DIR>/configure --host=${SKYRUNE_LIBCDIO_HOST} --prefix=<INSTALL_DIR>
    --disable-shared --enable-static --disable-cxx --disable-example-progs --disable-cddb --disable-vcd-info
    --without-cd-drive --without-cd-info --without-cdda-player --without-cd-read --without-iso-info
    --without-iso-read
    CC=${CMAKE_C_COMPILER} "CFLAGS=-O2 -D_FILE_OFFSET_BITS=64"
  BUILD_COMMAND make -j${SKYRUNE_LIBCDIO_JOBS} -C lib/driver COMMAND make -j${SKYRUNE_LIBCDIO_JOBS} -C lib/iso9660
  INSTALL_COMMAND make -C include install COMMAND make -C lib/driver install COMMAND make -C lib/iso9660 install
  BUILD_BYPRODUCTS <INSTALL_DIR>/lib/libiso9660.a <INSTALL_DIR>/lib/libcdio.a
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

file(MAKE_DIRECTORY ${SKYRUNE_LIBCDIO_PREFIX}/include)
add_library(skyrune_iso9660 INTERFACE)
add_dependencies(skyrune_iso9660 libcdio_windows)
target_include_directories(skyrune_iso9660 SYSTEM INTERFACE ${SKYRUNE_LIBCDIO_PREFIX}/include)
# libcdio's headers size off_t by this, and its .pc files do not say so.
target_compile_definitions(skyrune_iso9660 INTERFACE _FILE_OFFSET_BITS=64)
target_compile_definitions(skyrune_iso9660 INTERFACE SKYRUNE_LIBCDIO_HOST="${SKYRUNE_LIBCDIO_HOST}")
target_link_libraries(skyrune_iso9660 INTERFACE ${SKYRUNE_LIBCDIO_PREFIX}/lib/libiso9660.a
                      ${SKYRUNE_LIBCDIO_PREFIX}/lib/libcdio.a winmm)
