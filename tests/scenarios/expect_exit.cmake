# Runs one scenario that must end with a given exit status and, when given, print a
# given text on standard error.
#   cmake -DPROGRAM=... -DSCRIPT=... -DEXIT=N [-DSTDERR=TEXT] -P expect_exit.cmake
execute_process(COMMAND ${PROGRAM} --demo --script ${SCRIPT}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL EXIT)
  message(FATAL_ERROR "${SCRIPT}: exit status ${status}, expected ${EXIT}\n${err}")
endif()
if(DEFINED STDERR)
  string(FIND "${err}" "${STDERR}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${SCRIPT}: standard error lacks \"${STDERR}\":\n${err}")
  endif()
endif()
