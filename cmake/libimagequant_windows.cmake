# libimagequant for the Windows build, made from Debian's orig tarball:
# Debian ships no Windows build of it. Its own CMakeLists does not configure
# for a cross build (it tests the processor by name and installs without a
# destination), so its seven C files are built here, as they are, into a
# static library. scripts/fetch_debian_orig.sh puts the checked tarball in
# the build folder at configure time, and it is unpacked there. Defines the
# target skyrune_imagequant, which carries the library and its header.
set(SKYRUNE_LIBIMAGEQUANT_TARBALL ${CMAKE_BINARY_DIR}/_deps/libimagequant_2.17.0.orig.tar.gz)
set(SKYRUNE_LIBIMAGEQUANT_SHA256 9f6cc50182be4d2ece75118aa0b0fd3e9bbad06e94fd6b9eb3a4c08129c2dd26)
set(SKYRUNE_LIBIMAGEQUANT_SOURCE ${CMAKE_BINARY_DIR}/_deps/libimagequant/libimagequant-2.17.0)
include(${CMAKE_CURRENT_LIST_DIR}/debian_orig.cmake)
skyrune_debian_orig(libimagequant=2.17.0-1 libimagequant_2.17.0.orig.tar.gz ${SKYRUNE_LIBIMAGEQUANT_SHA256}
                    ${SKYRUNE_LIBIMAGEQUANT_TARBALL})
if(NOT EXISTS ${SKYRUNE_LIBIMAGEQUANT_SOURCE}/libimagequant.h)
  file(ARCHIVE_EXTRACT INPUT ${SKYRUNE_LIBIMAGEQUANT_TARBALL} DESTINATION ${CMAKE_BINARY_DIR}/_deps/libimagequant)
endif()

enable_language(C)
add_library(skyrune_imagequant STATIC)
foreach(file libimagequant.c blur.c kmeans.c mediancut.c mempool.c nearest.c pam.c)
  target_sources(skyrune_imagequant PRIVATE ${SKYRUNE_LIBIMAGEQUANT_SOURCE}/${file})
endforeach()
# As its own build makes it for x86-64: C99, SSE; without OpenMP it runs on
# one thread. Its qsort calls go to a stable sort, which orders equal keys as
# glibc's does: the same pictures then get the Linux build's palettes, byte
# for byte, whatever the C runtime's qsort.
target_sources(skyrune_imagequant PRIVATE ${PROJECT_SOURCE_DIR}/cmake/libimagequant_stable_sort.c)
set_target_properties(skyrune_imagequant PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_definitions(skyrune_imagequant PRIVATE USE_SSE=1 qsort=skyrune_stable_qsort)
target_include_directories(skyrune_imagequant SYSTEM INTERFACE ${SKYRUNE_LIBIMAGEQUANT_SOURCE})
# Its hidden-visibility marks mean nothing in a Windows object file: GCC says
# so at every private function.
target_compile_options(skyrune_imagequant PRIVATE -Wno-attributes)
