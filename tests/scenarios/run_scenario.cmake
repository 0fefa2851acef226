# Plays one scenario script in a fresh folder of its own and checks how it ended.
#   cmake -DPROGRAM=... -DSCRIPT=... -DFIXTURES=... [-DEXIT=N] [-DSTDERR=TEXT] -P run_scenario.cmake
# The script runs with that folder as its working directory, so the files it saves by a
# relative name cannot meet another run's; `fixtures` in it leads to the project's test
# fixtures. The folder is removed afterwards. EXIT (default 0) is the exit status the run
# must end with; STDERR, when given, a text its standard error must contain. A run that
# ends otherwise prints its transcript and standard error.
if(NOT DEFINED EXIT)
  set(EXIT 0)
endif()
set(base "$ENV{TMPDIR}")
if(base STREQUAL "")
  set(base "/tmp")
endif()
execute_process(COMMAND mktemp -d "${base}/quorvel-scenario-XXXXXXXX"
                RESULT_VARIABLE made OUTPUT_VARIABLE work OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT made EQUAL 0 OR work STREQUAL "")
  message(FATAL_ERROR "cannot make a folder for the scenario under ${base}")
endif()
file(CREATE_LINK "${FIXTURES}" "${work}/fixtures" SYMBOLIC)

execute_process(COMMAND ${PROGRAM} --demo --transcript --records . --script ${SCRIPT}
                WORKING_DIRECTORY "${work}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${work}")

if(NOT status EQUAL EXIT)
  message(FATAL_ERROR "${SCRIPT}: exit status ${status}, expected ${EXIT}\n--- transcript\n${out}--- standard error\n${err}")
endif()
if(DEFINED STDERR)
  string(FIND "${err}" "${STDERR}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${SCRIPT}: standard error lacks \"${STDERR}\":\n${err}")
  endif()
endif()
