# Run at build time (cmake -P) for the Windows ZIP: writes README.txt, the
# Windows introduction followed by README.md, and LICENSE.txt, both with CRLF
# line ends. The README holds UTF-8 (×, dashes), so it starts with the UTF-8
# byte order mark by which Windows editors tell UTF-8 from the ANSI code page.
#   cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -P windows_texts.cmake

# write_crlf(OUTPUT PREFIX INPUT...): PREFIX, then the inputs one after another.
function(write_crlf output prefix)
  set(text "${prefix}")
  foreach(input IN LISTS ARGN)
    file(READ ${input} part)
    string(APPEND text "${part}")
  endforeach()
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${output} "${text}")
endfunction()

string(ASCII 239 187 191 utf8_bom)
write_crlf(${OUTPUT_DIR}/README.txt "${utf8_bom}" ${SOURCE_DIR}/doc/windows-intro.md ${SOURCE_DIR}/README.md)
write_crlf(${OUTPUT_DIR}/LICENSE.txt "" ${SOURCE_DIR}/LICENSE)
