# One ctest test per GoogleTest suite of a test program, rather than one per
# test case: each ctest test is a process of its own, and starting a
# sanitizer build of a suite costs about as much as most of its tests. The
# suites are listed when ctest starts, so a new suite needs no configure run.
function(norvex_discover_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ENVIRONMENT")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  # Tests are named after their program too ("core.Decimal"): two programs
  # may have suites of the same name.
  string(REGEX REPLACE "^norvex_(.*)_tests$" "\\1" prefix "${target}")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(NORVEX_SUITE_PROGRAM \"$<TARGET_FILE:${target}>\")
set(NORVEX_SUITE_DIR \"${CMAKE_CURRENT_BINARY_DIR}\")
set(NORVEX_SUITE_ENVIRONMENT \"${arg_ENVIRONMENT}\")
set(NORVEX_SUITE_PREFIX \"${prefix}.\")
include(\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/NorvexListSuites.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
