/*
 * Serves menu entries from a snapshot of the menu items in an item tree, and flattens the levels
 * of a menu into one list. Reading entries first rebuilds the snapshot if the tracker is dirty:
 * the tree is walked, entries are filtered and numbered, and each entry's item and sub-entries are
 * indexed by identifier. Activation looks in the same index but does not rebuild it. The
 * flattening functions reach a menu through its table.
 */
#include <optional>
#include <vector>

#include "core/items/exclusive_borrow.h"
#include "core/items/menu_item.h"
#include "core/menus/menu.h"
#include "core/window/window_adapter.h"

namespace i_tarno_core {

namespace {

using item_tree::ItemRc;

// The roles only a platform's own application menu shows.
bool is_application_menu_role(items::MenuItemRole role) {
  switch (role) {
    case items::MenuItemRole::services:
    case items::MenuItemRole::hide:
    case items::MenuItemRole::hide_others:
    case items::MenuItemRole::show_all:
      return true;
    case items::MenuItemRole::none:
    case items::MenuItemRole::about:
    case items::MenuItemRole::preferences:
    case items::MenuItemRole::quit:
      return false;
  }
  return false;
}

bool keeps_role_items(const item_tree::ItemTreeRc& tree) {
  window::WindowAdapterRc adapter;
  tree.vtable()->window_adapter(tree.borrow(), false, adapter);
  // No adapter, or one without an internal interface, counts as not keeping the role items.
  if (!adapter) return false;
  window::WindowAdapterInternal* internal = adapter->internal();
  return internal != nullptr && internal->keeps_role_menu_items();
}

// One level being walked: the next child to look at, the entries so far, whether an item
// was dropped, and the menu item whose sub-entries these are (none at the top).
struct Level {
  std::optional<ItemRc> next;
  std::vector<items::MenuEntry> entries;
  bool dropped = false;
  std::optional<ItemRc> owner;
};

void drop_trailing_separator(std::vector<items::MenuEntry>& entries) {
  // Removing one is enough, because the rebuild does not add a separator directly after another.
  if (!entries.empty() && entries.back().is_separator) entries.pop_back();
}

}  // namespace

const MenuVTable& MenuFromItemTree::static_vtable() {
  // The initializers are positional, so they must stay in the order of the fields of `MenuVTable`.
  static constexpr MenuVTable table = {
      [](tarno_vtable::VRef<MenuVTable> menu, const items::MenuEntry* parent, MenuEntries& result) {
        menu.as<MenuFromItemTree>().sub_menu(parent, result);
      },
      [](tarno_vtable::VRef<MenuVTable> menu, const items::MenuEntry& entry) {
        menu.as<MenuFromItemTree>().activate(entry);
      },
      [](tarno_vtable::VRef<MenuVTable> menu) { return menu.as<MenuFromItemTree>().visible(); },
      &tarno_vtable::drop_in_place<MenuVTable, MenuFromItemTree>,
      &tarno_vtable::dealloc<MenuVTable>,
  };
  return table;
}

void MenuFromItemTree::sub_menu(const items::MenuEntry* parent, MenuEntries& result) {
  if (tracker_->is_dirty()) rebuild();
  // Registered even when no rebuild was needed, so that a binding reading an unchanged menu still
  // depends on it.
  tracker_->register_as_dependency_to_current_binding();
  if (parent == nullptr) {
    result = top_level_;
    return;
  }
  auto found = shadow_index_.find(std::string(parent->id.as_str()));
  if (found != shadow_index_.end()) result = found->second.entries;
}

void MenuFromItemTree::activate(const items::MenuEntry& entry) {
  auto found = shadow_index_.find(std::string(entry.id.as_str()));
  if (found == shadow_index_.end()) return;
  // `found` is not used after this: the callback below may read the menu again, and a rebuild
  // would clear the index it points into.
  std::optional<ItemRc> item = found->second.item.upgrade();
  if (!item) return;
  auto menu_item = item->downcast<items::MenuItem>();
  if (!menu_item) return;
  // Flipped before the callback, which therefore sees the new state.
  if (menu_item->checkable.get()) menu_item->checked.set(!menu_item->checked.get());
  menu_item->activated.call();
}

void MenuFromItemTree::rebuild() {
  // Held during the whole refill, as the property reads below can run bindings while the index is
  // only partly filled.
  items::ExclusiveBorrow borrow(index_borrowed_);
  tracker_->evaluate_as_dependency_root([&] {
    // Cleared before the condition is tested, so a menu that is switched off leaves no entries to
    // activate.
    shadow_index_.clear();
    if (condition && !condition->get()) {
      top_level_ = MenuEntries();
      return;
    }
    tree_.vtable()->ensure_instantiated(tree_.borrow());
    const bool keep_roles = keeps_role_items(tree_);
    // Post-order with an explicit stack: a sub-menu's entries are numbered before the
    // entry that opens it.
    std::vector<Level> levels;
    // The root item gives no entry itself; its level is the one without an owner.
    levels.push_back({ItemRc(tree_, 0).first_child(), {}, false, std::nullopt});
    for (;;) {
      Level& level = levels.back();
      if (level.next) {
        ItemRc item = *level.next;
        // Advanced before descending, so the walk resumes at the sibling once the sub-entries are
        // done.
        level.next = item.next_sibling();
        auto menu_item = item.downcast<items::MenuItem>();
        if (!menu_item) continue;
        if (is_application_menu_role(menu_item->role.get()) && !keep_roles) {
          level.dropped = true;
          continue;
        }
        // Growing the vector can invalidate `level`, so it is not touched after this.
        levels.push_back({item.first_child(), {}, false, item});
        continue;
      }
      drop_trailing_separator(level.entries);
      Level done = std::move(level);
      levels.pop_back();
      if (levels.empty()) {
        top_level_ = MenuEntries::from(done.entries);
        return;
      }
      Level& parent = levels.back();
      // An item whose sub-menu lost everything would open an empty menu.
      if (done.entries.empty() && done.dropped) {
        // Passed upwards, so a chain of emptied menus disappears as a whole. An item that had no
        // children has `dropped` false and stays.
        parent.dropped = true;
        continue;
      }
      auto menu_item = done.owner->downcast<items::MenuItem>();
      items::MenuEntry entry;
      entry.title = menu_item->title.get();
      entry.is_separator = entry.title.as_str() == kSeparatorTitle;
      // Compares with the last entry kept, so separators on both sides of a dropped item merge
      // too. Separator, A, separator, separator, B, separator ends as A, separator, B.
      if (entry.is_separator && (parent.entries.empty() || parent.entries.back().is_separator)) continue;
      // The counter goes on across rebuilds, so an old identifier cannot hit a different item.
      // With New and Open below File, they get 0 and 1, File gets 2, and the next rebuild starts
      // at 3.
      entry.id = string::format("{}", next_id_++);
      entry.enabled = menu_item->enabled.get();
      entry.checkable = menu_item->checkable.get();
      entry.checked = menu_item->checked.get();
      entry.icon = menu_item->icon.get();
      entry.shortcut = menu_item->shortcut.get();
      entry.role = menu_item->role.get();
      entry.has_sub_menu = !done.entries.empty();
      shadow_index_[std::string(entry.id.as_str())] = {done.owner->downgrade(), MenuEntries::from(done.entries)};
      parent.entries.push_back(std::move(entry));
    }
  });
}

MenuEntries flatten_menu(const MenuRc& menu, const items::MenuEntry* parent) {
  auto level_below = [&](const items::MenuEntry* entry) {
    // Starts empty, so a parent the menu does not know counts as having no entries.
    MenuEntries level;
    menu.vtable()->sub_menu(menu.borrow(), entry, level);
    return level;
  };
  std::vector<items::MenuEntry> flat;
  // Each level is listed whole before the levels below its entries, which follow in the
  // order of their entries: an explicit stack of levels and the next entry to enter.
  std::vector<std::pair<MenuEntries, std::size_t>> levels;
  levels.emplace_back(level_below(parent), 0);
  flat.insert(flat.end(), levels.back().first.begin(), levels.back().first.end());
  while (!levels.empty()) {
    auto& [level, next] = levels.back();
    if (next == level.size()) {
      levels.pop_back();
      continue;
    }
    // For A and B at the top, A1 and A2 below A, X below A1 and B1 below B, the result is A, B,
    // A1, A2, X, B1.
    const items::MenuEntry entry = level[next++];
    MenuEntries below = level_below(&entry);
    flat.insert(flat.end(), below.begin(), below.end());
    // This can invalidate `level` and `next`, which is why `next` was advanced earlier. An empty
    // level is popped on the next turn.
    levels.emplace_back(std::move(below), 0);
  }
  return MenuEntries::from(flat);
}

MenuEntries menubar_shortcut_entries(const MenuWeak& weak) {
  // The strong handle keeps the menu alive while its entries are collected.
  MenuRc menu = weak.upgrade();
  if (!menu) return {};
  std::vector<items::MenuEntry> kept;
  for (const items::MenuEntry& entry : flatten_menu(menu, nullptr))
    if (entry.enabled && !entry.shortcut.is_empty() && !is_application_menu_role(entry.role)) kept.push_back(entry);
  return MenuEntries::from(kept);
}

}  // namespace i_tarno_core
