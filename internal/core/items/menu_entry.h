// MenuEntry: one entry of a menu, context menu or tray menu as menus hand them out and
// callbacks receive them. Compared by value (the icon by image identity).
#pragma once

#include "core/graphics/image.h"
#include "core/input/keys.h"
#include "core/items/enums.h"
#include "core/string/shared_string.h"

namespace i_tarno_core::items {

struct MenuEntry {
  string::SharedString title;
  graphics::Image icon;
  // Identifies the entry to the menu that made it, for activation and sub-menus.
  string::SharedString id;
  bool enabled = false;
  bool checkable = false;
  bool checked = false;
  bool has_sub_menu = false;
  bool is_separator = false;
  input::Keys shortcut;
  MenuItemRole role = MenuItemRole::none;
  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

}  // namespace i_tarno_core::items
