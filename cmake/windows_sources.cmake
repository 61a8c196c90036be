# What the Windows ZIP carries for the licences of what the program links
# statically: the copyright notices and licences of libcdio, of libimagequant,
# of the mingw-w64 runtime with winpthreads, and of the GCC runtime
# (licences/), and the corresponding source (source/): the project as built,
# with its build scripts, and the source tarballs of libcdio and
# libimagequant. NOTICES.txt says what is where.
set(SKYRUNE_SOURCE_TARBALL ${CMAKE_BINARY_DIR}/skyrune-extract-${PROJECT_VERSION}-source.tar.gz)
add_custom_target(skyrune_source_tarball ALL
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/source_tarball.sh ${PROJECT_SOURCE_DIR} ${SKYRUNE_SOURCE_TARBALL}
    skyrune-extract-${PROJECT_VERSION}
  BYPRODUCTS ${SKYRUNE_SOURCE_TARBALL}
  COMMENT "Packing the corresponding source" VERBATIM)

set(SKYRUNE_LIBCDIO_SOURCE ${SKYRUNE_LIBCDIO_PREFIX}/src/libcdio_windows)
ExternalProject_Add_Step(libcdio_windows notices
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/libcdio_notices.sh <SOURCE_DIR> <INSTALL_DIR>/NOTICES.txt
  DEPENDEES install
  BYPRODUCTS <INSTALL_DIR>/NOTICES.txt)

# Debian's copyright files of the toolchain's runtime libraries.
set(SKYRUNE_MINGW_COPYRIGHT /usr/share/doc/mingw-w64-x86-64-dev/copyright
    CACHE FILEPATH "Copyright file of the mingw-w64 runtime and winpthreads")
set(SKYRUNE_GCC_COPYRIGHT /usr/share/doc/gcc-mingw-w64-base/copyright
    CACHE FILEPATH "Copyright file of the GCC runtime libraries")
foreach(file ${SKYRUNE_MINGW_COPYRIGHT} ${SKYRUNE_GCC_COPYRIGHT})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} not found: the Windows ZIP must carry it (install mingw-w64)")
  endif()
endforeach()

install(FILES doc/windows-notices.txt DESTINATION . RENAME NOTICES.txt)
install(FILES ${SKYRUNE_LIBCDIO_SOURCE}/COPYING DESTINATION licences RENAME libcdio-COPYING.txt)
install(FILES ${SKYRUNE_LIBCDIO_SOURCE}/AUTHORS DESTINATION licences RENAME libcdio-AUTHORS.txt)
install(FILES ${SKYRUNE_LIBCDIO_PREFIX}/NOTICES.txt DESTINATION licences RENAME libcdio-notices.txt)
install(FILES ${SKYRUNE_MINGW_COPYRIGHT} DESTINATION licences RENAME mingw-w64-runtime-and-winpthreads.txt)
install(FILES ${SKYRUNE_GCC_COPYRIGHT} DESTINATION licences RENAME gcc-runtime.txt)
install(FILES ${SKYRUNE_SOURCE_TARBALL} ${SKYRUNE_LIBCDIO_TARBALL} DESTINATION source)
if(SKYRUNE_IMAGEQUANT)
  # Its COPYRIGHT holds its authors' notices, the GPL version 3 it is under and
  # the licence of the pngquant code it grew from.
  install(FILES ${SKYRUNE_LIBIMAGEQUANT_SOURCE}/COPYRIGHT DESTINATION licences RENAME libimagequant-COPYRIGHT.txt)
  install(FILES ${SKYRUNE_LIBIMAGEQUANT_TARBALL} DESTINATION source)
endif()
