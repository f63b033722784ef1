# Lists every project header that alone takes more than LIMIT seconds of
# processor time to parse, and fails if there is one: a header included
# across the tree costs its parse in every file that includes it.
# Headers are shared out among SHARDS runs by their place in the sorted list,
# so that several runs measure at once (the `header_parse_times` target).
#   cmake -DROOT=<source tree> -DCXX=<compiler> -DFLAGS_FILE=<file of flags>
#         -DSHARD=<i> -DSHARDS=<n> -DLIMIT=<whole seconds> -P check_header_parse.cmake
cmake_minimum_required(VERSION 3.25)

file(STRINGS ${FLAGS_FILE} flags)
file(GLOB_RECURSE headers RELATIVE ${ROOT} ${ROOT}/internal/*.h ${ROOT}/tools/*.h ${ROOT}/helpers/*.h)
list(SORT headers)

# The limit in hundredths of a second.
math(EXPR limit "${LIMIT} * 100")
set(faults "")
set(index 0)
foreach(header IN LISTS headers)
  math(EXPR shard "${index} % ${SHARDS}")
  math(EXPR index "${index} + 1")
  if(NOT shard EQUAL SHARD)
    continue()
  endif()
  execute_process(COMMAND ${CXX} ${flags} -x c++ -fsyntax-only -ftime-report ${ROOT}/${header}
                  OUTPUT_QUIET ERROR_VARIABLE report)
  # "TOTAL : <user> <system> <wall> <memory>"
  if(NOT report MATCHES "TOTAL *: *([0-9]+\\.[0-9]+) +([0-9]+\\.[0-9]+)")
    string(APPEND faults "\n  ${header}: no time report")
    continue()
  endif()
  string(REPLACE "." "" user "${CMAKE_MATCH_1}")
  string(REPLACE "." "" system "${CMAKE_MATCH_2}")
  # Hundredths of a second, as the report gives them.
  math(EXPR spent "${user} + ${system}")
  if(spent GREATER limit)
    math(EXPR whole "${spent} / 100")
    math(EXPR part "${spent} % 100 + 100")
    string(SUBSTRING "${part}" 1 2 part)
    string(APPEND faults "\n  ${header}: ${whole}.${part} s")
  endif()
endforeach()

if(faults)
  message(FATAL_ERROR "Headers that take more than ${LIMIT} s to parse alone:${faults}")
endif()
