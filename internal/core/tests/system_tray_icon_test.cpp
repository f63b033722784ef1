#include "core/items/system_tray/system_tray_icon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "core/items/menu_item.h"
#include "core/items/simple_items.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"
#include "core/timers/timer.h"

namespace i_tarno_core::items {
namespace {

using namespace std::chrono_literals;
using testing::on_fresh_thread;

// A menu over a tree of menu items titled by `titles`.
MenuRc menu_of(std::vector<std::function<string::SharedString()>> titles) {
  item_tree::ItemTreeRc tree = testing::ItemsTree::make();
  auto& items = testing::ItemsTree::of(tree);
  items.add<Empty>(0);
  for (auto& title : titles) items.item<MenuItem>(items.add<MenuItem>(0)).title.set_binding(std::move(title));
  items.init_items(tree);
  return tarno_vtable::VRc<MenuVTable, MenuFromItemTree>::make(tree);
}

string::SharedString title_of(const MenuEntry& entry) { return entry.title; }

// A tree holding one tray item, armed.
struct TrayTree {
  item_tree::ItemTreeRc tree = testing::ItemsTree::make();
  SystemTrayIcon& tray;
  TrayTree() : tray(add(tree)) { testing::ItemsTree::of(tree).init_items(tree); }
  static SystemTrayIcon& add(const item_tree::ItemTreeRc& tree) {
    auto& items = testing::ItemsTree::of(tree);
    return items.item<SystemTrayIcon>(items.add<SystemTrayIcon>(0, {}));
  }
};

TEST(SystemTrayIcon, FirstDrainReportsTheMissingBackendOnce) {
  on_fresh_thread([] {
    TrayTree t;
    SystemTrayIcon& tray = t.tray;
    EXPECT_TRUE(tray.has_tray_state());
    ::testing::internal::CaptureStderr();
    properties::ChangeTracker::run_change_handlers();
    tray.visible.set(true);
    tray.title.set("T");
    properties::ChangeTracker::run_change_handlers();
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log,
              "Tarno: Failed to create system tray icon: no system tray backend compiled in (missing "
              "`system-tray` feature or unsupported platform)\n");
  });
}

TEST(SystemTrayIcon, MenuIsRebuiltFromAZeroDelayTimer) {
  on_fresh_thread([] {
    properties::Property<string::SharedString> label("Open");
    TrayTree t;
    SystemTrayIcon& tray = t.tray;
    tray.set_menu(menu_of({[&] { return label.get(); }, [] { return string::SharedString("Quit"); }}));
    ASSERT_EQ(tray.menu_entries().size(), 2u);
    EXPECT_EQ(title_of(tray.menu_entries()[0]), "Open");
    label.set("Show");
    label.set("Reveal");  // one rebuild for the whole wave
    EXPECT_EQ(title_of(tray.menu_entries()[0]), "Open");
    EXPECT_EQ(timers::running_timer_count(), 1u);
    timers::update_timers(1ms);
    EXPECT_EQ(title_of(tray.menu_entries()[0]), "Reveal");
    EXPECT_EQ(title_of(tray.menu_entries()[1]), "Quit");
  });
}

TEST(SystemTrayIcon, PendingRebuildOfADroppedItemDoesNothing) {
  on_fresh_thread([] {
    properties::Property<string::SharedString> label("Open");
    {
      TrayTree t;
      t.tray.set_menu(menu_of({[&] { return label.get(); }}));
      label.set("Show");
    }
    timers::update_timers(1ms);
    label.set("Again");
    EXPECT_EQ(timers::running_timer_count(), 0u);
  });
}

TEST(SystemTrayIcon, TrackersOfADroppedItemDoNothing) {
  on_fresh_thread([] {
    {
      TrayTree t;
      t.tray.title.set("T");
    }
    ::testing::internal::CaptureStderr();
    properties::ChangeTracker::run_change_handlers();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  });
}

TEST(SystemTrayIcon, MenuAttachedBeforeTheFirstDrainIsBuiltThenToo) {
  on_fresh_thread([] {
    properties::Property<string::SharedString> label("Open");
    TrayTree t;
    t.tray.set_menu(menu_of({[&] { return label.get(); }}));
    label.set("Show");
    ::testing::internal::CaptureStderr();
    properties::ChangeTracker::run_change_handlers();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(title_of(t.tray.menu_entries()[0]), "Show");
  });
}

}  // namespace
}  // namespace i_tarno_core::items
