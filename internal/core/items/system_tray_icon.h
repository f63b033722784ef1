// SystemTrayIcon: the native item of a tray icon with its menu. This build has no tray
// backend: arming the item reports that once, and the change trackers that would keep a
// native icon up to date only keep the item's tray state.
//
// The tray state (created on first use) owns the five change trackers and the menu's
// dirty tracker, so they die with the item; their handlers only ever see a live item. The
// menu is rebuilt from a zero-delay timer, never inside the write that made it stale.
// UI thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "core/graphics/image.h"
#include "core/properties/change_tracker/change_tracker.h"
#include "core/properties/property.h"
#include "core/properties/property_tracker.h"
#include "core/string/shared_string.h"

namespace i_tarno_core::items {

class SystemTrayIcon;

// Told when something the tray menu was built from changed: schedules the rebuild.
struct MenuDirtyHandler {
  // Empty once the item is gone.
  std::weak_ptr<SystemTrayIcon*> item;
  void notify();
};

class SystemTrayIcon {
 public:
  SystemTrayIcon();
  SystemTrayIcon(const SystemTrayIcon&) = delete;
  SystemTrayIcon& operator=(const SystemTrayIcon&) = delete;
  ~SystemTrayIcon();

  properties::Property<graphics::Image> icon;
  properties::Property<string::SharedString> tooltip;
  properties::Property<string::SharedString> title;
  properties::Property<bool> visible;

  // Arms the five change trackers (deferred: they run in the next drain, in reverse order
  // of arming).
  void init();
  // Attaches the menu: `build` computes its entry titles under the menu's tracker, so a
  // change of anything it reads schedules a rebuild.
  void set_menu(std::function<std::vector<string::SharedString>()> build);
  // Builds the entries again from the attached menu.
  void rebuild_menu();
  const std::vector<string::SharedString>& menu_entries() const;
  bool has_tray_state() const { return state_ != nullptr; }

 private:
  struct TrayState;
  TrayState& tray_state();

  std::unique_ptr<TrayState> state_;
  // The liveness of this item for deferred callbacks.
  std::shared_ptr<SystemTrayIcon*> self_;
};

}  // namespace i_tarno_core::items
