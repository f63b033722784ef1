# Fails when a library of internal/ includes a header of a library that
# comes after it, or any header of tools/: every library sees the whole
# include path, so the build alone would not refuse such an include. The
# layers inside a library (the compiler's, the run-time library's) are
# checked by the library itself.
#   cmake -DSOURCE_DIR=<the project's root> -P check_layers.cmake
set(order common compiler core renderers backends interpreter live-preview editor-preview)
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
if(faults)
  message(FATAL_ERROR "A library includes a header of a later one:${faults}")
endif()
