# Fails when a layer of the server includes a header of a later one: the
# formatter and the session come first, then the features (language,
# connector), then the core (the files of this directory itself). Every
# library sees all of tools/, so the build alone would not refuse such an
# include. Tests may include what they test from any layer.
#   cmake -DSERVER_DIR=<tools/lsp> -P check_layers.cmake
macro(layer_of path result)
  if("${path}" MATCHES "^(fmt|session)/")
    set(${result} 0)
  elseif("${path}" MATCHES "^(language|connector)/")
    set(${result} 1)
  elseif(NOT "${path}" MATCHES "/")
    set(${result} 2)
  else()
    set(${result} -1)
  endif()
endmacro()

file(GLOB_RECURSE sources RELATIVE ${SERVER_DIR} ${SERVER_DIR}/*.h ${SERVER_DIR}/*.cpp ${SERVER_DIR}/*.def)
set(faults "")
foreach(source IN LISTS sources)
  if(source MATCHES "(^|/)tests/")
    continue()
  endif()
  layer_of("${source}" layer)
  file(STRINGS ${SERVER_DIR}/${source} includes REGEX "^#include \"lsp/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"lsp/([^\"]*)\".*" "\\1" header "${line}")
    layer_of("${header}" included_layer)
    if(included_layer GREATER layer)
      string(APPEND faults "\n  ${source} includes lsp/${header}")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "A layer of the server includes a header of a later one:${faults}")
endif()
