# Lists every project header that alone takes more than LIMIT seconds to
# parse, and fails if there is one: a header included across the tree costs
# its parse in every file that includes it.
# A header's figure is the wall time of a syntax check of a file that only
# includes it, less that of an empty file: what a translation unit pays for
# including it. The compiler's own time report is not used, as switching it
# on slows the compilation it measures two to three times.
# Headers are shared out among SHARDS runs by their place in the sorted list,
# so that several runs measure at once (the `header_parse_times` target).
#   cmake -DROOT=<source tree> -DCXX=<compiler> -DFLAGS_FILE=<file of flags>
#         -DSHARD=<i> -DSHARDS=<n> -DLIMIT=<whole seconds> -P check_header_parse.cmake
cmake_minimum_required(VERSION 3.25)

file(STRINGS ${FLAGS_FILE} flags)
file(GLOB_RECURSE headers RELATIVE ${ROOT} ${ROOT}/internal/*.h ${ROOT}/tools/*.h ${ROOT}/helpers/*.h)
list(SORT headers)

set(source ${CMAKE_CURRENT_BINARY_DIR}/header_parse_${SHARD}.cpp)

# Microseconds of wall time the syntax check of `source` takes; `ok` is false
# when the compiler fails.
function(time_syntax_check out_var ok_var)
  string(TIMESTAMP start "%s%f")
  execute_process(COMMAND ${CXX} ${flags} -fsyntax-only ${source} OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE result)
  string(TIMESTAMP end "%s%f")
  math(EXPR spent "${end} - ${start}")
  set(${out_var} ${spent} PARENT_SCOPE)
  if(result EQUAL 0)
    set(${ok_var} TRUE PARENT_SCOPE)
  else()
    set(${ok_var} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The compiler's start-up, the best of three runs.
file(WRITE ${source} "\n")
set(base "")
foreach(run RANGE 2)
  time_syntax_check(spent ok)
  if(base STREQUAL "" OR spent LESS base)
    set(base ${spent})
  endif()
endforeach()

# The limit in microseconds.
math(EXPR limit "${LIMIT} * 1000000")
set(faults "")
set(index 0)
foreach(header IN LISTS headers)
  math(EXPR shard "${index} % ${SHARDS}")
  math(EXPR index "${index} + 1")
  if(NOT shard EQUAL SHARD)
    continue()
  endif()
  file(WRITE ${source} "#include \"${ROOT}/${header}\"\n")
  time_syntax_check(spent ok)
  if(NOT ok)
    string(APPEND faults "\n  ${header}: does not compile alone")
    continue()
  endif()
  math(EXPR spent "${spent} - ${base}")
  # A figure over the limit is measured once more and the lower one kept, so
  # that a moment of load on the machine does not fail the check.
  if(spent GREATER limit)
    time_syntax_check(again ok)
    math(EXPR again "${again} - ${base}")
    if(again LESS spent)
      set(spent ${again})
    endif()
  endif()
  if(spent GREATER limit)
    # Hundredths of a second.
    math(EXPR spent "${spent} / 10000")
    math(EXPR whole "${spent} / 100")
    math(EXPR part "${spent} % 100 + 100")
    string(SUBSTRING "${part}" 1 2 part)
    string(APPEND faults "\n  ${header}: ${whole}.${part} s")
  endif()
endforeach()
file(REMOVE ${source})

if(faults)
  message(FATAL_ERROR "Headers that take more than ${LIMIT} s to parse alone:${faults}")
endif()
