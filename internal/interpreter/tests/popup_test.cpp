// Popups, context menus, menu bars and tray-icon menus of interpreted designs, opened by
// the builtins the compiler emits and shown through the test window.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context/tarno_context.h"
#include "core/debug_log.h"
#include "core/items/input_items/input_items.h"
#include "core/items/system_tray/system_tray_icon.h"
#include "core/menus/menu.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/window/popup.h"
#include "interpreter/api.h"
#include "interpreter/step_budget.h"
#include "interpreter/tests/built_document.h"
#include "interpreter/tests/value_printer.h"

namespace tarno_interpreter {
namespace {

namespace item_tree = i_tarno_core::item_tree;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;

// Invokes a public function that takes no arguments. A failed call is recorded under the
// function's name and gives void, so the test goes on to its own checks.
Value call(const ComponentInstance& instance, const char* name) {
  auto result = instance.invoke(name, {});
  EXPECT_TRUE(result) << name;
  return result ? *result : Value();
}

TEST(Popups, PopupWindowsOpenAtTheirPlaceAndCloseOnce) {
  // The popup sits in an offset Rectangle, so its position in the window differs from its own x
  // and y. Its init code counts in a property of the component that opened it, where the test can
  // read it.
  constexpr const char* source = R"tarno(
export component Main inherits Window {
    width: 200px;
    height: 100px;
    in property <string> policy-name;
    public function open() { popup.show(); }
    public function close() { popup.close(); }
    out property <int> inits;
    Rectangle {
        x: 40px;
        y: 30px;
        width: 100px;
        height: 50px;
        popup := PopupWindow {
            x: 10px;
            y: 5px;
            width: 50px;
            height: 20px;
            close-policy: no-auto-close;
            init => { inits += 1; }
            Rectangle { background: red; }
        }
    }
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    auto adapter = TestWindowAdapter::make();
    adapter->physical_size = {200, 100};
    ComponentInstance instance = built_definition(source).create(adapter);
    // Closing a popup never shown does nothing.
    call(instance, "close");
    EXPECT_TRUE(adapter->inner().active_popups().empty());

    call(instance, "open");
    ASSERT_EQ(adapter->inner().active_popups().size(), 1u);
    const i_tarno_core::window::PopupWindow& popup = *adapter->inner().active_popups()[0];
    // The policy comes from the design's close-policy. A PopupWindow is of the focus kind, while a
    // context menu's popup is of the menu kind.
    EXPECT_EQ(popup.close_policy, i_tarno_core::window::PopupClosePolicy::no_auto_close);
    EXPECT_EQ(popup.kind, i_tarno_core::window::PopupKind::focus);
    // The popup's content is an interpreter instance of its own, with its own item tree; the
    // downcast gives null for a tree of another sort.
    Instance* shown = Instance::downcast(popup.component);
    ASSERT_NE(shown, nullptr);
    // The popup's init code ran once, at the show; the close before it made no instance.
    EXPECT_EQ(instance.get_property("inits"), Value(1.0));
    // Placed relative to its parent item, inside the window.
    const auto* location = std::get_if<i_tarno_core::LogicalPosition>(&popup.location);
    ASSERT_NE(location, nullptr);
    // The Rectangle's offset plus the popup's own: 40 + 10 = 50 across and 30 + 5 = 35 down.
    EXPECT_EQ(location->x, 50);
    EXPECT_EQ(location->y, 35);
    // It hangs from node 0 of the tree that opened it.
    item_tree::ItemWeak parent;
    // parent_node fills in a weak reference. It has to be upgraded before the trees can be
    // compared, and ptr_eq asks for the very same tree, not an equal one.
    popup.component.vtable()->parent_node(popup.component.borrow(), parent);
    EXPECT_TRUE(item_tree::ItemTreeRc::ptr_eq(parent.item_tree().upgrade(), instance.item_tree()));

    call(instance, "close");
    EXPECT_TRUE(adapter->inner().active_popups().empty());
    // The second close finds the popup already closed and must change nothing.
    call(instance, "close");
    EXPECT_TRUE(adapter->inner().active_popups().empty());
  });
}

// A popup that shows itself again from its init code makes a new instance at each show:
// the shows count their steps, so the evaluation that began them stops within its budget
// after a few hundred shows, not a few hundred thousand; the last popup shown stays open.
TEST(Popups, APopupShowingItselfFromItsInitStopsAtTheStepBudget) {
  // The chain starts in the component's own init, so it runs to its stop inside create, before the
  // test reads anything. The counter sits in the component because each show makes a new popup
  // instance.
  constexpr const char* source = R"tarno(
export component Main inherits Window {
    width: 200px;
    height: 100px;
    out property <int> shows;
    public function close() { popup.close(); }
    Rectangle {
        popup := PopupWindow {
            init => { shows += 1; self.show(); }
            Rectangle { width: 4px; height: 4px; }
        }
    }
    init => { popup.show(); }
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    auto adapter = TestWindowAdapter::make();
    adapter->physical_size = {200, 100};
    ComponentInstance instance = built_definition(source).create(adapter);
    // A value that isn't a number reads as -1 and fails the lower bound.
    const double shows = instance.get_property("shows")->number_or(-1);
    EXPECT_GT(shows, 100);
    // A show costs kStepsPerPopupShown steps and the init code around it costs more, so the count
    // stays below the budget divided by that cost. The lower bound of 100 shows that the popup
    // really did show itself repeatedly.
    EXPECT_LT(shows, static_cast<double>(eval::kEvaluationStepBudget / eval::kStepsPerPopupShown));
    // Showing the popup again replaces its earlier instance, so hundreds of shows leave one popup
    // open and one close is enough.
    EXPECT_EQ(adapter->inner().active_popups().size(), 1u);
    call(instance, "close");
    EXPECT_TRUE(adapter->inner().active_popups().empty());
  });
}

// The same popup shown by a click: the console names the handler the click ran.
TEST(Popups, APopupShowingItselfFromAClickNamesTheClickHandler) {
  constexpr const char* source = R"tarno(
export component Main inherits Window {
    width: 200px;
    height: 100px;
    TouchArea { clicked => { popup.show(); } }
    Rectangle {
        width: 10px;
        height: 10px;
        popup := PopupWindow {
            init => { self.show(); }
            Rectangle { width: 4px; height: 4px; }
        }
    }
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    // Declared before the adapter and the instance, so it outlives both; the handler writes to it
    // through a reference.
    std::vector<std::string> logged;
    i_tarno_core::context::current_context()->set_log_message_handler(
        [&](const i_tarno_core::debug_log::LogMessage& message) { logged.push_back(message.text); });
    auto adapter = TestWindowAdapter::make();
    adapter->physical_size = {200, 100};
    ComponentInstance instance = built_definition(source).create(adapter);
    // A point clear of the 10px Rectangle, so the click goes to the TouchArea.
    const i_tarno_core::LogicalPosition at{150, 80};
    adapter->window().dispatch_event({i_tarno_core::window::WindowEvent::PointerMoved{at}});
    adapter->window().dispatch_event({i_tarno_core::window::WindowEvent::PointerPressed{at}});
    adapter->window().dispatch_event({i_tarno_core::window::WindowEvent::PointerReleased{at}});
    EXPECT_EQ(adapter->inner().active_popups().size(), 1u);
    // One line for the whole chain: the nested init handlers spend the budget of the evaluation
    // that the click began. The message therefore names 'clicked' and its element, not the popup's
    // init.
    EXPECT_EQ(logged, std::vector<std::string>{"The evaluation of the handler of 'clicked' of a TouchArea in 'Main' was "
                                               "stopped after 1000000 steps: it gives the default value"});
  });
}

// Popups opened from the rows of a repeater inside an open popup are placed where their
// rows are drawn, through the popup the rows hang below.
TEST(Popups, PopupsOfRowsInsideAPopupArePlacedThroughIt) {
  // The rows hang below a condition that starts out false, so the outer popup opens empty and the
  // rows are made while it is already shown. Each row then opens its own popup from its init code.
  constexpr const char* source = R"tarno(
export component Main inherits Window {
    width: 300px;
    height: 200px;
    in property <bool> rows-open;
    public function open() { outer.show(); }
    Rectangle {
        x: 40px;
        y: 30px;
        width: 100px;
        height: 50px;
        outer := PopupWindow {
            x: 10px;
            y: 20px;
            width: 120px;
            height: 120px;
            close-policy: no-auto-close;
            if root.rows-open: Rectangle {
                for i in 3: Rectangle {
                    x: 5px;
                    y: i * 30px;
                    width: 50px;
                    height: 20px;
                    inner := PopupWindow {
                        x: 2px;
                        y: 3px;
                        width: 10px;
                        height: 10px;
                        close-policy: no-auto-close;
                    }
                    init => { inner.show(); }
                }
            }
        }
    }
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    auto adapter = TestWindowAdapter::make();
    adapter->physical_size = {300, 200};
    ComponentInstance instance = built_definition(source).create(adapter);
    call(instance, "open");
    ASSERT_TRUE(instance.set_property("rows-open", Value::boolean(true)));
    // Setting the property only makes the condition true; this call makes the rows, and their init
    // code shows the inner popups.
    adapter->inner().ensure_tree_instantiated();
    const auto& popups = adapter->inner().active_popups();
    // The outer popup and one for each of the three rows.
    ASSERT_EQ(popups.size(), 4u);
    std::vector<i_tarno_core::LogicalPosition> at;
    for (const auto& popup : popups) at.push_back(std::get<i_tarno_core::LogicalPosition>(popup->location));
    // The outer popup lies at (40 + 10, 30 + 20) = (50, 50). Row i adds (5, 30 * i) and its popup
    // (2, 3), which gives x = 57 and y = 53, 83 and 113. Without the outer popup's place in the
    // sum, the inner ones would land near the window's corner.
    EXPECT_EQ(at, (std::vector<i_tarno_core::LogicalPosition>{{50, 50}, {57, 53}, {57, 83}, {57, 113}}));
  });
}

// `rem` in a window and in its popup is the size a text of font size 0 gets there: the
// nearest window's default font size that is set (a popup sets none, and 0 is none), else
// the platform's, else 12px.
TEST(Popups, RemIsTheNearestSetDefaultFontSize) {
  struct Case {
    const char* window_size;  // the window's default-font-size binding, or none
    float platform;           // the platform's size, 0 for none
    double expected;
  };
  // With nothing set the result is 12, and a window size of 0px counts as not set, so it is 12
  // too. A platform size of 16 is used when the window has none, and the window's 20px wins over
  // it.
  for (const Case& c : {Case{nullptr, 0, 12}, Case{"0px", 0, 12}, Case{nullptr, 16, 16}, Case{"20px", 16, 20}}) {
    SCOPED_TRACE(std::string(c.window_size ? c.window_size : "unset") + ", platform " + std::to_string(c.platform));
    // The text is put together per row because an unset size means that the binding is left out,
    // which is not the same as binding it to 0px.
    const std::string source = std::string(R"tarno(
export component Main inherits Window {
    width: 200px;
    height: 100px;
    )tarno") + (c.window_size ? std::string("default-font-size: ") + c.window_size + ";" : "") +
                               R"tarno(
    out property <length> window-rem: 1rem;
    out property <length> popup-rem;
    public function open() { popup.show(); }
    popup := PopupWindow {
        width: 50px;
        height: 2rem;
        init => { root.popup-rem = 1rem; }
    }
}
)tarno";
    on_fresh_thread([&] {
      ASSERT_NE(TestPlatform::install(), nullptr);
      // Done only for a row that names a size, so a 0 leaves the context as the platform set it
      // up, and done before the instance exists.
      if (c.platform > 0) i_tarno_core::context::current_context()->set_default_font_size(c.platform);
      auto adapter = TestWindowAdapter::make();
      adapter->physical_size = {200, 100};
      ComponentInstance instance = built_definition(source).create(adapter);
      EXPECT_EQ(instance.get_property("window-rem"), Value(c.expected));
      call(instance, "open");
      ASSERT_EQ(adapter->inner().active_popups().size(), 1u);
      // The popup's init code writes this property, so it holds the popup's rem only after the
      // popup has been opened.
      EXPECT_EQ(instance.get_property("popup-rem"), Value(c.expected));
    });
  }
}

// A window dropped with its popups still open frees them, the instance and itself:
// nothing the window holds for an open popup may keep the instance that opened it.
TEST(Popups, DroppingTheWindowFreesItsOpenPopups) {
  // One popup opens another from its init code, so the window holds a popup whose parent is itself
  // a popup's item.
  constexpr const char* source = R"tarno(
export component Main inherits Window {
    width: 200px;
    height: 100px;
    public function open() { outer.show(); }
    outer := PopupWindow {
        width: 80px;
        height: 60px;
        close-policy: no-auto-close;
        init => { inner.show(); }
        Rectangle {
            inner := PopupWindow {
                width: 40px;
                height: 20px;
                close-policy: no-auto-close;
            }
        }
    }
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    // Weak handles don't keep their targets alive, so after the inner block they tell whether
    // anything else does.
    item_tree::ItemTreeWeak instance_alive;
    item_tree::ItemTreeWeak popup_alive;
    std::weak_ptr<i_tarno_core::window::WindowAdapter> adapter_alive;
    {
      auto adapter = TestWindowAdapter::make();
      adapter->physical_size = {200, 100};
      ComponentInstance instance = built_definition(source).create(adapter);
      call(instance, "open");
      // Both popups have to be open here; with none open the test would prove nothing about what
      // an open one holds.
      ASSERT_EQ(adapter->inner().active_popups().size(), 2u);
      instance_alive = instance.item_tree().downgrade();
      popup_alive = adapter->inner().active_popups()[1]->component.downgrade();
      adapter_alive = adapter;
    }
    // The adapter and the instance, the only strong handles the test had, are gone by now. Shared
    // ownership frees nothing within a ring, so a single strong reference from the window's popup
    // record back to the opener would keep all three alive.
    EXPECT_FALSE(instance_alive.upgrade());
    EXPECT_FALSE(popup_alive.upgrade());
    EXPECT_TRUE(adapter_alive.expired());
  });
}

// Shared by the native menu bar test and the context menu test. Activating "Open" adds 1 to the
// counter, and context() shows the area's menu from code, without a right click.
constexpr const char* kMenus = R"tarno(
export component Main inherits Window {
    width: 200px;
    height: 100px;
    out property <int> opened;
    public function context() { area.show({ x: 5px, y: 6px }); }
    MenuBar {
        Menu {
            title: "File";
            MenuItem { title: "Open"; activated => { opened += 1; } }
        }
    }
    area := ContextMenuArea {
        Menu {
            MenuItem { title: "Copy"; }
            MenuItem { title: "Paste"; }
        }
    }
}
)tarno";

// Lists one level of a menu: a null parent asks for the top level, an entry for the menu below it.
// The titles are copied out, because the entries end with this function.
std::vector<std::string> titles(const i_tarno_core::MenuRc& menu, const i_tarno_core::items::MenuEntry* parent) {
  i_tarno_core::MenuEntries entries;
  menu.vtable()->sub_menu(menu.borrow(), parent, entries);
  std::vector<std::string> out;
  for (const auto& entry : entries) out.emplace_back(entry.title.as_str());
  return out;
}

TEST(Popups, ANativeMenuBarGetsTheMenuAndActivatesItsItems) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    auto adapter = TestWindowAdapter::make();
    // Set before create, since the design must already have handed over its menu when create
    // returns.
    adapter->native_menu_bar = true;
    ComponentInstance instance = built_definition(kMenus).create(adapter);
    ASSERT_TRUE(adapter->menubar);
    i_tarno_core::MenuEntries top;
    adapter->menubar.vtable()->sub_menu(adapter->menubar.borrow(), nullptr, top);
    ASSERT_EQ(titles(adapter->menubar, nullptr), (std::vector<std::string>{"File"}));
    // The parent is passed as a pointer into the list fetched above, so that list has to stay
    // alive and unchanged while its entries are in use.
    ASSERT_EQ(titles(adapter->menubar, &top[0]), (std::vector<std::string>{"Open"}));
    i_tarno_core::MenuEntries file;
    adapter->menubar.vtable()->sub_menu(adapter->menubar.borrow(), &top[0], file);
    // Activating the entry plays the part of the platform reporting a click on the native menu,
    // and the design's handler runs.
    adapter->menubar.vtable()->activate(adapter->menubar.borrow(), file[0]);
    EXPECT_EQ(instance.get_property("opened"), Value(1.0));
  });
}

// The labels of the buttons of the open popup menu, in tree order.
std::vector<std::string> open_menu_labels(TestWindowAdapter& adapter) {
  std::vector<std::string> labels;
  // With no popup open the answer is an empty list, so a caller may ask at any time.
  if (adapter.inner().active_popups().empty()) return labels;
  std::vector<item_tree::ItemRc> stack{item_tree::ItemRc(adapter.inner().active_popups().back()->component, 0)};
  while (!stack.empty()) {
    item_tree::ItemRc item = stack.back();
    stack.pop_back();
    // The sibling is pushed before the child, so the child is popped first and the labels come out
    // in tree order. Both are pushed before the role check, whose continue would otherwise cut off
    // the buttons below an item that isn't one.
    if (auto sibling = item.next_sibling()) stack.push_back(*sibling);
    if (auto child = item.first_child()) stack.push_back(*child);
    const auto& tree = item.item_tree();
    if (tree.vtable()->accessible_role(tree.borrow(), item.index()) != i_tarno_core::items::AccessibleRole::button)
      continue;
    i_tarno_core::string::SharedString text;
    if (tree.vtable()->accessible_string_property(tree.borrow(), item.index(),
                                                  i_tarno_core::items::AccessibleTextProperty::label, text))
      labels.emplace_back(text.as_str());
  }
  return labels;
}

// While a menu of the drawn menu bar is open, the pointer over another title
// opens that title's menu in its place; with none open, hovering opens nothing.
TEST(Popups, ThePointerOverAnotherTitleOpensItsMenu) {
  constexpr const char* source = R"tarno(
export component Main inherits Window {
    width: 400px;
    height: 200px;
    MenuBar {
        Menu {
            title: "File";
            MenuItem { title: "Open"; }
        }
        Menu {
            title: "Edit";
            MenuItem { title: "Undo"; }
            MenuItem { title: "Redo"; }
        }
    }
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    auto adapter = TestWindowAdapter::make();
    adapter->physical_size = {400, 200};
    ComponentInstance instance = built_definition(source).create(adapter);
    using i_tarno_core::window::WindowEvent;
    // All moves stay at a height of 8, inside the menu bar's row; only x changes.
    const auto move = [&](float x) { adapter->window().dispatch_event({WindowEvent::PointerMoved{{x, 8}}}); };
    // Across the bar with no menu open: nothing opens.
    for (float x = 2; x < 390; x += 4) move(x);
    EXPECT_TRUE(adapter->inner().active_popups().empty());
    // The first title, at the bar's left end, clicked.
    move(16);
    adapter->window().dispatch_event({WindowEvent::PointerPressed{{16, 8}}});
    adapter->window().dispatch_event({WindowEvent::PointerReleased{{16, 8}}});
    ASSERT_EQ(open_menu_labels(*adapter), (std::vector<std::string>{"Open"}));
    std::vector<std::string> shown;
    // Where the second title begins depends on the style and the font, so the pointer moves right
    // in 4px steps until the other menu shows. If it never does, the loop ends at the bar's right
    // part and the check below fails with the labels seen last.
    for (float x = 16; x < 390 && shown != std::vector<std::string>{"Undo", "Redo"}; x += 4) {
      move(x);
      shown = open_menu_labels(*adapter);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Undo", "Redo"}));
    // Still one popup: the second menu replaced the first and didn't open on top of it.
    EXPECT_EQ(adapter->inner().active_popups().size(), 1u);
    // Back over the first title: its menu again.
    move(16);
    EXPECT_EQ(open_menu_labels(*adapter), (std::vector<std::string>{"Open"}));
    adapter->inner().close_all_popups();
  });
}

TEST(Popups, ContextMenusShowNativelyOrAsAMenuPopup) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    // The same design runs twice, first with a window that can show native menus, then with one
    // that can't.
    for (const bool native : {true, false}) {
      SCOPED_TRACE(native);
      auto adapter = TestWindowAdapter::make();
      // Chosen before the instance is made, like the window's other abilities.
      adapter->native_popup_menus = native;
      ComponentInstance instance = built_definition(kMenus).create(adapter);
      // Without a native menu bar the window draws the menu bar itself: no popup yet.
      EXPECT_FALSE(adapter->menubar);
      EXPECT_TRUE(adapter->inner().active_popups().empty());
      call(instance, "context");
      if (native) {
        // The native window was asked once to show the menu and no popup was made. The checks
        // below concern the drawn menu, so this round ends here.
        EXPECT_EQ(adapter->native_popup_positions.size(), 1u);
        EXPECT_TRUE(adapter->inner().active_popups().empty());
        continue;
      }
      ASSERT_EQ(adapter->inner().active_popups().size(), 1u);
      const i_tarno_core::window::PopupWindow& popup = *adapter->inner().active_popups()[0];
      EXPECT_EQ(popup.kind, i_tarno_core::window::PopupKind::menu);
      EXPECT_EQ(popup.close_policy, i_tarno_core::window::PopupClosePolicy::close_on_click_outside);
      // The drawn menu is built by the interpreter too, not by a tree of another sort.
      ASSERT_NE(Instance::downcast(popup.component), nullptr);
      // The popup refers to its parent weakly, so the upgrade gives none if that item is gone.
      std::optional<item_tree::ItemRc> parent = popup.parent_item.upgrade();
      ASSERT_TRUE(parent);
      auto menu = parent->downcast<i_tarno_core::items::ContextMenu>();
      ASSERT_TRUE(menu);
      // The ContextMenu item remembers the id of the popup it opened; both sides have to name the
      // same popup.
      EXPECT_EQ(menu->popup_id, popup.id);
      // An open popup holds the item it hangs from, as the window does it.
      adapter->inner().close_all_popups();
    }
  });
}

TEST(Popups, ATrayIconGetsItsMenu) {
  constexpr const char* source = R"tarno(
export component Main inherits SystemTrayIcon {
    Menu {
        MenuItem { title: "Show"; }
        MenuItem { title: "Quit"; }
    }
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = built_definition(source).create(TestWindowAdapter::make());
    const item_tree::ItemTreeRc& tree = instance.item_tree();
    std::span<const item_tree::ItemTreeNode> nodes = item_tree::item_tree_nodes(tree);
    std::vector<std::string> titles;
    // The tray item's index isn't known beforehand, so all nodes are tried. Nodes that aren't
    // items are skipped, as only an item can be downcast.
    for (std::uint32_t index = 0; index < nodes.size(); ++index) {
      if (!nodes[index].is_item()) continue;
      if (auto tray = item_tree::ItemRc(tree, index).downcast<i_tarno_core::items::SystemTrayIcon>()) {
        // The entries are filled by rebuild_menu, so it has to run before they are read.
        tray->rebuild_menu();
        for (const auto& entry : tray->menu_entries()) titles.emplace_back(entry.title.as_str());
      }
    }
    // The list gathers the entries of every tray item found, so an exact match also shows that the
    // menu wasn't listed twice.
    EXPECT_EQ(titles, (std::vector<std::string>{"Show", "Quit"}));
  });
}

// A tray icon that knows its own colour scheme shows the design in it, also to globals.
TEST(Popups, ATrayIconShowsTheDesignInItsOwnColourScheme) {
  // The design reads the scheme through Palette, a global, so the test covers the path from the
  // icon to code outside its own tree.
  constexpr const char* source = R"tarno(
import { Palette } from "std-widgets.tarno";
export component Main inherits SystemTrayIcon {
    out property <bool> dark: Palette.color-scheme == ColorScheme.dark;
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    const i_tarno_core::context::TarnoContext& context = *i_tarno_core::context::current_context();
    // The context starts as light, so the first change to dark below can only come from the icon.
    context.set_color_scheme(i_tarno_core::items::ColorScheme::light);
    ComponentInstance instance = built_definition(source).create(TestWindowAdapter::make());
    EXPECT_EQ(*instance.get_property("dark"), Value::boolean(false));
    // The icon learns its scheme from the tray it sits in.
    auto tray = item_tree::ItemRc(instance.item_tree(), 0).downcast<i_tarno_core::items::SystemTrayIcon>();
    // Item 0 is the root of the tree, which for this component is the tray icon itself.
    ASSERT_TRUE(tray);
    // The icon's own scheme wins over the context's light. The property is read again without a
    // rebuild, so the binding has to notice the change.
    tray->color_scheme.set(i_tarno_core::items::ColorScheme::dark);
    EXPECT_EQ(*instance.get_property("dark"), Value::boolean(true));
    // Unknown means that the icon has no scheme of its own: the context decides again, first with
    // light.
    tray->color_scheme.set(i_tarno_core::items::ColorScheme::unknown);
    EXPECT_EQ(*instance.get_property("dark"), Value::boolean(false));
    // With the icon still at unknown, a change in the context now reaches the design as well.
    context.set_color_scheme(i_tarno_core::items::ColorScheme::dark);
    EXPECT_EQ(*instance.get_property("dark"), Value::boolean(true));
  });
}

}  // namespace
}  // namespace tarno_interpreter
