# Runs PROGRAM on qemu-ppc (603e) and on ppc-run (with the arguments in PPC_RUN_ARGS,
# under lockstep verification when VERIFY is set); standard output and exit status must
# be identical. With the translator, its statistics must show verified blocks and none
# failed, and at least MIN_NATIVE percent of the translated instructions native.
execute_process(COMMAND ${QEMU} -cpu 603e ${PROGRAM}
  OUTPUT_VARIABLE reference_out ERROR_VARIABLE reference_err RESULT_VARIABLE reference_status)
set(environment TSLR_PPC_JIT_VERIFY=0)
if(VERIFY)
  set(environment TSLR_PPC_JIT_VERIFY=1)
endif()
separate_arguments(run_args UNIX_COMMAND "${PPC_RUN_ARGS}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} ${PPC_RUN} ${run_args} ${PROGRAM}
  OUTPUT_VARIABLE our_out ERROR_VARIABLE our_err RESULT_VARIABLE our_status)
if(NOT reference_out STREQUAL our_out OR NOT reference_status STREQUAL our_status)
  message(FATAL_ERROR "ppc-run ${PPC_RUN_ARGS} differs from qemu-ppc for ${PROGRAM}\n"
    "--- qemu-ppc (status ${reference_status}) ---\n${reference_out}${reference_err}\n"
    "--- ppc-run (status ${our_status}) ---\n${our_out}${our_err}")
endif()
if(VERIFY)
  if(NOT our_err MATCHES "PPC: lockstep verification checked ([1-9][0-9]*) block\\(s\\), 0 failed\\.")
    message(FATAL_ERROR "no verified blocks, or failed ones:\n${our_err}")
  endif()
endif()
if(MIN_NATIVE)
  if(NOT our_err MATCHES "instruction\\(s\\) native \\(([0-9]+)\\.[0-9]+%\\)")
    message(FATAL_ERROR "no native share reported:\n${our_err}")
  endif()
  if(CMAKE_MATCH_1 LESS MIN_NATIVE)
    message(FATAL_ERROR "only ${CMAKE_MATCH_1}% of the translated instructions are native (at least ${MIN_NATIVE}% expected)")
  endif()
endif()
message(STATUS "ppc-run ${PPC_RUN_ARGS} and qemu-ppc agree (status ${our_status})")
