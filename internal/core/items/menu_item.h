// MenuItem: one entry of a menu declared in an item tree; menus read it, it never draws.
// UI thread only.
#pragma once

#include "core/callbacks/callback.h"
#include "core/graphics/image.h"
#include "core/input/keys.h"
#include "core/items/enums.h"
#include "core/items/item_vtable.h"
#include "core/properties/property.h"
#include "core/string/shared_string.h"

namespace i_tarno_core::items {

class MenuItem : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  properties::Property<string::SharedString> title;
  properties::Property<bool> enabled;
  properties::Property<bool> checkable;
  properties::Property<bool> checked;
  properties::Property<graphics::Image> icon;
  properties::Property<input::Keys> shortcut;
  properties::Property<MenuItemRole> role;
  callbacks::Callback<void()> activated;
};

extern const ItemVTable MenuItemVTable;

}  // namespace i_tarno_core::items
