# Writes the bash completion that PROGRAM makes from its own option table
# into OUTPUT.
execute_process(COMMAND ${PROGRAM} --bash-completion OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --bash-completion failed: ${status}")
endif()
