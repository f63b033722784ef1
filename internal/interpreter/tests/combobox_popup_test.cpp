// Every style's combo box tells assistive technology whether its list is open, however the
// list closed: by a choice, by Escape or by a click outside it; the open list is a list of
// entries, which can be chosen from there.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/items/accessibility.h"
#include "core/testing/test_fonts.h"
#include "core/testing/test_platform.h"
#include "core/window/popup.h"
#include "core/window/window.h"
#include "core/window/window_event.h"
#include "interpreter/api.h"
#include "interpreter/tests/built_document.h"
#include "interpreter/tests/value_printer.h"
#include "renderers/software/tests/software_window.h"

namespace tarno_interpreter {
namespace {

namespace item_tree = i_tarno_core::item_tree;
namespace items = i_tarno_core::items;
using i_tarno_core::LogicalPosition;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::window::WindowEvent;

// Three entries and no current-index: the tests find "a" selected when the list first opens. The
// box spans x 10 to 210 of a window 420 wide, which leaves free space at its right for a click
// outside the list.
constexpr const char* kComboSource = R"tarno(
import { ComboBox } from "std-widgets.tarno";
export component Main inherits Window {
    width: 420px;
    height: 640px;
    out property <string> value: box.current-value;
    box := ComboBox { x: 10px; y: 10px; width: 200px; model: ["a", "b", "c"]; }
}
)tarno";

// Walks the tree's flat node array from index 0 and returns the first node whose role is combobox.
// Trees hung below this one are not entered. Without such a node the result is nullopt, which the
// callers assert against before they use the index.
std::optional<std::uint32_t> combo_box_node(const item_tree::ItemTreeRc& tree) {
  const auto count = static_cast<std::uint32_t>(item_tree::item_tree_nodes(tree).size());
  for (std::uint32_t index = 0; index < count; ++index)
    if (tree.vtable()->accessible_role(tree.borrow(), index) == items::AccessibleRole::combobox) return index;
  return std::nullopt;
}

// A node without an expanded state gives "(none)", so a style that reports nothing fails the
// comparison with "false" instead of passing for a closed box.
std::string expanded(const item_tree::ItemTreeRc& tree, std::uint32_t node) {
  i_tarno_core::string::SharedString text;
  if (!tree.vtable()->accessible_string_property(tree.borrow(), node, items::AccessibleTextProperty::expanded, text))
    return "(none)";
  return std::string(text.as_str());
}

// The parameter is the style's name, which each test copies into the build configuration; two
// tests and five styles make ten runs.
class ComboBoxPopup : public ::testing::TestWithParam<const char*> {};

// Three rounds on one instance: each opens the list, closes it in another way, then checks both
// the window's popups and the state the box reports. A round needs the one before it to have
// closed the list, since open() expects exactly one popup.
TEST_P(ComboBoxPopup, TheBoxSaysItIsCollapsedHoweverItsListClosed) {
  i_tarno_core::testing::use_test_fonts();
  // The lambda captures nothing and can still call GetParam(), which is a static member of the
  // fixture.
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    DocumentBuild build;
    build.config.style = GetParam();
    auto adapter = i_tarno_renderer_software::SoftwareWindowAdapter::make({420, 640});
    ComponentInstance instance = built_definition(kComboSource, build).create(adapter);
    ASSERT_TRUE(adapter->window().inner().show());
    const item_tree::ItemTreeRc& tree = instance.item_tree();
    const std::optional<std::uint32_t> box = combo_box_node(tree);
    ASSERT_TRUE(box);
    // Held by reference: the same name is read after each opening and closing and has to show the
    // window's current popups.
    const auto& popups = adapter->window().inner().active_popups();
    const auto key = [&](const char* text) {
      adapter->window().dispatch_event({WindowEvent::KeyPressed{text}});
      adapter->window().dispatch_event({WindowEvent::KeyReleased{text}});
    };
    // A failed ASSERT in here returns from this lambda alone; the test body goes on with its next
    // step.
    const auto open = [&] {
      // Opened by the expand action on the box's node, with no key or pointer, so each round also
      // checks that assistive technology can open the list.
      tree.vtable()->accessibility_action(tree.borrow(), *box,
                                          item_tree::AccessibilityAction{item_tree::AccessibilityActionKind::expand, {}, 0, 0});
      ASSERT_EQ(popups.size(), 1u);
      EXPECT_EQ(expanded(tree, *box), "true");
    };
    // The starting state, before anything was opened: the property is there and says "false".
    EXPECT_EQ(expanded(tree, *box), "false");

    open();
    key("\x1b");
    EXPECT_TRUE(popups.empty());
    EXPECT_EQ(expanded(tree, *box), "false") << "closed by Escape";

    open();
    // Inside the 420x640 window but well to the right of the box, whose edge is at x 210, and near
    // the bottom.
    const LogicalPosition outside{400, 600};
    adapter->window().dispatch_event({WindowEvent::PointerPressed{outside}});
    adapter->window().dispatch_event({WindowEvent::PointerReleased{outside}});
    EXPECT_TRUE(popups.empty());
    EXPECT_EQ(expanded(tree, *box), "false") << "closed by a click outside";

    open();
    // The mark starts at the current entry, "a" at index 0. One Down moves it to index 1, and
    // Return takes that row, hence "b" below.
    key("\xef\x9c\x81");  // Down
    key("\n");
    EXPECT_TRUE(popups.empty());
    EXPECT_EQ(expanded(tree, *box), "false") << "closed by a choice";
    EXPECT_EQ(instance.get_property("value"), Value::string("b"));
    // A window left shown keeps its tree alive.
    EXPECT_TRUE(adapter->window().inner().hide());
  });
}

// Unlike expanded(), this asks the tree the item belongs to: the list's rows can live in other
// trees than the popup's root, and an index means something only within its own tree. A property
// the item does not have gives "-".
std::string text_of(const item_tree::ItemRc& item, items::AccessibleTextProperty property) {
  i_tarno_core::string::SharedString text;
  const auto& tree = item.item_tree();
  if (!tree.vtable()->accessible_string_property(tree.borrow(), item.index(), property, text)) return "-";
  return std::string(text.as_str());
}

// The accessible items of a tree and the trees below it, depth first.
std::vector<item_tree::ItemRc> accessible_items(const item_tree::ItemTreeRc& tree) {
  // `pending` is a stack, so the children go on it in reverse and the first child is taken off
  // first. With children A and B the stack holds B, A: A and everything below it are visited
  // before B.
  std::vector<item_tree::ItemRc> found;
  std::vector<item_tree::ItemRc> pending{item_tree::ItemRc(tree, 0)};
  while (!pending.empty()) {
    item_tree::ItemRc item = pending.back();
    pending.pop_back();
    // An item that is not accessible is left out of the result, but its children are still walked,
    // so entries inside plain containers are found.
    if (i_tarno_core::accessibility::is_accessible(item)) found.push_back(item);
    std::vector<item_tree::ItemRc> children;
    for (auto child = item.first_child(); child; child = child->next_sibling()) children.push_back(*child);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return found;
}

// The open list is heard as a list of its values, the current one selected; the row the
// keys mark has the focus, and an entry is chosen from assistive technology as by a click.
TEST_P(ComboBoxPopup, TheOpenListIsAListOfEntriesThatCanBeChosen) {
  i_tarno_core::testing::use_test_fonts();
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    DocumentBuild build;
    build.config.style = GetParam();
    auto adapter = i_tarno_renderer_software::SoftwareWindowAdapter::make({420, 640});
    ComponentInstance instance = built_definition(kComboSource, build).create(adapter);
    ASSERT_TRUE(adapter->window().inner().show());
    const item_tree::ItemTreeRc& tree = instance.item_tree();
    const std::optional<std::uint32_t> box = combo_box_node(tree);
    ASSERT_TRUE(box);
    // Opens the list as open() does in the test above; the assertion on one popup guards the uses
    // of popups[0] that follow.
    tree.vtable()->accessibility_action(tree.borrow(), *box,
                                        item_tree::AccessibilityAction{item_tree::AccessibilityActionKind::expand, {}, 0, 0});
    const auto& popups = adapter->window().inner().active_popups();
    ASSERT_EQ(popups.size(), 1u);
    // A frame makes the rows.
    std::vector<i_tarno_renderer_software::PremultipliedRgbaColor> pixels(420 * 640);
    (void)adapter->software().render<i_tarno_renderer_software::PremultipliedRgbaColor>(pixels, 420);
    // Walks the open popup anew on each call, so the same lambda serves before and after a key. It
    // needs an open popup, since it reads popups[0].
    const auto heard = [&] {
      std::vector<std::string> lines;
      for (const item_tree::ItemRc& item : accessible_items(popups[0]->component)) {
        using Text = items::AccessibleTextProperty;
        const auto& owner = item.item_tree();
        const auto role = owner.vtable()->accessible_role(owner.borrow(), item.index());
        // The role's enum value serves as index into the table of names, which gives "list" or
        // "list-item" at the start of the line.
        lines.push_back(std::string(items::EnumTraits<items::AccessibleRole>::variants[std::size_t(role)]) + " " +
                        text_of(item, Text::label) + " selected=" + text_of(item, Text::item_selected) + " " +
                        text_of(item, Text::item_index) + "/" + text_of(item, Text::item_count) +
                        " focus=" + text_of(item, Text::delegate_focus));
      }
      return lines;
    };
    // The indexes count from 0, so the three rows read 0/3 to 2/3. The list alone carries the
    // focus, as the number of the marked row; the rows alone carry selection, index and count.
    EXPECT_EQ(heard(), (std::vector<std::string>{"list - selected=- -/- focus=0", "list-item a selected=true 0/3 focus=-",
                                                 "list-item b selected=false 1/3 focus=-",
                                                 "list-item c selected=false 2/3 focus=-"}));
    adapter->window().dispatch_event({WindowEvent::KeyPressed{"\xef\x9c\x81"}});  // Down
    adapter->window().dispatch_event({WindowEvent::KeyReleased{"\xef\x9c\x81"}});
    ASSERT_EQ(popups.size(), 1u);
    // The mark went from row 0 to row 1 and the list stayed open. The list is the first line
    // because the walk reaches it before its rows.
    EXPECT_EQ(heard().front(), "list - selected=- -/- focus=1");

    // Four items: the list, then its three rows in order, so entries[3] is the row of "c".
    const std::vector<item_tree::ItemRc> entries = accessible_items(popups[0]->component);
    ASSERT_EQ(entries.size(), 4u);
    const item_tree::ItemRc& last = entries[3];
    // The keys marked "b", yet the action is sent to the row of "c": the value below shows that
    // the row acted on is chosen, not the marked one.
    last.item_tree().vtable()->accessibility_action(
        last.item_tree().borrow(), last.index(),
        item_tree::AccessibilityAction{item_tree::AccessibilityActionKind::default_action, {}, 0, 0});
    EXPECT_TRUE(popups.empty());
    EXPECT_EQ(instance.get_property("value"), Value::string("c"));
    EXPECT_EQ(expanded(tree, *box), "false");
    EXPECT_TRUE(adapter->window().inner().hide());
  });
}

// The generator puts the style's name in the test's name in place of a number. GoogleTest accepts
// letters, digits and underscores there and wants the names distinct, which holds for these five.
INSTANTIATE_TEST_SUITE_P(Styles, ComboBoxPopup, ::testing::Values("fluent", "material", "cupertino", "cosmic", "qt"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace tarno_interpreter
