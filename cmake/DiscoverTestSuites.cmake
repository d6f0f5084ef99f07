# Run after a test program is built: lists its test suites and writes one ctest entry per suite, so a suite's tests
# share one process (a test process pays about half a second to start under the sanitizers).
#   TEST_EXECUTABLE  the program
#   TEST_PREFIX      prefix of the ctest names ("Sdk.")
#   TEST_FILE        the file to write (included by CTestTestfile.cmake)
#   TEST_WORKDIR     working directory of the tests
#   TEST_TIMEOUT     seconds per suite
#   TEST_LAUNCHER    optional: a script each suite runs through (exit 77 from it is a skip)
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE _listing RESULT_VARIABLE _result TIMEOUT 120)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${_result}):\n${_listing}")
endif()
string(REPLACE "\n" ";" _lines "${_listing}")
set(_script "")
# A run whose every test was skipped (gtest's summary ends with the skipped list, nothing passed or failed) is
# reported as skipped, not passed.
set(_all_skipped
  "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)+$")
set(_launch "")
set(_skip_code "")
if(TEST_LAUNCHER)
  set(_launch "[==[${TEST_LAUNCHER}]==] ")
  set(_skip_code " SKIP_RETURN_CODE 77")
endif()
foreach(_line IN LISTS _lines)
  # Suite lines start in column one and end with '.', a typed suite's comment after it.
  if(_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(_suite "${CMAKE_MATCH_1}")
    string(APPEND _script
      "add_test([==[${TEST_PREFIX}${_suite}]==] ${_launch}[==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${_suite}.*]==])\n"
      "set_tests_properties([==[${TEST_PREFIX}${_suite}]==] PROPERTIES TIMEOUT ${TEST_TIMEOUT} "
      "WORKING_DIRECTORY [==[${TEST_WORKDIR}]==] SKIP_REGULAR_EXPRESSION [==[${_all_skipped}]==]${_skip_code})\n")
  endif()
endforeach()
file(WRITE "${TEST_FILE}" "${_script}")
