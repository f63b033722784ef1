# Fails when a source of the run-time library includes a header of a later
# layer (ARCHITECTURE.md) or belongs to no layer. One library holds every
# layer, so the build alone would not refuse such an include.
#   cmake -DCORE_DIR=<internal/core> -P check_layers.cmake
cmake_policy(SET CMP0057 NEW)

# The layer of a file, by the first pattern its path below internal/core/
# matches. A file's layer is its role: the records items hold are values
# though they live beside the code of their subsystem, the native item table
# is the item tree's as much as the items', the decoders are the shared
# library's below this one, and the contracts an item calls (the item
# renderer, the renderer's text metrics, the text and path sources, the
# window adapter) belong to the items that call them, not to the renderers
# and backends that fill them.
set(layers
  "^(string|sharedvector|callbacks|once_box|styled_text)/=1"
  "^(lengths|float_order|logical_geometry|debug_log)\\.=1"
  "^items/(enums|mouse_cursor|menu_entry)\\.h$=1"
  "^graphics/(color|brush|font_request|image|path_data|pixels)\\.=1"
  "^graphics/image_decoders\\.h$=1"
  "^context/(unique_function|operating_system)\\.=1"
  "^builtins/(date_time|translations)\\.=1"
  "^input/(keys|events|mouse_event|focus_event|internal_key_event|internal_event|data_transfer|drag_data|touch)\\.=1"
  "^layout/layout_info\\.h$=1"
  "^window/input_method\\.h$=1"
  "^item_tree/handles\\.h$=1"
  "^partial_renderer/dirty_region\\.=1"
  "^(properties|animations|timers|context|future|font_collection)/=2"
  "^builtins/string_functions\\.=2"
  "^item_tree/=3"
  "^items/item_vtable\\.=3"
  "^component_factory\\.h$=3"
  "^item_rendering/(item_renderer|renderer_sealed|text_source|render_path|item_cache|item_walks)\\.h$=4"
  "^window/window_adapter\\.=4"
  "^(items|model|menus|rtti)/=4"
  "^graphics/rendering_metrics_collector\\.=7"
  "^(layout|textlayout|graphics)/=5"
  "^(input|window|builtins)/=6"
  "^(item_rendering|partial_renderer)/=7")

function(layer_of path out)
  foreach(entry IN LISTS layers)
    string(REGEX REPLACE "=[0-9]+$" "" pattern "${entry}")
    string(REGEX REPLACE "^.*=" "" number "${entry}")
    if(path MATCHES "${pattern}")
      set(${out} ${number} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${CORE_DIR} ${CORE_DIR}/*.h ${CORE_DIR}/*.cpp ${CORE_DIR}/*.def)
set(faults "")
foreach(source IN LISTS sources)
  # Tests and test seams sit above every layer.
  if(source MATCHES "(^|/)(tests|testing)/")
    continue()
  endif()
  layer_of("${source}" source_layer)
  if(source_layer STREQUAL "")
    string(APPEND faults "\n  ${source} belongs to no layer")
    continue()
  endif()
  file(STRINGS ${CORE_DIR}/${source} includes REGEX "^#include \"core/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"core/([^\"]*)\".*" "\\1" header "${line}")
    layer_of("${header}" header_layer)
    if(header_layer STREQUAL "")
      string(APPEND faults "\n  ${source} includes ${header}, which belongs to no layer")
    elseif(header_layer GREATER source_layer)
      string(APPEND faults "\n  ${source} includes ${header}")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "A layer of the run-time library includes a header of a later one:${faults}")
endif()
