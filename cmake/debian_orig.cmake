# skyrune_debian_orig(PACKAGE=VERSION TARBALL SHA256 DEST): Debian's upstream
# tarball of a library the Windows build makes from source, put at DEST at
# configure time by scripts/fetch_debian_orig.sh (once; it is cached) and
# checked against its sha256 at every configure.
function(skyrune_debian_orig package tarball sha256 dest)
  if(NOT EXISTS ${dest})
    execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch_debian_orig.sh ${package} ${tarball} ${sha256}
                            ${dest} RESULT_VARIABLE fetched)
    if(NOT fetched EQUAL 0)
      message(FATAL_ERROR "${tarball} could not be had: see scripts/fetch_debian_orig.sh")
    endif()
  endif()
  file(SHA256 ${dest} got)
  if(NOT got STREQUAL sha256)
    message(FATAL_ERROR "${dest} has sha256 ${got}, not ${sha256}")
  endif()
endfunction()
