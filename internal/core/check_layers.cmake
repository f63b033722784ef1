# Fails when a source of the run-time library includes a header of a later
# layer (ARCHITECTURE.md), when a source belongs to no layer, or when an
# upward include still waiting to be cut is no longer there (so that the list
# below only shrinks). One library holds every layer, so the build alone
# would not refuse such an include.
#   cmake -DCORE_DIR=<internal/core> -P check_layers.cmake
cmake_policy(SET CMP0057 NEW)

# The layer of a file, by the first pattern its path below internal/core/
# matches. A file's layer is its role: the records items hold are values
# though they live beside the code of their subsystem, the native item table
# is the item tree's as much as the items', the decoders are the shared
# library's below this one, and the contracts an item calls (the item
# renderer, the renderer's text metrics, the text and path sources) belong
# to the items that call them, not to the renderers that fill them.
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
  "^(properties|animations|timers|context|future)/=2"
  "^builtins/string_functions\\.=2"
  "^item_tree/=3"
  "^items/item_vtable\\.=3"
  "^component_factory\\.h$=3"
  "^item_rendering/(item_renderer|renderer_sealed|text_source|render_path)\\.h$=4"
  "^(items|model|menus|rtti)/=4"
  "^graphics/rendering_metrics_collector\\.=7"
  "^(layout|textlayout|font_collection|graphics)/=5"
  "^(input|window|builtins)/=6"
  "^(item_rendering|partial_renderer)/=7")

# Upward includes found when the order was written down, each to be cut by
# moving code to its layer or by a registration point the higher layer fills.
set(pending
  "context/tarno_context.cpp includes font_collection/font_collection.h"
  "context/tarno_context.cpp includes textlayout/sharedrichtext/font_context.h"
  "item_tree/item_geometry.cpp includes item_rendering/renderer_sealed.h"
  "item_tree/item_geometry.cpp includes items/flickable/flickable.h"
  "item_tree/item_geometry.cpp includes window/window.h"
  "item_tree/item_geometry.cpp includes window/window_adapter.h"
  "item_tree/item_rc.cpp includes items/simple_items.h"
  "item_tree/item_tree.cpp includes item_rendering/renderer_sealed.h"
  "item_tree/item_tree.cpp includes window/window_adapter.h"
  "items/component_container/component_container.cpp includes window/window.h"
  "items/component_container/component_container.cpp includes window/window_adapter.h"
  "items/flickable/flickable.cpp includes window/window.h"
  "items/flickable/flickable.cpp includes window/window_adapter.h"
  "items/input_items/areas.cpp includes window/window.h"
  "items/input_items/areas.cpp includes window/window_adapter.h"
  "items/input_items/focus_scope.cpp includes window/window.h"
  "items/input_items/focus_scope.cpp includes window/window_adapter.h"
  "items/input_items/pointer_items.cpp includes window/window_adapter.h"
  "items/text/text_input.cpp includes window/window.h"
  "items/text/text_input.h includes window/window_adapter.h"
  "items/text/text_input_events.cpp includes window/window.h"
  "items/text/text_items.cpp includes textlayout/sharedrichtext/hit_test.h"
  "items/text/text_items.cpp includes window/window.h"
  "items/text/text_items.h includes window/window_adapter.h"
  "menus/menu_from_item_tree.cpp includes window/window_adapter.h"
  "textlayout/sharedrichtext/accessibility.cpp includes window/window.h"
  "textlayout/sharedrichtext/cache.h includes item_rendering/item_cache.h"
  "textlayout/sharedrichtext/hit_test.cpp includes window/window.h"
  "textlayout/sharedrichtext/laid_out_text.cpp includes window/window.h"
  "textlayout/sharedrichtext/measure.cpp includes window/window.h"
  "textlayout/sharedrichtext/rich_text_renderer.cpp includes window/window.h")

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
set(found "")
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
      set(include "${source} includes ${header}")
      list(APPEND found "${include}")
      if(NOT include IN_LIST pending)
        string(APPEND faults "\n  ${include}")
      endif()
    endif()
  endforeach()
endforeach()
foreach(include IN LISTS pending)
  if(NOT include IN_LIST found)
    string(APPEND faults "\n  ${include} is cut: drop it from the pending list")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "A layer of the run-time library includes a header of a later one:${faults}")
endif()
