/*
 * Keeps the menu entries of a tray icon up to date with the properties they were built from, and
 * answers which colour scheme a tray item's tree uses. The state is made on first use; `init` ties
 * it to the item's place in its tree and arms the trackers, and `set_menu` attaches a menu in any
 * order relative to that. A change under the menu's tracker reaches `notify`, which defers
 * `rebuild_menu` to a timer. Callbacks hold the item weakly and look it up again when they run.
 */
#include "core/items/system_tray/system_tray_icon.h"

#include <chrono>
#include <utility>

#include "core/context/tarno_context.h"
#include "core/debug_log.h"
#include "core/timers/timer.h"

namespace i_tarno_core::items {

struct SystemTrayIcon::TrayState {
  // The trackers come last so that they are dropped first, before what their handlers use.
  std::vector<MenuEntry> entries;
  // Null until `set_menu` attaches a menu.
  MenuRc menu;
  // The handler starts with an empty weak reference, so `notify` does nothing until `init` fills
  // it in.
  properties::PropertyTracker<MenuDirtyHandler> menu_tracker{MenuDirtyHandler{}};
  std::array<properties::ChangeTracker, 5> trackers;

};

namespace {

void init_tray(item_tree::ItemRef item, const item_tree::ItemRc& self) { item.as<SystemTrayIcon>().init(self); }

// The tray item behind a weak reference, or null once it is gone.
SystemTrayIcon* alive(const item_tree::ItemWeak& weak, std::optional<item_tree::ItemRc>& holder) {
  // The strong reference is stored in the caller's `holder`, so the returned pointer is valid just
  // as long as `holder` lives. An item of another type gives null as well.
  holder = weak.upgrade();
  return holder ? holder->downcast<SystemTrayIcon>().get() : nullptr;
}

}  // namespace

constinit const ItemVTable SystemTrayIconVTable = [] {
  ItemVTable table =
      standard::vtable(standard::Layout::rigid, standard::Filter::children_only, standard::Bounds::geometry);
  table.init = &init_tray;
  return table;
}();

const ItemVTable& SystemTrayIcon::static_vtable() { return SystemTrayIconVTable; }

void MenuDirtyHandler::notify() {
  if (!item.upgrade()) return;
  // The timer gets its own copy of the weak reference and resolves it again: the item can go away
  // between this call and the timeout.
  timers::Timer::single_shot(std::chrono::milliseconds(0), [item = item] {
    std::optional<item_tree::ItemRc> holder;
    if (SystemTrayIcon* tray = alive(item, holder)) tray->rebuild_menu();
  });
}

SystemTrayIcon::SystemTrayIcon() = default;
SystemTrayIcon::~SystemTrayIcon() = default;

SystemTrayIcon::TrayState& SystemTrayIcon::tray_state() {
  if (!state_) state_ = std::make_unique<TrayState>();
  return *state_;
}

// A tracker of one of the item's properties whose change only needs the tray state.
template <class T>
void SystemTrayIcon::track_property(properties::ChangeTracker& tracker, const item_tree::ItemWeak& self,
                    properties::Property<T> SystemTrayIcon::*property) {
  // The tracker's closures hold the member pointer and a weak reference, never the item. Reading
  // through `get` makes the property a dependency; a vanished item gives a default value.
  tracker.init<T>(
      self,
      [property](const item_tree::ItemWeak& weak) {
        std::optional<item_tree::ItemRc> holder;
        SystemTrayIcon* item = alive(weak, holder);
        return item != nullptr ? (item->*property).get() : T{};
      },
      [](const item_tree::ItemWeak& weak, const T&) {
        std::optional<item_tree::ItemRc> holder;
        if (SystemTrayIcon* item = alive(weak, holder)) item->tray_state();
      },
      properties::ChangeTrackerMode::deferred);
}

void SystemTrayIcon::init(const item_tree::ItemRc& self) {
  TrayState& state = tray_state();
  const item_tree::ItemWeak weak = self.downgrade();
  state.menu_tracker.handler().item = weak;
  using properties::ChangeTrackerMode;
  // This evaluation reads no property, so no later change can run it again.
  state.trackers[0].init<bool>(
      weak, [](const item_tree::ItemWeak&) { return true; },
      [](const item_tree::ItemWeak& weak, const bool&) {
        std::optional<item_tree::ItemRc> holder;
        SystemTrayIcon* item = alive(weak, holder);
        if (item == nullptr) return;
        // `state_` is set here, as `init` creates it before arming. A menu attached before `init`
        // is read again, since `notify` had no item and dropped the changes made until then.
        if (item->state_->menu) item->rebuild_menu();
        debug_log::log_message(
            "Tarno: Failed to create system tray icon: no system tray backend compiled in (missing "
            "`system-tray` feature or unsupported platform)");
      },
      ChangeTrackerMode::deferred);
  // Without a native icon there is nothing to show or hide, and no keep-alive to hold.
  track_property(state.trackers[1], weak, &SystemTrayIcon::visible);
  track_property(state.trackers[2], weak, &SystemTrayIcon::icon);
  track_property(state.trackers[3], weak, &SystemTrayIcon::tooltip);
  track_property(state.trackers[4], weak, &SystemTrayIcon::title);
}

void SystemTrayIcon::set_menu(MenuRc menu) {
  // The menu is replaced first, because `rebuild_menu` reads whichever one is attached.
  tray_state().menu = std::move(menu);
  rebuild_menu();
}

void SystemTrayIcon::rebuild_menu() {
  TrayState& state = tray_state();
  // Cleared before the null test, so that detaching the menu also empties the list.
  state.entries.clear();
  if (!state.menu) return;
  // What `sub_menu` reads in here is recorded by the menu's tracker; read outside, later changes
  // would schedule no rebuild. The null parent asks for the top level.
  state.menu_tracker.evaluate_as_dependency_root([&] {
    MenuEntries top;
    state.menu.vtable()->sub_menu(state.menu.borrow(), nullptr, top);
    state.entries.assign(top.begin(), top.end());
  });
}

const std::vector<MenuEntry>& SystemTrayIcon::menu_entries() const {
  // A shared empty list stands in while there is no state, so that asking for the entries does not
  // create it.
  static const std::vector<MenuEntry> none;
  return state_ ? state_->entries : none;
}

}  // namespace i_tarno_core::items

namespace i_tarno_core::context {

// A tray item at the root of the tree can set its own scheme, which wins unless it is `unknown`; a
// null tree and any other root get the scheme of the context.
items::ColorScheme TarnoContext::color_scheme(const item_tree::ItemTreeRc& tree) const {
  if (tree) {
    const item_tree::ItemRc root(tree, 0);
    if (root.is_of_type(items::SystemTrayIcon::static_vtable())) {
      const items::ColorScheme own = root.borrow().as<items::SystemTrayIcon>().color_scheme.get();
      if (own != items::ColorScheme::unknown) return own;
    }
  }
  return color_scheme();
}

}  // namespace i_tarno_core::context
