# Fails when a library of internal/ includes a header of a library that
# comes after it, or any header of tools/, and when anything outside the
# interpreter (the libraries after it, and all of tools/) includes one of the
# interpreter's headers that is not public: every library sees the whole
# include path, so the build alone would not refuse such an include. The
# layers inside a library (the compiler's, the run-time library's) are
# checked by the library itself.
#   cmake -DSOURCE_DIR=<the project's root> -P check_layers.cmake
set(order common compiler core renderers backends interpreter live-preview editor-preview)
# What the interpreter shows the rest: the front door and its values, and the parts of
# the evaluator the preview's own evaluator and tests share (internal/interpreter/ARCHITECTURE.md).
set(interpreter_public api.h build_cache.h debug_hook.h default_values.h highlight.h json.h operators.h
    runtime_builtins.h step_budget.h value.h)
list(TRANSFORM interpreter_public PREPEND "interpreter/")
file(GLOB tool_dirs RELATIVE ${SOURCE_DIR}/tools ${SOURCE_DIR}/tools/*)
list(FILTER tool_dirs EXCLUDE REGEX "\\.")
list(JOIN tool_dirs "|" tool_prefixes)

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}/internal
     ${SOURCE_DIR}/internal/*.h ${SOURCE_DIR}/internal/*.cpp ${SOURCE_DIR}/internal/*.def ${SOURCE_DIR}/internal/*.inc)
set(faults "")
foreach(source IN LISTS sources)
  string(REGEX REPLACE "/.*" "" library "${source}")
  list(FIND order "${library}" rank)
  file(STRINGS ${SOURCE_DIR}/internal/${source} includes REGEX "^#include \"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" header "${line}")
    string(REGEX REPLACE "/.*" "" included "${header}")
    list(FIND order "${included}" included_rank)
    if(tool_prefixes AND header MATCHES "^(${tool_prefixes})/")
      string(APPEND faults "\n  internal/${source} includes ${header} of tools/")
    elseif(rank GREATER_EQUAL 0 AND included_rank GREATER rank)
      string(APPEND faults "\n  internal/${source} includes ${header} of a later library")
    elseif(source MATCHES "^common/" AND NOT source MATCHES "^common/protocol/" AND header MATCHES "^common/protocol/")
      # The protocol library is built on the rest of common.
      string(APPEND faults "\n  internal/${source} includes ${header} of the protocol library above it")
    endif()
  endforeach()
endforeach()

# Outside the interpreter its internals stay out of reach, tests included: a test that
# needs more of it belongs to the interpreter's own tests.
file(GLOB_RECURSE outside RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/internal/*.h ${SOURCE_DIR}/internal/*.cpp ${SOURCE_DIR}/internal/*.def ${SOURCE_DIR}/internal/*.inc
     ${SOURCE_DIR}/tools/*.h ${SOURCE_DIR}/tools/*.cpp ${SOURCE_DIR}/tools/*.def ${SOURCE_DIR}/tools/*.inc)
list(FILTER outside EXCLUDE REGEX "^internal/interpreter/")
foreach(source IN LISTS outside)
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^#include \"interpreter/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" header "${line}")
    list(FIND interpreter_public "${header}" public)
    if(public EQUAL -1)
      string(APPEND faults "\n  ${source} includes ${header}, which the interpreter keeps to itself")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "A library includes a header of a later one or an interpreter's own:${faults}")
endif()
