# Run after a test binary is built: lists its tests and writes CTest tests
# that each run a group of them in one process of the binary, so that a
# process's start under the sanitizers is paid per group rather than per
# test. A group is a GoogleTest suite, or several consecutive suites of few
# tests until the group holds GROUP_TESTS tests; it is named by its suites.
# A suite named in LONG_SUITES ("suite=parts:seconds") is a group of its own
# that starts before the others, dealt out over that many processes, test by
# test in turn, so that a long table of cases runs side by side; seconds is
# about what one of its processes takes while the whole suite runs. The
# GoogleTest output names every test and its result; --output-on-failure
# shows it for a group that fails, and a group whose every test was skipped
# is skipped.
#
#   cmake -D TEST_EXECUTABLE=... -D CTEST_FILE=... -D WORKING_DIR=... -D GROUP_TESTS=n
#         -D "LONG_SUITES=suite=parts:seconds,..." -D SKIPPED_LINE=... -D DISCOVERY_TIMEOUT=s
#         -P DiscoverTestGroups.cmake

cmake_minimum_required(VERSION 3.22)

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT ${DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}")
endif()

# The listing: "Suite." lines, each followed by its tests indented by two
# blanks, a parameterised one with "  # GetParam() = ..." after its name,
# which may hold any character and goes first.
string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^  ([^ ]+)")
    list(APPEND "tests_of_${suite}" "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^([^ ]+)\\.")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
  endif()
endforeach()

string(REPLACE "," ";" LONG_SUITES "${LONG_SUITES}")
foreach(entry IN LISTS LONG_SUITES)
  if(NOT entry MATCHES "^(.+)=([1-9][0-9]*):([1-9][0-9]*)$")
    message(FATAL_ERROR "LONG_SUITES entry '${entry}' is not suite=parts:seconds")
  endif()
  if(NOT CMAKE_MATCH_1 IN_LIST suites)
    message(FATAL_ERROR "LONG_SUITES names '${CMAKE_MATCH_1}', which ${TEST_EXECUTABLE} does not have")
  endif()
  set("parts_of_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
  set("seconds_of_${CMAKE_MATCH_1}" "${CMAKE_MATCH_3}")
endforeach()

# A hung test ends its group at the time-out: two minutes for each of its
# tests, as when each test ran alone, since a loaded machine slows them all.
# A long suite's group costs its seconds: the longest start first and the
# rest fill in around them, on a fresh build as on any later run (CTest
# keeps a cost that is set over the times it measured). A bundle costs
# nothing: a fresh build starts it after them, a later run by its time.
set(script "")
macro(add_group name filter count cost)
  math(EXPR timeout "120 * ${count}")
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==] TIMEOUT ${timeout}"
    " SKIP_REGULAR_EXPRESSION [==[${SKIPPED_LINE}]==] COST ${cost})\n")
endmacro()

# Suites of few tests share a process: the one being filled takes suites
# until it holds GROUP_TESTS tests.
set(bundle_names "")
set(bundle_filter "")
set(bundle_count 0)
macro(close_bundle)
  if(bundle_count GREATER 0)
    string(REPLACE ";" " " name "${bundle_names}")
    add_group("${name}" "${bundle_filter}" ${bundle_count} 0)
  endif()
  set(bundle_names "")
  set(bundle_filter "")
  set(bundle_count 0)
endmacro()

foreach(suite IN LISTS suites)
  set(tests ${tests_of_${suite}})
  list(LENGTH tests count)
  if(NOT DEFINED "parts_of_${suite}")
    list(APPEND bundle_names "${suite}")
    if(bundle_count GREATER 0)
      string(APPEND bundle_filter ":")
    endif()
    string(APPEND bundle_filter "${suite}.*")
    math(EXPR bundle_count "${bundle_count} + ${count}")
    if(NOT bundle_count LESS GROUP_TESTS)
      close_bundle()
    endif()
  elseif(parts_of_${suite} EQUAL 1)
    add_group("${suite}" "${suite}.*" ${count} ${seconds_of_${suite}})
  else()
    set(parts ${parts_of_${suite}})
    math(EXPR last "${parts} - 1")
    foreach(part RANGE ${last})
      set(filter "")
      set(taken 0)
      set(index 0)
      foreach(test IN LISTS tests)
        math(EXPR turn "${index} % ${parts}")
        if(turn EQUAL part)
          if(taken GREATER 0)
            string(APPEND filter ":")
          endif()
          string(APPEND filter "${suite}.${test}")
          math(EXPR taken "${taken} + 1")
        endif()
        math(EXPR index "${index} + 1")
      endforeach()
      math(EXPR number "${part} + 1")
      # The parts' costs run from a quarter above the suite's seconds to a
      # quarter below, so that the parts of different suites take turns:
      # a suite's parts do the same kind of work, and all together they
      # would load the processors at one time and leave them idle at another.
      math(EXPR hundredths "${seconds_of_${suite}} * (125 - 50 * ${part} / ${last})")
      math(EXPR whole "${hundredths} / 100")
      math(EXPR rest "${hundredths} % 100")
      if(rest LESS 10)
        set(rest "0${rest}")
      endif()
      if(taken GREATER 0)
        add_group("${suite}/part${number}of${parts}" "${filter}" ${taken} "${whole}.${rest}")
      endif()
    endforeach()
  endif()
endforeach()
close_bundle()

file(WRITE "${CTEST_FILE}" "${script}")
