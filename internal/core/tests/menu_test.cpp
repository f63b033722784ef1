// Menus built from the MenuItem items of an item tree: entries, identifiers, separators,
// platform roles, conditions and activation.
#include "core/menus/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/items/menu_item.h"
#include "core/items/simple_items.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_window_adapter.h"

namespace i_tarno_core {
namespace {

using items::MenuEntry;
using items::MenuItem;
using items::MenuItemRole;
using testing::ItemsTree;

// The root takes node index 0, so an item's node index is its position in the list plus one. With
// {"File", 0}, {"Edit", 0}, {"Open", 1}, Open is node 3 and sits under File.
struct Spec {
  const char* title;
  std::uint32_t parent;
  MenuItemRole role = MenuItemRole::none;
};

// A tree root:0 with the given menu items (parents by node index) and a menu over it.
struct Scene {
  // Declared before the menu, so that reverse destruction drops the menu first and this tree
  // handle after it.
  item_tree::ItemTreeRc tree = ItemsTree::make();
  std::unique_ptr<MenuFromItemTree> menu;

  explicit Scene(const std::vector<Spec>& specs, window::WindowAdapterRc adapter = {}) {
    ItemsTree& items = ItemsTree::of(tree);
    items.add<items::Empty>(0);
    for (const Spec& spec : specs) {
      const std::uint32_t index = items.add<MenuItem>(spec.parent);
      items.item<MenuItem>(index).title.set(string::SharedString(spec.title));
      items.item<MenuItem>(index).role.set(spec.role);
    }
    if (adapter) items.set_window_adapter(std::move(adapter));
    items.init_items(tree);
    menu = std::make_unique<MenuFromItemTree>(tree);
  }
  MenuItem& item(std::uint32_t index) { return ItemsTree::of(tree).item<MenuItem>(index); }
  // A null parent asks for the top level. sub_menu fills an output argument and leaves it as
  // passed when the parent does not resolve, so with the empty result used here a stale parent
  // gives an empty vector.
  std::vector<MenuEntry> entries(const MenuEntry* parent = nullptr) {
    MenuEntries result;
    menu->sub_menu(parent, result);
    return {result.begin(), result.end()};
  }
};

// "title:id" per entry, "-" for a separator.
std::vector<std::string> shown(const std::vector<MenuEntry>& entries) {
  std::vector<std::string> lines;
  // The identifier of a separator is not printed, so it shows up just as a gap in the numbers
  // around it.
  for (const MenuEntry& entry : entries)
    lines.push_back(entry.is_separator ? "-" : std::string(entry.title.as_str()) + ":" + std::string(entry.id.as_str()));
  return lines;
}

// Identifiers are handed out depth first: Open and Close get 0 and 1 before their parent File gets
// 2, then Edit gets 3.
TEST(MenuFromItemTree, NumbersSubMenusBeforeTheirItemAndAfreshAfterAChange) {
  Scene scene({{"File", 0}, {"Edit", 0}, {"Open", 1}, {"Close", 1}});
  const std::vector<MenuEntry> top = scene.entries();
  EXPECT_EQ(shown(top), (std::vector<std::string>{"File:2", "Edit:3"}));
  EXPECT_TRUE(top[0].has_sub_menu);
  EXPECT_EQ(shown(scene.entries(&top[0])), (std::vector<std::string>{"Open:0", "Close:1"}));

  // Node 4 is Close, below the top level, yet its new title makes the next read rebuild the whole
  // menu. Numbering carries on rather than restarting: the sub-menu uses up 4 and 5, leaving 6 for
  // File and 7 for Edit.
  scene.item(4).title.set(string::SharedString("Quit"));
  EXPECT_EQ(shown(scene.entries()), (std::vector<std::string>{"File:6", "Edit:7"}));
  // The old entry no longer resolves: the output stays as passed.
  MenuEntries untouched = MenuEntries::from(std::vector<MenuEntry>(1));
  // top[0] still carries identifier 2, while the rebuilt entries run from 4 to 7. The single
  // default entry in the output makes both clearing and appending visible as a changed size.
  scene.menu->sub_menu(&top[0], untouched);
  EXPECT_EQ(untouched.size(), 1u);
}

TEST(MenuFromItemTree, SeparatorsNeverStartEndOrRepeat) {
  // Spec holds a bare character pointer, so the text needs a named owner that lives through the
  // Scene constructor.
  const std::string separator(kSeparatorTitle);
  Scene scene({{separator.c_str(), 0},
               {"A", 0},
               {separator.c_str(), 0},
               {separator.c_str(), 0},
               {"B", 0},
               {separator.c_str(), 0}});
  // The leading and trailing separators vanish and the middle pair collapses into one. The kept
  // separator uses identifier 1, the dropped ones use none, so B gets 2.
  EXPECT_EQ(shown(scene.entries()), (std::vector<std::string>{"A:0", "-", "B:2"}));
}

TEST(MenuFromItemTree, PlatformRolesAreDroppedWhereThePlatformDoesNotShowThem) {
  const std::vector<Spec> specs = {{"App", 0},  {"About", 0, MenuItemRole::about}, {"Empty", 0},
                                   {"Services", 1, MenuItemRole::services}, {"Hide", 1, MenuItemRole::hide}};
  Scene without(specs);
  // Services and Hide are left out, which leaves App without children, and it goes too. Empty
  // never had children and stays, so an item is dropped for losing its sub-menu, not for lacking
  // one. About has a role as well but is shown in both cases.
  EXPECT_EQ(shown(without.entries()), (std::vector<std::string>{"About:0", "Empty:1"}));

  auto adapter = testing::TestWindowAdapter::make();
  adapter->keep_role_menu_items = true;
  Scene with(specs, adapter);
  // With the role items kept, Services and Hide take 0 and 1 inside App, which moves App to 2.
  EXPECT_EQ(shown(with.entries()), (std::vector<std::string>{"App:2", "About:3", "Empty:4"}));
}

TEST(MenuFromItemTree, AFalseConditionEmptiesTheMenu) {
  Scene scene({{"File", 0}});
  scene.menu->condition = std::make_unique<properties::Property<bool>>(false);
  EXPECT_TRUE(scene.entries().empty());
  // The menu follows the property without being rebuilt by hand. File still gets 0, so the read
  // under the false condition used up no identifiers.
  scene.menu->condition->set(true);
  EXPECT_EQ(shown(scene.entries()), (std::vector<std::string>{"File:0"}));
  EXPECT_TRUE(scene.menu->visible());
  // Visibility is separate from the condition: it is reported by visible(), which is true until
  // this property is set to false.
  scene.menu->visibility = std::make_unique<properties::Property<bool>>(false);
  EXPECT_FALSE(scene.menu->visible());
}

TEST(MenuFromItemTree, ActivationFlipsACheckableItemFirst) {
  Scene scene({{"Check", 0}, {"Plain", 0}});
  scene.item(1).checkable.set(true);
  // Plain is checked but not checkable, so activating it must leave this value alone.
  scene.item(2).checked.set(true);
  std::vector<std::string> log;
  // The handler reads the state at the moment of the call. "on" therefore proves that the flip
  // from off to on came before the callback.
  scene.item(1).activated.set_handler([&] { log.push_back(scene.item(1).checked.get() ? "on" : "off"); });
  scene.item(2).activated.set_handler([&] { log.push_back("plain"); });
  const std::vector<MenuEntry> entries = scene.entries();
  scene.menu->activate(entries[0]);
  // These entries were read before the first activation flipped an item, and their identifiers
  // still resolve without another read.
  scene.menu->activate(entries[1]);
  MenuEntry unknown;
  // No entry has this identifier, so activation does nothing and the log keeps its two lines.
  unknown.id = string::SharedString("99");
  scene.menu->activate(unknown);
  EXPECT_EQ(log, (std::vector<std::string>{"on", "plain"}));
  EXPECT_TRUE(scene.item(2).checked.get());

  // Through the shared handle and its table.
  auto shared = tarno_vtable::VRc<MenuVTable, MenuFromItemTree>::make(scene.tree);
  MenuRc erased(shared);
  MenuEntries result;
  erased.vtable()->sub_menu(erased.borrow(), nullptr, result);
  EXPECT_EQ(result.size(), 2u);
}

TEST(MenuBarShortcuts, KeepEnabledEntriesWithShortcutsOfTheApplicationsRolesInFlattenedOrder) {
  // root:0 [ A:1 [ A1:5 [ A11:6 [ Deep:7 ] ] ], Quit:2, Hide:3, Off:4 ]
  auto adapter = testing::TestWindowAdapter::make();
  adapter->keep_role_menu_items = true;
  Scene scene(std::vector<Spec>{{"A", 0},
                                                          {"Quit", 0, MenuItemRole::quit},
                                                          {"Hide", 0, MenuItemRole::hide},
                                                          {"Off", 0},
                                                          {"A1", 1},
                                                          {"A11", 5},
                                                          {"Deep", 6}},
              adapter);
  const input::Keys keys = input::make_keys("q", {}, false, false);
  for (std::uint32_t index = 1; index <= 7; ++index) {
    scene.item(index).enabled.set(true);
    // A, A1 and A11 are the items with sub-menus and get no shortcut, which is why they are
    // missing from the shortcut list below.
    if (index != 1 && index != 5 && index != 6) scene.item(index).shortcut.set(keys);
  }
  // Off has a shortcut but is disabled, which alone must keep it out of the shortcut entries.
  scene.item(4).enabled.set(false);
  auto menu = tarno_vtable::VRc<MenuVTable, MenuFromItemTree>::make(scene.tree);
  MenuRc erased(menu);
  std::vector<std::string> titles;
  // Flattening goes level by level: the four top entries come first, then A1, A11 and Deep from
  // one level further down each time. It filters nothing, so Hide and Off are still present.
  for (const MenuEntry& entry : flatten_menu(erased, nullptr)) titles.emplace_back(entry.title.as_str());
  EXPECT_EQ(titles, (std::vector<std::string>{"A", "Quit", "Hide", "Off", "A1", "A11", "Deep"}));
  titles.clear();
  const MenuWeak weak = erased.downgrade();
  for (const MenuEntry& entry : menubar_shortcut_entries(weak)) titles.emplace_back(entry.title.as_str());
  // Hide is enabled and has a shortcut, so it is its role that excludes it, while Quit passes
  // despite having a role. Deep shows that nesting does not matter.
  EXPECT_EQ(titles, (std::vector<std::string>{"Quit", "Deep"}));

  // Both handles own the menu, so both must be released before the weak handle stops resolving. It
  // then yields an empty list.
  menu = {};
  erased = {};
  EXPECT_EQ(menubar_shortcut_entries(weak).size(), 0u);
}

}  // namespace
}  // namespace i_tarno_core
