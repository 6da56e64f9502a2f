# One static library per subsystem folder: every .cpp in the folder is one unit.
function(qorm_subsystem_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# One test program per test source: tests/<folder>/<unit>_test.cpp -> <folder>_<unit>_test.
# A test source whose units start threads says so in a line "// Label: threads": its tests get the label "threads",
# and a ThreadSanitizer build (QORM_TSAN) builds and registers only those. A program is one test, run whole: most
# tests take less than a process each would cost (a sanitised program's start and its leak check at the end, a
# third of a second and more). Only the tests that play the game in real time (a "Timeout" line, below) are tests
# of their own: they are the long ones, and a run spreads them over the cores. A program in which tests were
# skipped and none failed ends with status 77 (the tests' own main, tests/support/testmain.cpp), which CTest shows
# as a skip: a skipped case never counts as passed.
function(qorm_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp")
  foreach(src IN LISTS sources)
    get_filename_component(stem "${src}" NAME_WE)
    set(target "${folder}_${stem}")
    add_executable(${target} "${src}")
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} qorm_test_main)
    if(QORM_SANITIZE)
      # AddressSanitizer describes every global of a program in a table of pointers: in a position-independent
      # program the loader fixes up over a million of them at each start, half of the start of a test that is a
      # process of its own. At a fixed address the linker has fixed them.
      target_link_options(${target} PRIVATE -no-pie)
    endif()
    target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
    set(labels "")
    file(STRINGS "${src}" threaded REGEX "^// Label: threads$" LIMIT_COUNT 1)
    if(threaded)
      set(labels threads)
    elseif(QORM_TSAN)
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
      continue()
    endif()
    # A source whose tests play the game in real time names their time limit in seconds: "// Timeout: 1800".
    set(timeout "")
    file(STRINGS "${src}" timeoutLine REGEX "^// Timeout: [0-9]+$" LIMIT_COUNT 1)
    if(timeoutLine)
      string(REGEX REPLACE "^// Timeout: " "" seconds "${timeoutLine}")
      # They start first: a long test started last would hold the whole run up.
      set(timeout TIMEOUT ${seconds} COST 1000)
    endif()
    if(NOT timeoutLine)
      # A threaded program takes longer than the others: it starts before them.
      if(threaded)
        set(timeout COST 100)
      endif()
      add_test(NAME ${target} COMMAND ${target} WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
      set_tests_properties(${target} PROPERTIES ENVIRONMENT "QORM_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp"
                           LABELS "${labels}" SKIP_RETURN_CODE 77 ${timeout})
      continue()
    endif()
    # Listing the tests starts a sanitised program; on a busy machine that takes longer than the default 5 s.
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
      PROPERTIES ENVIRONMENT "QORM_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp" LABELS "${labels}" SKIP_RETURN_CODE 77
                 ${timeout})
  endforeach()
endfunction()

# A fuzz target or benchmark that needs more than its folder's common libraries names them in a line of its source:
#   // Links: shell demo_game_paths
function(qorm_source_links target src)
  file(STRINGS "${src}" lines REGEX "^// Links: " LIMIT_COUNT 1)
  if(lines)
    string(REGEX REPLACE "^// Links: " "" libs "${lines}")
    separate_arguments(libs)
    target_link_libraries(${target} PRIVATE ${libs})
  endif()
endfunction()
