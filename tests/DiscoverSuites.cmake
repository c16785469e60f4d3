# Run after a test program is linked (cmake -P): lists its test suites and writes
# a ctest file with one test per suite, so one process runs all of a suite's
# cases (a process per case paid the program's start, and under the sanitizers
# its shadow memory, over a thousand times).
#   EXE      the test program
#   OUT      the ctest file to write
#   WORKDIR  the tests' working folder
#   TIMEOUT  seconds the listing may take
#   SETTINGS the settings folder the tests see (KELO_SETTINGS_DIR)
#   TEST_TIMEOUT each suite's time limit in seconds
#   WAITING  the suites that wait most of their time, comma-separated: one slot of ctest's, where
#            the others take two (the processors of tests/CMakeLists.txt)
cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...)
execute_process(COMMAND "${EXE}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE listing
                RESULT_VARIABLE status
                TIMEOUT ${TIMEOUT})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${status}):\n${listing}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(suites)
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite} 0)
  elseif(line MATCHES "^  [A-Za-z0-9_/]" AND DEFINED suite)
    math(EXPR cases_${suite} "${cases_${suite}} + 1")
  endif()
endforeach()

string(REPLACE "," ";" waiting "${WAITING}")
set(content "")
foreach(suite IN LISTS suites)
  set(processors 2)
  if(suite IN_LIST waiting)
    set(processors 1)
  endif()
  # A suite of many cases starts before short ones until a run has timed them.
  string(APPEND content
    "add_test([=[${suite}]=] [=[${EXE}]=] [=[--gtest_filter=${suite}.*]=])\n"
    "set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKDIR}]=]"
    " ENVIRONMENT [=[KELO_SETTINGS_DIR=${SETTINGS}]=] COST ${cases_${suite}} TIMEOUT ${TEST_TIMEOUT}"
    " PROCESSORS ${processors})\n")
endforeach()
file(WRITE "${OUT}" "${content}")
