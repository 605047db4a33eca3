# Runs PROGRAM on qemu-ppc (603e) and on ppc-run; standard output and exit status must be
# identical.
execute_process(COMMAND ${QEMU} -cpu 603e ${PROGRAM}
  OUTPUT_VARIABLE reference_out ERROR_VARIABLE reference_err RESULT_VARIABLE reference_status)
execute_process(COMMAND ${PPC_RUN} ${PROGRAM}
  OUTPUT_VARIABLE our_out ERROR_VARIABLE our_err RESULT_VARIABLE our_status)
if(NOT reference_out STREQUAL our_out OR NOT reference_status STREQUAL our_status)
  message(FATAL_ERROR "ppc-run differs from qemu-ppc for ${PROGRAM}\n"
    "--- qemu-ppc (status ${reference_status}) ---\n${reference_out}${reference_err}\n"
    "--- ppc-run (status ${our_status}) ---\n${our_out}${our_err}")
endif()
message(STATUS "ppc-run and qemu-ppc agree (status ${our_status})")
