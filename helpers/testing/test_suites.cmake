# A few ctest entries for a test executable whose tests share an expensive
# start (the editing UI compiled once per process), in place of one process per
# test: its suites are packed, whole, into GROUPS entries of about as many
# tests each, and each entry runs its suites' tests in one process
# (`--gtest_filter=A.*:B.*`). An entry is named by the executable, its number
# and its suites, so `ctest -R Suite` selects it, and gtest's output (shown by
# --output-on-failure) names a failing test.
#
#   tarno_discover_test_groups(target GROUPS n [PROPERTIES name value...])
#
# The suites are listed after each build, as gtest_discover_tests does.
set(tarno_list_test_groups_script ${CMAKE_CURRENT_LIST_DIR}/list_test_groups.cmake)

function(tarno_discover_test_groups target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "GROUPS" "PROPERTIES")
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_groups.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_groups_include.cmake)
  add_custom_command(
    TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXECUTABLE=$<TARGET_FILE:${target}> -DNAME=${target} -DGROUPS=${arg_GROUPS}
            -DOUTPUT=${list_file} -P ${tarno_list_test_groups_script}
    BYPRODUCTS ${list_file}
    VERBATIM)
  set(properties "")
  foreach(word IN LISTS arg_PROPERTIES)
    string(APPEND properties " [==[${word}]==]")
  endforeach()
  # An entry whose tests all skipped (none passed, none failed) is skipped:
  # gtest's summary then ends with the list of skipped tests.
  set(all_skipped [==[\[  PASSED  \] 0 tests\.
\[  SKIPPED \] [0-9]+ tests?, listed below:
(\[  SKIPPED \] [^
]+
)*$]==])
  file(GENERATE OUTPUT ${include_file} CONTENT "if(EXISTS [==[${list_file}]==])
  include([==[${list_file}]==])
  list(LENGTH tarno_entries left)
  while(left GREATER 0)
    list(POP_FRONT tarno_entries name filter)
    math(EXPR left \"\${left} - 2\")
    add_test(\"\${name}\" [==[$<TARGET_FILE:${target}>]==] \"--gtest_filter=\${filter}\")
    set_tests_properties(\"\${name}\" PROPERTIES WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]
      SKIP_REGULAR_EXPRESSION [==[${all_skipped}]==]${properties})
  endwhile()
else()
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
