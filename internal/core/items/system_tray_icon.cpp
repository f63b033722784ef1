/*
 * Keeps a tray icon's entry titles in step with a builder function. `set_menu` stores the builder
 * and runs it under a tracker; a change of what it read reaches `notify`, which defers
 * `rebuild_menu` to a timer. The pending timer cannot own the item, so it checks a shared token
 * that the destructor drops, while the property trackers hold the bare pointer and die with the
 * state the item owns.
 */
#include "core/items/system_tray_icon.h"

#include <chrono>
#include <utility>

#include "core/debug_log.h"
#include "core/timers/timer.h"

namespace i_tarno_core::items {

struct SystemTrayIcon::TrayState {
  // The trackers come last so that they are dropped first, before what their handlers use.
  std::vector<string::SharedString> entries;
  // Empty until `set_menu`; an empty function means no menu.
  std::function<std::vector<string::SharedString>()> build_menu;
  properties::PropertyTracker<MenuDirtyHandler> menu_tracker;
  std::array<properties::ChangeTracker, 5> trackers;

  // The handler gets the token weakly, so the state does not keep it alive.
  explicit TrayState(std::weak_ptr<SystemTrayIcon*> item) : menu_tracker(MenuDirtyHandler{std::move(item)}) {}
};

void MenuDirtyHandler::notify() {
  if (item.expired()) return;
  // The token may expire before the timeout, so it is locked again when the timer fires.
  timers::Timer::single_shot(std::chrono::milliseconds(0), [item = item] {
    // Locking keeps the token alive, not the item: it just proves that the destructor has not
    // started. That is enough on the one UI thread.
    if (std::shared_ptr<SystemTrayIcon*> alive = item.lock()) (*alive)->rebuild_menu();
  });
}

// The token stores this address, which stays right because the class can be neither copied nor
// assigned.
SystemTrayIcon::SystemTrayIcon() : self_(std::make_shared<SystemTrayIcon*>(this)) {}

// The liveness token goes first: a pending rebuild finds the item gone.
SystemTrayIcon::~SystemTrayIcon() {
  self_.reset();
  state_.reset();
}

SystemTrayIcon::TrayState& SystemTrayIcon::tray_state() {
  // `self_` is already set here, since the constructor makes it.
  if (!state_) state_ = std::make_unique<TrayState>(self_);
  return *state_;
}

void SystemTrayIcon::init() {
  TrayState& state = tray_state();
  using properties::ChangeTrackerMode;
  // The raw `this` is sound because the trackers live in `state_` and go with the item. The
  // evaluation reads no property, so no later change runs it again.
  state.trackers[0].init<bool>(
      this, [](SystemTrayIcon* const&) { return true; },
      [](SystemTrayIcon* const& item, const bool&) {
        if (item->state_->build_menu) item->rebuild_menu();
        debug_log::log_message(
            "Tarno: Failed to create system tray icon: no system tray backend compiled in (missing "
            "`system-tray` feature or unsupported platform)");
      },
      ChangeTrackerMode::deferred);
  // Without a native icon there is nothing to show or hide, and no keep-alive to hold.
  state.trackers[1].init<bool>(
      this, [](SystemTrayIcon* const& item) { return item->visible.get(); },
      [](SystemTrayIcon* const&, const bool&) {}, ChangeTrackerMode::deferred);
  // Reading the property in the evaluation is what subscribes to it; the handler just makes sure
  // that the state exists.
  state.trackers[2].init<graphics::Image>(
      this, [](SystemTrayIcon* const& item) { return item->icon.get(); },
      [](SystemTrayIcon* const& item, const graphics::Image&) { item->tray_state(); },
      ChangeTrackerMode::deferred);
  state.trackers[3].init<string::SharedString>(
      this, [](SystemTrayIcon* const& item) { return item->tooltip.get(); },
      [](SystemTrayIcon* const& item, const string::SharedString&) { item->tray_state(); },
      ChangeTrackerMode::deferred);
  state.trackers[4].init<string::SharedString>(
      this, [](SystemTrayIcon* const& item) { return item->title.get(); },
      [](SystemTrayIcon* const& item, const string::SharedString&) { item->tray_state(); },
      ChangeTrackerMode::deferred);
}

void SystemTrayIcon::set_menu(std::function<std::vector<string::SharedString>()> build) {
  tray_state().build_menu = std::move(build);
  rebuild_menu();
}

void SystemTrayIcon::rebuild_menu() {
  TrayState& state = tray_state();
  // Cleared first, so an empty builder leaves an empty list.
  state.entries.clear();
  if (!state.build_menu) return;
  // The builder must run inside this call, for the tracker records just what is read here.
  state.entries = state.menu_tracker.evaluate_as_dependency_root([&] { return state.build_menu(); });
}

const std::vector<string::SharedString>& SystemTrayIcon::menu_entries() const {
  // Returned while there is no state, so that a query creates none.
  static const std::vector<string::SharedString> none;
  return state_ ? state_->entries : none;
}

}  // namespace i_tarno_core::items
