/*
 * Maps each native item type's registered name to the address of its function table. The whole
 * mapping is one constant array, handed out by reference and shared by all callers.
 */
#include "core/items/catalogue.h"

#include "core/items/clip.h"
#include "core/items/component_container/component_container.h"
#include "core/items/flickable/flickable.h"
#include "core/items/image/image_items.h"
#include "core/items/input_items/input_items.h"
#include "core/items/menu_item.h"
#include "core/items/path/path.h"
#include "core/items/simple_items.h"
#include "core/items/system_tray/system_tray_icon.h"
#include "core/items/text/text_input.h"
#include "core/items/text/text_items.h"
#include "core/items/window_item.h"

namespace i_tarno_core::items {

// The size is part of the return type, so a new type means changing the 32 here, at the array
// below and in the header. Surplus entries fail to compile, but a short list would leave trailing
// entries with an empty name and a null table.
const std::array<NativeItemType, 32>& native_item_types() {
  // Built on the first call, which C++ makes safe between threads. The names view string literals,
  // so they stay valid for the whole program.
  static const std::array<NativeItemType, 32> types{{
      {"ComponentContainer", &ComponentContainerVTable},
      {"Empty", &EmptyVTable},
      {"ImageItem", &ImageItemVTable},
      {"ClippedImage", &ClippedImageVTable},
      {"ComplexText", &ComplexTextVTable},
      {"StyledTextItem", &StyledTextItemVTable},
      {"SimpleText", &SimpleTextVTable},
      {"Rectangle", &RectangleVTable},
      {"BasicBorderRectangle", &BasicBorderRectangleVTable},
      {"BorderRectangle", &BorderRectangleVTable},
      {"TouchArea", &TouchAreaVTable},
      {"TooltipArea", &TooltipAreaVTable},
      {"FocusScope", &FocusScopeVTable},
      {"KeyBinding", &KeyBindingVTable},
      {"SwipeGestureHandler", &SwipeGestureHandlerVTable},
      {"ScaleRotateGestureHandler", &ScaleRotateGestureHandlerVTable},
      {"Path", &PathVTable},
      {"Flickable", &FlickableVTable},
      {"WindowItem", &WindowItemVTable},
      {"TextInput", &TextInputVTable},
      {"Clip", &ClipVTable},
      {"BoxShadow", &BoxShadowVTable},
      {"BackdropBlur", &BackdropBlurVTable},
      {"Transform", &TransformVTable},
      {"Opacity", &OpacityVTable},
      {"Layer", &LayerVTable},
      {"DragArea", &DragAreaVTable},
      {"DropArea", &DropAreaVTable},
      {"WindowMoveArea", &WindowMoveAreaVTable},
      {"ContextMenu", &ContextMenuVTable},
      {"MenuItem", &MenuItemVTable},
      {"SystemTrayIcon", &SystemTrayIconVTable},
  }};
  return types;
}

}  // namespace i_tarno_core::items
