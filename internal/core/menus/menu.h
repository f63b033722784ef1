// The menu interface through which presenters (context menus, the tray icon, menu bars)
// read a menu's entries and report the entry the user chose, and its one implementation
// over the MenuItem items of an item tree.
//
// A menu is shared through `MenuRc` over `MenuVTable`. `MenuFromItemTree` rebuilds its
// entries lazily under a tracker whenever something it read changed, numbering them afresh
// each time, so entries handed out before a rebuild no longer resolve. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "core/item_tree/item_rc.h"
#include "core/items/menu_entry.h"
#include "core/properties/property.h"
#include "core/properties/property_tracker.h"
#include "core/sharedvector/shared_vector.h"
#include "helpers/vtable/vrc.h"

namespace i_tarno_core {

using MenuEntries = SharedVector<items::MenuEntry>;

struct MenuVTable {
  // The top-level entries without a parent, else those below it; an unknown parent leaves
  // `result` as it is.
  void (*sub_menu)(tarno_vtable::VRef<MenuVTable> menu, const items::MenuEntry* parent, MenuEntries& result);
  // The user chose `entry`.
  void (*activate)(tarno_vtable::VRef<MenuVTable> menu, const items::MenuEntry& entry);
  bool (*visible)(tarno_vtable::VRef<MenuVTable> menu);
  tarno_vtable::Layout (*drop_in_place)(tarno_vtable::VRefMut<MenuVTable> menu);
  void (*dealloc)(const MenuVTable* table, std::byte* block, tarno_vtable::Layout layout);
};

using MenuRc = tarno_vtable::VRc<MenuVTable>;
using MenuWeak = tarno_vtable::VWeak<MenuVTable>;

// The entries below `parent` (the top level without one), followed, entry by entry, by
// everything below each of them. Every entry is kept, separators too.
MenuEntries flatten_menu(const MenuRc& menu, const items::MenuEntry* parent);
// What a menu bar's shortcuts can activate: the flattened entries that are enabled, have
// a shortcut and a role that is not the platform's own. Empty once the menu is gone.
MenuEntries menubar_shortcut_entries(const MenuWeak& menu);

// The separator marker: the title the compiler gives the items that stand for separators.
inline constexpr std::string_view kSeparatorTitle = "\xEE\x80\x81\xE2\xB8\xBA";

class MenuFromItemTree {
 public:
  static const MenuVTable& static_vtable();

  // The root item's children of `tree` are the top-level menu items.
  explicit MenuFromItemTree(item_tree::ItemTreeRc tree) : tree_(std::move(tree)) {}

  // Rebuilds when needed, then answers as the table's `sub_menu` does.
  void sub_menu(const items::MenuEntry* parent, MenuEntries& result);
  // Flips a checkable item's `checked`, then runs its `activated`; stale entries do nothing.
  void activate(const items::MenuEntry& entry);
  bool visible() const { return !visibility || visibility->get(); }

  // When present and false, the menu is empty.
  std::unique_ptr<properties::Property<bool>> condition;
  // When present, answers `visible`.
  std::unique_ptr<properties::Property<bool>> visibility;

 private:
  struct Shadow {
    item_tree::ItemWeak item;
    MenuEntries entries;
  };
  void rebuild();

  item_tree::ItemTreeRc tree_;
  std::unique_ptr<properties::PropertyTracker<>> tracker_ = std::make_unique<properties::PropertyTracker<>>();
  // By the bytes of the identifier: std::string compares them so.
  std::map<std::string, Shadow> shadow_index_;
  bool index_borrowed_ = false;
  MenuEntries top_level_;
  std::uint64_t next_id_ = 0;
};

}  // namespace i_tarno_core
