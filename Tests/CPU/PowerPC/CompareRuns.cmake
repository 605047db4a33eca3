# Runs PROGRAM on ppc-run with the interpreter, with the translator, and with the
# translator under lockstep verification, for programs that qemu has no answer for:
# standard output, exit status and the closing "ppc-run:" line must be identical. With
# EXPECT_STATUS, the status must be that one as well.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TSLR_PPC_JIT=0 ${PPC_RUN} ${PROGRAM}
  OUTPUT_VARIABLE interpreter_out ERROR_VARIABLE interpreter_err RESULT_VARIABLE interpreter_status)
string(REGEX MATCH "ppc-run: [^\n]*" interpreter_line "${interpreter_err}")
if(DEFINED EXPECT_STATUS AND NOT interpreter_status STREQUAL EXPECT_STATUS)
  message(FATAL_ERROR "ppc-run ended ${PROGRAM} with status ${interpreter_status}, not ${EXPECT_STATUS}:\n${interpreter_out}${interpreter_err}")
endif()
foreach(verify 0 1)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TSLR_PPC_JIT_VERIFY=${verify} ${PPC_RUN} --jit ${PROGRAM}
    OUTPUT_VARIABLE jit_out ERROR_VARIABLE jit_err RESULT_VARIABLE jit_status)
  string(REGEX MATCH "ppc-run: [^\n]*" jit_line "${jit_err}")
  if(NOT interpreter_out STREQUAL jit_out OR NOT interpreter_status STREQUAL jit_status OR NOT interpreter_line STREQUAL jit_line)
    message(FATAL_ERROR "ppc-run --jit (verification ${verify}) differs from ppc-run for ${PROGRAM}\n"
      "--- interpreter (status ${interpreter_status}) ---\n${interpreter_out}${interpreter_err}\n"
      "--- translator (status ${jit_status}) ---\n${jit_out}${jit_err}")
  endif()
endforeach()
if(NOT jit_err MATCHES "PPC: lockstep verification checked [1-9][0-9]* block\\(s\\), 0 failed\\.")
  message(FATAL_ERROR "no verified blocks, or failed ones:\n${jit_err}")
endif()
message(STATUS "the interpreter and the translator agree (status ${jit_status}, ${jit_line})")
