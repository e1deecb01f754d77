# Run by ctest when it starts (see NorvexTestSuites.cmake): lists the suites
# of NORVEX_SUITE_PROGRAM and adds a test for each. A program that cannot list
# its suites becomes one failing test, never an empty run.
get_filename_component(program_name "${NORVEX_SUITE_PROGRAM}" NAME)
execute_process(COMMAND "${NORVEX_SUITE_PROGRAM}" --gtest_list_tests
                WORKING_DIRECTORY "${NORVEX_SUITE_DIR}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  add_test("${program_name}.list" "${NORVEX_SUITE_PROGRAM}" --gtest_list_tests)
  set_tests_properties("${program_name}.list" PROPERTIES WORKING_DIRECTORY "${NORVEX_SUITE_DIR}")
  return()
endif()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite's line is its name and a dot at the start; its tests follow,
  # indented.
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    set(name "${NORVEX_SUITE_PREFIX}${suite}")
    add_test("${name}" "${NORVEX_SUITE_PROGRAM}" "--gtest_filter=${suite}.*")
    set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${NORVEX_SUITE_DIR}"
                         ENVIRONMENT "${NORVEX_SUITE_ENVIRONMENT}")
  endif()
endforeach()
