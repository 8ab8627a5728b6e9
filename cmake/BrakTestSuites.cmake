# Read by CTest before it runs (see brak_test): lists the tests of one
# GoogleTest program and adds one CTest test per suite, which runs the
# suite's tests in one process. A suite named in BRAK_SPLIT gets one CTest
# test per test instead (suites whose tests are long, so that they spread
# over the cores). The list is made again when the program, its settings
# or this script are newer than it.
#
# Set by the including file: BRAK_PROGRAM, BRAK_LAUNCHER (a list),
# BRAK_WORKDIR, BRAK_TIMEOUT (per test), BRAK_FIXTURES, BRAK_SPLIT,
# BRAK_LIST_FILE (the generated list), BRAK_SETTINGS_FILE (the including
# file, which the configure step rewrites when a setting changes).

if(NOT EXISTS "${BRAK_PROGRAM}")
  add_test("${BRAK_PROGRAM}_NOT_BUILT" "${BRAK_PROGRAM}")
  return()
endif()

if(NOT EXISTS "${BRAK_LIST_FILE}" OR "${BRAK_PROGRAM}" IS_NEWER_THAN "${BRAK_LIST_FILE}"
   OR "${BRAK_SETTINGS_FILE}" IS_NEWER_THAN "${BRAK_LIST_FILE}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${BRAK_LIST_FILE}")
  execute_process(COMMAND ${BRAK_LAUNCHER} "${BRAK_PROGRAM}" --gtest_list_tests
                  WORKING_DIRECTORY "${BRAK_WORKDIR}"
                  TIMEOUT 60
                  OUTPUT_VARIABLE listing
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    add_test("${BRAK_PROGRAM}_NOT_LISTED" "${BRAK_PROGRAM}" --gtest_list_tests)
    return()
  endif()

  # Suites are the lines "Name." (a comment may follow), their tests the
  # indented lines below them.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(suite)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(tests_${suite})
    elseif(suite AND line MATCHES "^  ([^ ]+)")
      list(APPEND tests_${suite} "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  set(out "")
  set(launcher "")
  foreach(word IN LISTS BRAK_LAUNCHER)
    string(APPEND launcher " [==[${word}]==]")
  endforeach()
  # One test: a filter over the program and a time limit for count tests
  # (at most 20 minutes unless one test may take longer). The program exits
  # with 77 when every test it ran skipped and none failed (tests/support's
  # main): only then is the test skipped.
  function(brak_add name filter count)
    math(EXPR timeout "${BRAK_TIMEOUT} * ${count}")
    if(timeout GREATER 1200)
      set(timeout 1200)
    endif()
    if(timeout LESS BRAK_TIMEOUT)
      set(timeout ${BRAK_TIMEOUT})
    endif()
    string(APPEND out "add_test([==[${name}]==]${launcher} [==[${BRAK_PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n")
    string(APPEND out "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${BRAK_WORKDIR}]==]"
                      " TIMEOUT ${timeout} SKIP_RETURN_CODE 77")
    if(BRAK_FIXTURES)
      string(APPEND out " FIXTURES_REQUIRED [==[${BRAK_FIXTURES}]==]")
    endif()
    string(APPEND out ")\n")
    set(out "${out}" PARENT_SCOPE)
  endfunction()
  foreach(suite IN LISTS suites)
    list(LENGTH tests_${suite} count)
    if(count EQUAL 0)
      continue()
    endif()
    list(FIND BRAK_SPLIT "${suite}" split)
    if(split GREATER -1)
      foreach(test IN LISTS tests_${suite})
        brak_add("${suite}.${test}" "${suite}.${test}" 1)
      endforeach()
    else()
      brak_add("${suite}" "${suite}.*" ${count})
    endif()
  endforeach()
  file(WRITE "${BRAK_LIST_FILE}" "${out}")
endif()
include("${BRAK_LIST_FILE}")
