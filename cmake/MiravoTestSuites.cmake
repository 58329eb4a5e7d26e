# Runs inside ctest, once per test program: registers one CTest test per GoogleTest suite. A case per
# process cost most of the test run in start-up and leak checks of the large sanitizer binaries; a suite
# per process keeps ctest's parallelism and names what failed. The list is read again only when the
# program is newer than it.
#
# Suites named in MIRAVO_TEST_CASE_SUITES ("*": all) register a test per case instead: their cases are
# long, so start-up costs little beside them and ctest spreads them over the cores.
#
# In: MIRAVO_TEST_PROGRAM, MIRAVO_TEST_EXE, MIRAVO_TEST_LIST, MIRAVO_TEST_DIR, MIRAVO_TEST_PROPS,
#     MIRAVO_TEST_CASE_PROPS, MIRAVO_TEST_CASE_SUITES, MIRAVO_TEST_INCLUDE (the file that set them),
#     MIRAVO_TEST_LAUNCHER (a command each test runs under, or empty), MIRAVO_TEST_LONG (suites or
#     "Suite.Case" names that also get MIRAVO_TEST_LONG_PROPS), MIRAVO_TEST_TWO_CORES ("Suite.Case" names that
#     take MIRAVO_TEST_TWO_CORE_POOLS for their resource groups).
# The build runs this file too, right after linking the program, with MIRAVO_TEST_LIST_ONLY set: it
# writes the list and registers nothing (ctest then only reads it).
if(NOT EXISTS "${MIRAVO_TEST_LIST}" OR NOT "${MIRAVO_TEST_LIST}" IS_NEWER_THAN "${MIRAVO_TEST_EXE}"
   OR NOT "${MIRAVO_TEST_LIST}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}"
   OR NOT "${MIRAVO_TEST_LIST}" IS_NEWER_THAN "${MIRAVO_TEST_INCLUDE}")
  execute_process(
    COMMAND "${MIRAVO_TEST_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${MIRAVO_TEST_DIR}"
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listed
    TIMEOUT 60)
  if(NOT listed EQUAL 0)
    # A program that cannot list its cases fails as one test, with its own output, and is asked again
    # (by ctest, when the build could not list it).
    if(MIRAVO_TEST_LIST_ONLY)
      return()
    endif()
    add_test([==[${MIRAVO_TEST_PROGRAM}]==] "${MIRAVO_TEST_EXE}" --gtest_list_tests)
    set_tests_properties([==[${MIRAVO_TEST_PROGRAM}]==] PROPERTIES
      WORKING_DIRECTORY "${MIRAVO_TEST_DIR}" FAIL_REGULAR_EXPRESSION ".")
    return()
  endif()
  list(FIND MIRAVO_TEST_CASE_SUITES "*" every_suite_per_case)
  set(launcher "")
  foreach(word IN LISTS MIRAVO_TEST_LAUNCHER)
    string(APPEND launcher "[==[${word}]==] ")
  endforeach()
  set(registered "")
  set(suite "")
  set(per_case FALSE)
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # Suite lines start in the first column ("Suite." or "Prefix/Suite/0.  # TypeParam = ..."), cases
    # are indented ("  Case" or "  Case/1  # GetParam() = ...").
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      set(per_case FALSE)
      list(FIND MIRAVO_TEST_CASE_SUITES "${suite}" named)
      if(suite MATCHES "(^|/)DISABLED_")
        set(suite "")
      elseif(NOT every_suite_per_case EQUAL -1 OR NOT named EQUAL -1)
        set(per_case TRUE)
      else()
        set(long "")
        list(FIND MIRAVO_TEST_LONG "${suite}" long_suite)
        if(NOT long_suite EQUAL -1)
          set(long ${MIRAVO_TEST_LONG_PROPS})
        endif()
        string(APPEND registered
          "add_test([==[${MIRAVO_TEST_PROGRAM}.${suite}]==] ${launcher}[==[${MIRAVO_TEST_EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
          "set_tests_properties([==[${MIRAVO_TEST_PROGRAM}.${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${MIRAVO_TEST_DIR}]==] SKIP_REGULAR_EXPRESSION [==[MIRAVO_EVERY_CASE_SKIPPED]==] ${MIRAVO_TEST_PROPS} ${long})\n")
      endif()
    elseif(per_case AND NOT suite STREQUAL "" AND line MATCHES "^  ([A-Za-z0-9_/]+)( .*)?$")
      set(case "${CMAKE_MATCH_1}")
      if(NOT case MATCHES "^DISABLED_")
        set(long "")
        list(FIND MIRAVO_TEST_LONG "${suite}" long_suite)
        list(FIND MIRAVO_TEST_LONG "${suite}.${case}" long_case)
        if(NOT long_suite EQUAL -1 OR NOT long_case EQUAL -1)
          set(long ${MIRAVO_TEST_LONG_PROPS})
        endif()
        # The case's pools replaced, not named twice: ctest kept both groups.
        set(case_props ${MIRAVO_TEST_CASE_PROPS})
        list(FIND MIRAVO_TEST_TWO_CORES "${suite}.${case}" two_cores)
        list(FIND case_props RESOURCE_GROUPS pools)
        if(NOT two_cores EQUAL -1 AND NOT pools EQUAL -1)
          math(EXPR pools "${pools} + 1")
          list(REMOVE_AT case_props ${pools})
          list(INSERT case_props ${pools} "${MIRAVO_TEST_TWO_CORE_POOLS}")
        endif()
        string(APPEND registered
          "add_test([==[${MIRAVO_TEST_PROGRAM}.${suite}.${case}]==] ${launcher}[==[${MIRAVO_TEST_EXE}]==] [==[--gtest_filter=${suite}.${case}]==])\n"
          "set_tests_properties([==[${MIRAVO_TEST_PROGRAM}.${suite}.${case}]==] PROPERTIES WORKING_DIRECTORY [==[${MIRAVO_TEST_DIR}]==] SKIP_REGULAR_EXPRESSION [==[MIRAVO_EVERY_CASE_SKIPPED]==] ${case_props} ${long})\n")
      endif()
    endif()
  endforeach()
  file(WRITE "${MIRAVO_TEST_LIST}" "${registered}")
endif()
if(NOT MIRAVO_TEST_LIST_ONLY)
  include("${MIRAVO_TEST_LIST}")
endif()
