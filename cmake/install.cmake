# What `cmake --install` puts in place, and the packages `cpack` makes from it:
# on Linux the two programs (skyrune-extract and skyrune-insert), their manual
# pages and the extractor's bash completion (cpack -G DEB); for Windows the
# programs and the README (cpack -G ZIP).
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS skyrune-extract skyrune-insert RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
else()
  install(TARGETS skyrune-extract skyrune-insert)
  install(FILES doc/skyrune-extract.1 doc/skyrune-insert.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES doc/skyrune-extract.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME skyrune-extract)
endif()

set(CPACK_PACKAGE_NAME skyrune-extract)
set(CPACK_PACKAGE_VENDOR "skyrune-extract developers")
set(CPACK_PACKAGE_CONTACT "skyrune-extract developers <skyrune-extract@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  # The library dependencies (libiso9660, libstdc++, libc) are read off the
  # binary by dpkg-shlibdeps, so they follow whatever the build linked.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
