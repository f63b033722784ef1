// SystemTrayIcon: the native item of a tray icon with its menu. This build has no tray
// backend: arming the item reports that once, and the change trackers that would keep a
// native icon up to date only keep the item's tray state.
//
// The tray state (created on first use) owns the five change trackers and the menu's
// dirty tracker, so they die with the item. Trackers and the pending menu rebuild hold the
// item weakly (tree and index) and do nothing once it is gone. The menu is rebuilt from a
// zero-delay timer, never inside the write that made it stale. UI thread only.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "core/callbacks/callback.h"
#include "core/graphics/image.h"
#include "core/items/enums.h"
#include "core/item_tree/item_rc.h"
#include "core/items/item_vtable.h"
#include "core/items/menu_entry.h"
#include "core/menus/menu.h"
#include "core/properties/change_tracker/change_tracker.h"
#include "core/properties/property.h"
#include "core/properties/property_tracker.h"
#include "core/string/shared_string.h"

namespace i_tarno_core::items {

class SystemTrayIcon;

// Told when something the tray menu was built from changed: schedules the rebuild.
struct MenuDirtyHandler {
  // Set when the item is armed in its tree; upgrades to nothing once the item is gone.
  item_tree::ItemWeak item;
  void notify();
};

class SystemTrayIcon : public NativeItem {
 public:
  SystemTrayIcon();
  SystemTrayIcon(const SystemTrayIcon&) = delete;
  SystemTrayIcon& operator=(const SystemTrayIcon&) = delete;
  ~SystemTrayIcon();

  static const ItemVTable& static_vtable();

  properties::Property<graphics::Image> icon;
  properties::Property<string::SharedString> tooltip;
  properties::Property<string::SharedString> title;
  properties::Property<bool> visible;
  properties::Property<ColorScheme> color_scheme;
  callbacks::Callback<void()> clicked;

  // Arms the five change trackers (deferred: they run in the next drain, in reverse order
  // of arming) with `self`, this item in its tree. Changes of the menu schedule rebuilds
  // only from then on.
  void init(const item_tree::ItemRc& self);
  // Attaches the menu, replacing the previous one: its top-level entries are read under
  // the menu's tracker, so a change of anything they were built from schedules a rebuild.
  void set_menu(MenuRc menu);
  // Reads the entries again from the attached menu.
  void rebuild_menu();
  const std::vector<MenuEntry>& menu_entries() const;
  bool has_tray_state() const { return state_ != nullptr; }

 private:
  struct TrayState;
  TrayState& tray_state();
  // Arms `tracker` on one property; a change only needs the tray state to exist.
  template <class T>
  static void track_property(properties::ChangeTracker& tracker, const item_tree::ItemWeak& self,
                             properties::Property<T> SystemTrayIcon::*property);

  std::unique_ptr<TrayState> state_;
};

extern const ItemVTable SystemTrayIconVTable;

}  // namespace i_tarno_core::items
