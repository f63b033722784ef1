# Fails when a speed tool (a prefetch builtin, a flatten or always_inline
# attribute, a per-file optimisation flag) appears outside the files listed
# here. Such tuning stays only where a benchmark showed it worth more than a
# twentieth against the plain code; a new place needs that measurement first.
#   cmake -DROOT=<source tree> -P check_speed_tools.cmake
cmake_minimum_required(VERSION 3.25)
set(allowed
  # A token's text: read for every token of the formatter's walk
  # (syntax_tree/tests/view_test.cpp holds it to the cursors' text).
  internal/compiler/syntax_tree/view.h
  # The formatter's tree walk (forced inlining of its steps) and its build
  # flag: each gains more than a tenth on a long chain.
  tools/lsp/fmt/engine.cpp
  tools/lsp/fmt/CMakeLists.txt
  # The software renderer's per-pixel gradient colour and its texture line runs
  # (forced inlining into the pixel loops): a quarter fewer instructions for a
  # radial gradient, a seventh for texture lines.
  internal/renderers/software/draw_functions/gradients.cpp
  internal/renderers/software/draw_functions/texture.cpp)

set(faults "")
file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/internal/*.h ${ROOT}/internal/*.cpp ${ROOT}/internal/*.def
  ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp ${ROOT}/helpers/*.h ${ROOT}/helpers/*.cpp
  ${ROOT}/bench/*.h ${ROOT}/bench/*.cpp ${ROOT}/fuzz/*.h ${ROOT}/fuzz/*.cpp)
foreach(source IN LISTS sources)
  if(source IN_LIST allowed)
    continue()
  endif()
  file(STRINGS ${ROOT}/${source} lines REGEX "__builtin_prefetch|gnu::flatten|\\(\\(flatten|always_inline")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(APPEND faults "\n  ${source}: ${line}")
  endforeach()
endforeach()

file(GLOB_RECURSE build_files RELATIVE ${ROOT} ${ROOT}/CMakeLists.txt ${ROOT}/*.cmake)
foreach(build_file IN LISTS build_files)
  if(build_file MATCHES "^build/" OR build_file IN_LIST allowed)
    continue()
  endif()
  file(STRINGS ${ROOT}/${build_file} lines
       REGEX "[ :\"]-(O[0-3sgz]?|f(no-)?(tree-|unroll|inline|prefetch|vect|ipa-|gcse|peel|optimize|ivopts))")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(APPEND faults "\n  ${build_file}: ${line}")
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Speed tools outside the listed leaf files:${faults}")
endif()
