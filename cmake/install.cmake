# What `cmake --install` puts in place, and the packages `cpack` makes from it:
# on Linux the two programs (skyrune-extract and skyrune-insert), their manual
# pages and their bash completions, with the Debian copyright file and
# changelog (cpack -G DEB); for Windows the programs, the licence and a README
# that opens with a section for Windows users (cpack -G ZIP).
include(GNUInstallDirs)

if(WIN32)
  set(windows_texts ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt)
  add_custom_command(OUTPUT ${windows_texts}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT_DIR=${PROJECT_BINARY_DIR}
            -P ${PROJECT_SOURCE_DIR}/cmake/windows_texts.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/windows_texts.cmake ${PROJECT_SOURCE_DIR}/doc/windows-intro.md
            ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
    VERBATIM)
  add_custom_target(windows-texts ALL DEPENDS ${windows_texts})
  # The demo disc maker too, so that the tool can be tried without a disc.
  install(TARGETS skyrune-extract skyrune-insert skyrune-demo-disc RUNTIME DESTINATION .)
  install(FILES ${windows_texts} DESTINATION .)
else()
  # The manual page names the project's version; it and the changelog are
  # installed compressed with `gzip -9n`, as Debian wants them (no name, no
  # time stamp in the header, so the package is the same on every build).
  find_program(GZIP_PROGRAM gzip REQUIRED)
  set(doc_build ${PROJECT_BINARY_DIR}/doc)
  configure_file(doc/skyrune-extract.1.in ${doc_build}/skyrune-extract.1 @ONLY)
  configure_file(doc/skyrune-insert.1.in ${doc_build}/skyrune-insert.1 @ONLY)
  configure_file(cmake/debian/changelog ${doc_build}/changelog.Debian COPYONLY)
  add_custom_command(OUTPUT ${doc_build}/skyrune-extract.1.gz ${doc_build}/skyrune-insert.1.gz
                            ${doc_build}/changelog.Debian.gz
    COMMAND ${GZIP_PROGRAM} -9nkf skyrune-extract.1 skyrune-insert.1 changelog.Debian
    DEPENDS ${doc_build}/skyrune-extract.1 ${doc_build}/skyrune-insert.1 ${doc_build}/changelog.Debian
    WORKING_DIRECTORY ${doc_build}
    VERBATIM)
  add_custom_target(compressed-docs ALL DEPENDS ${doc_build}/skyrune-extract.1.gz ${doc_build}/skyrune-insert.1.gz
                                                ${doc_build}/changelog.Debian.gz)

  install(TARGETS skyrune-extract skyrune-insert)
  install(FILES ${doc_build}/skyrune-extract.1.gz ${doc_build}/skyrune-insert.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # The bash completions, each made by its program from its option table.
  foreach(program skyrune-extract skyrune-insert)
    add_custom_command(OUTPUT ${doc_build}/${program}.bash-completion
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DOUTPUT=${doc_build}/${program}.bash-completion
              -P ${PROJECT_SOURCE_DIR}/cmake/completion.cmake
      DEPENDS ${program} ${PROJECT_SOURCE_DIR}/cmake/completion.cmake
      VERBATIM)
    install(FILES ${doc_build}/${program}.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
            RENAME ${program})
  endforeach()
  add_custom_target(completions ALL DEPENDS ${doc_build}/skyrune-extract.bash-completion
                                            ${doc_build}/skyrune-insert.bash-completion)
  install(FILES cmake/debian/copyright ${doc_build}/changelog.Debian.gz README.md
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/skyrune-extract)
endif()

set(CPACK_PACKAGE_NAME skyrune-extract)
set(CPACK_PACKAGE_VENDOR "skyrune-extract developers")
set(CPACK_PACKAGE_CONTACT "skyrune-extract developers <maintainers@skyrune-extract.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION [=[
skyrune-extract reads the image archives of the game disc and writes every
picture they hold as an image file: Windows BMP by default, or indexed PNG
that keeps the transparency stored in the disc's palettes. It turns the
console's swizzled, palettized textures (8-bit and 4-bit indexed) into plain
images, joins pictures made of several tiles and crops pairs to 640 x 480.

The disc is read from a mounted folder, an ISO 9660 image, a CD dump (cue
sheet or raw .bin) or a disc drive's device, without mounting images. Given
a SOURCE it runs without questions, on several threads, and explains in
plain English what failed; started without one it keeps the classic
dialogue, which asks for the drive letter.

skyrune-insert is the way back: it puts edited pictures (BMP or PNG, named
as the extractor names them) into the disc's archives and writes a patched
copy of the disc, a folder, an ISO image or a CD dump whose changed sectors
get their error codes anew. Pictures that did not change leave every byte
as it was.]=])
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  # The Debian revision: the package's version is 1.1.0-1, and the top entry
  # of cmake/debian/changelog must name it.
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  file(STRINGS cmake/debian/changelog changelog_top LIMIT_COUNT 1)
  set(package_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
  if(NOT changelog_top MATCHES "^skyrune-extract \\(${package_version}\\) ")
    message(FATAL_ERROR "cmake/debian/changelog must begin with an entry for ${package_version}, not: ${changelog_top}")
  endif()
  # The library dependencies (libiso9660, libstdc++, libc) are read off the
  # binary by dpkg-shlibdeps, so they follow whatever the build linked.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
