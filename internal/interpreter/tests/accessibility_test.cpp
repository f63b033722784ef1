// The accessibility and inspection answers of interpreted instances through their item-tree
// table: roles, texts and actions, where a component's use wins over the component, and
// the testable properties of the element tools.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/loader/experimental_features.h"
#include "core/items/accessibility.h"
#include "core/items/text/text_input.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "interpreter/api.h"
#include "interpreter/tests/built_document.h"
#include "interpreter/tests/value_printer.h"
#include "renderers/software/tests/software_window.h"

namespace tarno_interpreter {
namespace {

namespace item_tree = i_tarno_core::item_tree;
namespace items = i_tarno_core::items;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;

// The Knob and its use both set a label, "inner" by way of name and "outer", so a test can tell
// which level answers. The Knob's action handlers only call its callbacks, and the use's handlers
// write to the root, where total and last can be read back. The last Rectangle is conditional, and
// shown starts false; it is there to give the tree one dynamic node.
constexpr const char* kAccessibleSource = R"tarno(
component Knob inherits Rectangle {
    in property <string> name: "inner";
    callback incremented();
    callback value-set(string);
    accessible-role: slider;
    accessible-label: name;
    accessible-description: "turns";
    accessible-action-increment => { incremented(); }
    accessible-action-set-value(text) => { value-set(text); }
}
export component Main inherits Window {
    @testable in-out property <int> total;
    @testable in-out property <string> last;
    @testable in property <bool> shown;
    Knob {
        accessible-label: "outer";
        incremented => { root.total += 1; }
        value-set(text) => { root.last = text; }
    }
    Rectangle { accessible-role: button; accessible-label: "Press"; }
    if shown: Rectangle { }
}
)tarno";

// Built with the testable elements, which give the accessibility queries their answers.
DocumentBuild testable_build() {
  DocumentBuild build;
  // Assigned, not added with |=, so Testable is the only experimental feature these builds turn
  // on. The sources here mark their properties @testable and depend on it.
  build.config.experimental_features = i_tarno_compiler::feature_bit(i_tarno_compiler::ExperimentalFeature::Testable);
  return build;
}

// Called on the fresh thread once the test platform is installed; the tests keep that order.
ComponentInstance make_instance() {
  return built_definition(kAccessibleSource, testable_build()).create(TestWindowAdapter::make());
}

// The first node of the tree with the role.
std::optional<std::uint32_t> node_with_role(const item_tree::ItemTreeRc& tree, items::AccessibleRole role) {
  // Searches this tree's own node table only. A dynamic node answers with role none, so what a
  // condition makes is not found this way; the password test below walks the items instead.
  const std::uint32_t count = static_cast<std::uint32_t>(item_tree::item_tree_nodes(tree).size());
  for (std::uint32_t index = 0; index < count; ++index)
    if (tree.vtable()->accessible_role(tree.borrow(), index) == role) return index;
  // No node with the role gives nullopt, so callers assert the result before they dereference it.
  return std::nullopt;
}

// Keeps "the node does not have this text" (nullopt) apart from "the text is empty" (an empty
// string). The knob's value, for one, must be nullopt and not "".
std::optional<std::string> text_of(const item_tree::ItemTreeRc& tree, std::uint32_t index,
                                   items::AccessibleTextProperty property) {
  i_tarno_core::string::SharedString text;
  if (!tree.vtable()->accessible_string_property(tree.borrow(), index, property, text)) return std::nullopt;
  // Copied into a std::string because as_str() looks into text, which ends with this function.
  return std::string(text.as_str());
}

TEST(Accessibility, RolesTextsAndActionsComeFromTheOutermostLevel) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = make_instance();
    const item_tree::ItemTreeRc& tree = instance.item_tree();
    const std::optional<std::uint32_t> knob = node_with_role(tree, items::AccessibleRole::slider);
    const std::optional<std::uint32_t> button = node_with_role(tree, items::AccessibleRole::button);
    ASSERT_TRUE(knob);
    ASSERT_TRUE(button);
    using Text = items::AccessibleTextProperty;
    // The use's label wins over the component's; what only the component sets shows too.
    EXPECT_EQ(text_of(tree, *knob, Text::label), "outer");
    EXPECT_EQ(text_of(tree, *knob, Text::description), "turns");
    // Neither the Knob nor its use sets a value, so the query itself must answer false.
    EXPECT_EQ(text_of(tree, *knob, Text::value), std::nullopt);
    EXPECT_EQ(text_of(tree, *button, Text::label), "Press");
    // The mask holds 1 << kind for each supported action. 0x24 is binary 100100, two bits, for the
    // two handlers the Knob declares: increment and set-value. A change in the order of the action
    // kinds changes this number.
    EXPECT_EQ(tree.vtable()->supported_accessibility_actions(tree.borrow(), *knob), 0x24u);
    EXPECT_EQ(tree.vtable()->supported_accessibility_actions(tree.borrow(), *button), 0u);

    // The text and the two numbers go with other kinds of action: set_value reads the text,
    // set_selection_offsets the numbers. An increment leaves them empty and zero.
    item_tree::AccessibilityAction increment{item_tree::AccessibilityActionKind::increment, {}, 0, 0};
    tree.vtable()->accessibility_action(tree.borrow(), *knob, increment);
    tree.vtable()->accessibility_action(tree.borrow(), *knob, increment);
    // Two increments, each through the Knob's incremented callback to the root's handler: 0 + 1 +
    // 1 = 2. Even an int property is compared as a Value made from a double.
    EXPECT_EQ(instance.get_property("total"), Value(2.0));
    item_tree::AccessibilityAction set_value{item_tree::AccessibilityActionKind::set_value,
                                             i_tarno_core::string::SharedString("7"), 0, 0};
    // The text passes from the action to the handler's parameter, on to value-set and into
    // root.last. It stays a string all the way: "7", not the number 7.
    tree.vtable()->accessibility_action(tree.borrow(), *knob, set_value);
    EXPECT_EQ(instance.get_property("last"), Value::string("7"));
    // No handler: nothing happens.
    item_tree::AccessibilityAction expand{item_tree::AccessibilityActionKind::expand, {}, 0, 0};
    tree.vtable()->accessibility_action(tree.borrow(), *button, expand);
    EXPECT_EQ(instance.get_property("total"), Value(2.0));
  });
}

// The two edits add different amounts, 1 and 10, so the one counter tells which of them reported
// an edit. Only the LineEdit follows root.locked, and line-text brings its text out to where the
// test can read it.
constexpr const char* kEditSource = R"tarno(
import { LineEdit, TextEdit } from "std-widgets.tarno";
export component Main inherits Window {
    @testable in-out property <int> edits;
    @testable in-out property <bool> locked;
    line := LineEdit { text: "one two"; read-only: root.locked; edited => { root.edits += 1; } }
    TextEdit { text: "three\nfour"; edited => { root.edits += 10; } }
    @testable out property <string> line-text: line.text;
}
)tarno";

// The edit widgets take a new text and a selection from assistive technology, as typing
// and the pointer would give them; a read-only one keeps its text.
TEST(Accessibility, EditWidgetsTakeATextAndASelectionUnlessReadOnly) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = built_definition(kEditSource, testable_build()).create(TestWindowAdapter::make());
    const item_tree::ItemTreeRc& tree = instance.item_tree();
    std::vector<std::uint32_t> edits;
    const auto count = static_cast<std::uint32_t>(item_tree::item_tree_nodes(tree).size());
    // Collected in node order, which puts the LineEdit at edits[0] and the TextEdit at edits[1],
    // as the document declares them.
    for (std::uint32_t index = 0; index < count; ++index)
      if (tree.vtable()->accessible_role(tree.borrow(), index) == items::AccessibleRole::text_input) edits.push_back(index);
    // Exactly two: if an outer part and the input inside it both took the role, one widget would
    // be counted twice and the indices below would be wrong.
    ASSERT_EQ(edits.size(), 2u);
    using Kind = item_tree::AccessibilityActionKind;
    // The 1 is made in the mask's own type before the shift, so the result has the type the query
    // returns.
    const auto bit = [](Kind kind) { return item_tree::SupportedAccessibilityActions{1} << unsigned(kind); };
    for (const std::uint32_t edit : edits) {
      const auto supported = tree.vtable()->supported_accessibility_actions(tree.borrow(), edit);
      // Masked to the two bits of interest, so an edit may support further actions without failing
      // here.
      EXPECT_EQ(supported & (bit(Kind::set_value) | bit(Kind::set_selection_offsets)),
                bit(Kind::set_value) | bit(Kind::set_selection_offsets));
    }
    const std::uint32_t line = edits[0];
    const item_tree::AccessibilityAction set_text{Kind::set_value, i_tarno_core::string::SharedString("new"), 0, 0};
    tree.vtable()->accessibility_action(tree.borrow(), line, set_text);
    EXPECT_EQ(instance.get_property("line-text"), Value::string("new"));
    // Setting the text runs the edited handler once, as typing would: 0 + 1 = 1. The same action
    // on the TextEdit then adds 10, which gives 11.
    EXPECT_EQ(instance.get_property("edits"), Value(1.0));
    tree.vtable()->accessibility_action(tree.borrow(), edits[1], set_text);
    EXPECT_EQ(instance.get_property("edits"), Value(11.0));

    // The selection is checked on the text input item itself, looked up from the node that
    // assistive technology addresses.
    const auto input = i_tarno_core::accessibility::find_exposed_text_input(item_tree::ItemRc(tree, line));
    ASSERT_TRUE(input);
    // The line holds "new" by now, so offsets 1 to 3 select "ew": the anchor stays at 1 and the
    // cursor goes to 3, the end of the text. The text is ASCII, so byte offsets and character
    // offsets agree.
    const item_tree::AccessibilityAction select{Kind::set_selection_offsets, {}, 1, 3};
    tree.vtable()->accessibility_action(tree.borrow(), line, select);
    EXPECT_EQ((*input->second).anchor_position_byte_offset.get(), 1);
    EXPECT_EQ((*input->second).cursor_position_byte_offset.get(), 3);

    // Locked only now, because the earlier steps need the edit writable. The refused action must
    // leave both the text and the counter alone: still "new", still 11.
    ASSERT_TRUE(instance.set_property("locked", Value(true)));
    const item_tree::AccessibilityAction refused{Kind::set_value, i_tarno_core::string::SharedString("lost"), 0, 0};
    tree.vtable()->accessibility_action(tree.borrow(), line, refused);
    EXPECT_EQ(instance.get_property("line-text"), Value::string("new"));
    EXPECT_EQ(instance.get_property("edits"), Value(11.0));
  });
}

TEST(Accessibility, DynamicNodesAndNodesOutOfRangeHaveNoAnswers) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = make_instance();
    const item_tree::ItemTreeRc& tree = instance.item_tree();
    std::vector<std::uint32_t> nodes;
    const auto all = item_tree::item_tree_nodes(tree);
    for (std::uint32_t index = 0; index < all.size(); ++index)
      if (all[index].is_dynamic()) nodes.push_back(index);
    // The one dynamic node is the conditional Rectangle of the source. Another if or for added
    // there would change this count.
    ASSERT_EQ(nodes.size(), 1u);
    // An index equal to the table's size is the first one out of range, and gets the same checks
    // as the dynamic node.
    nodes.push_back(static_cast<std::uint32_t>(all.size()));
    for (const std::uint32_t index : nodes) {
      SCOPED_TRACE(index);
      EXPECT_EQ(tree.vtable()->accessible_role(tree.borrow(), index), items::AccessibleRole::none);
      EXPECT_EQ(text_of(tree, index, items::AccessibleTextProperty::label), std::nullopt);
      EXPECT_EQ(tree.vtable()->supported_accessibility_actions(tree.borrow(), index), 0u);
      // Filled beforehand to show that the query below answers true and still writes nothing for
      // these nodes.
      i_tarno_core::string::SharedString text("unchanged");
      EXPECT_TRUE(tree.vtable()->item_element_infos(tree.borrow(), index, text));
      EXPECT_EQ(text.as_str(), "unchanged");
    }
  });
}

TEST(Accessibility, TestablePropertiesOfTheRootAreListedAndRead) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = make_instance();
    const item_tree::ItemTreeRc& tree = instance.item_tree();
    // A fraction given to an int property on purpose: it reads back as "3" below, cut off and not
    // rounded to 4.
    ASSERT_TRUE(instance.set_property("total", Value(3.9)));
    ASSERT_TRUE(instance.set_property("last", Value::string("x")));
    i_tarno_core::string::SharedString listed;
    // Index 0 is the root's node. The list has one line for each property, written name:type, and
    // the searches below include the line end so that the type must match whole.
    ASSERT_TRUE(tree.vtable()->element_testable_properties(tree.borrow(), 0, listed));
    const std::string list(listed.as_str());
    EXPECT_NE(list.find("total:int\n"), std::string::npos) << list;
    EXPECT_NE(list.find("shown:bool\n"), std::string::npos) << list;
    // Starts from "unchanged" so that a query that answers true without writing a value shows up
    // as a wrong text, not as an empty one.
    auto value_of = [&](std::string_view name) -> std::optional<std::string> {
      i_tarno_core::string::SharedString text("unchanged");
      if (!tree.vtable()->element_testable_property_value(tree.borrow(), 0, name, text)) return std::nullopt;
      return std::string(text.as_str());
    };
    EXPECT_EQ(value_of("total"), "3");
    EXPECT_EQ(value_of("last"), "x");
    EXPECT_EQ(value_of("shown"), "false");
    EXPECT_EQ(value_of("nothing"), std::nullopt);
    // The byte 0xff occurs in no valid UTF-8 text, so this name cannot match a property; the
    // answer is the same as for an unknown name.
    EXPECT_EQ(value_of("\xff"), std::nullopt);
  });
}

// Each widget has an effect of its own to look at: the button counts its clicks in clicks, and the
// box's state is readable through ticked.
constexpr const char* kWidgetLabelsSource = R"tarno(
import { Button, CheckBox } from "std-widgets.tarno";
export component Main inherits Window {
    @testable in-out property <int> clicks;
    Button { text: "Press"; clicked => { root.clicks += 1; } }
    box := CheckBox { text: "Tick"; }
    @testable out property <bool> ticked: box.checked;
}
)tarno";

// The parameter is the name of a widget style; the list is at the end of the file.
class WidgetAccessibility : public ::testing::TestWithParam<const char*> {};

// Every style's button and check box say their text to assistive technology and answer
// its default action, the qt style's too, whose platform widgets the preview lacks: what
// the design sets on them is kept all the same.
TEST_P(WidgetAccessibility, ButtonAndCheckBoxSayTheirTextAndAnswerTheDefaultAction) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    DocumentBuild build = testable_build();
    // The style must be set before the build, since it decides which widgets the import brings in.
    // GetParam is a static member, so the lambda can call it without capturing this.
    build.config.style = GetParam();
    ComponentInstance instance = built_definition(kWidgetLabelsSource, build).create(TestWindowAdapter::make());
    const item_tree::ItemTreeRc& tree = instance.item_tree();
    const std::optional<std::uint32_t> button = node_with_role(tree, items::AccessibleRole::button);
    const std::optional<std::uint32_t> box = node_with_role(tree, items::AccessibleRole::checkbox);
    ASSERT_TRUE(button);
    ASSERT_TRUE(box);
    using Text = items::AccessibleTextProperty;
    EXPECT_EQ(text_of(tree, *button, Text::label), "Press");
    EXPECT_EQ(text_of(tree, *box, Text::label), "Tick");
    EXPECT_EQ(text_of(tree, *button, Text::enabled), "true");
    EXPECT_EQ(text_of(tree, *box, Text::checked), "false");

    // One action serves both widgets: the button runs its clicked handler, the box toggles. The
    // box has no handler that counts, so clicks stays at 1.
    item_tree::AccessibilityAction press{item_tree::AccessibilityActionKind::default_action, {}, 0, 0};
    tree.vtable()->accessibility_action(tree.borrow(), *button, press);
    tree.vtable()->accessibility_action(tree.borrow(), *box, press);
    EXPECT_EQ(instance.get_property("clicks"), Value(1.0));
    EXPECT_EQ(instance.get_property("ticked"), Value(true));
    // The text is asked for again after the action: it must follow the box's state and not keep
    // the "false" read before.
    EXPECT_EQ(text_of(tree, *box, Text::checked), "true");
  });
}

// Three cases: a name bound to a property that changes later, with a description; a fixed name
// without a description; and neither.
constexpr const char* kNamedEditsSource = R"tarno(
import { LineEdit, TextEdit } from "std-widgets.tarno";
export component Main inherits Window {
    @testable in property <string> name: "Width";
    LineEdit { text: "10px"; accessible-label: root.name; accessible-description: "with its unit"; }
    TextEdit { text: "notes"; accessible-label: "Notes"; }
    LineEdit { text: "plain"; }
}
)tarno";

// A screen reader hears an edit by the name its user gives it, and follows that name; an
// edit given none has no name of its own.
TEST_P(WidgetAccessibility, EditsAreHeardByTheNameTheirUserGivesThem) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    DocumentBuild build = testable_build();
    build.config.style = GetParam();
    ComponentInstance instance = built_definition(kNamedEditsSource, build).create(TestWindowAdapter::make());
    const item_tree::ItemTreeRc& tree = instance.item_tree();
    // Gives "label|description" for each text input in node order, with a missing text written as
    // nothing. The unnamed edit therefore shows as "|", and the named TextEdit as "Notes|".
    const auto heard = [&] {
      std::vector<std::string> edits;
      const auto count = static_cast<std::uint32_t>(item_tree::item_tree_nodes(tree).size());
      for (std::uint32_t index = 0; index < count; ++index)
        if (tree.vtable()->accessible_role(tree.borrow(), index) == items::AccessibleRole::text_input)
          edits.push_back(text_of(tree, index, items::AccessibleTextProperty::label).value_or("") + "|" +
                          text_of(tree, index, items::AccessibleTextProperty::description).value_or(""));
      return edits;
    };
    EXPECT_EQ(heard(), (std::vector<std::string>{"Width|with its unit", "Notes|", "|"}));
    // The edit's outer part, which only hands the name on, is no node of its own.
    const auto count = static_cast<std::uint32_t>(item_tree::item_tree_nodes(tree).size());
    for (std::uint32_t index = 0; index < count; ++index) {
      // Whatever counts as accessible must have a role; an outer part that counted without one
      // would be an extra, nameless stop for a screen reader.
      if (i_tarno_core::accessibility::is_accessible(item_tree::ItemRc(tree, index))) {
        EXPECT_NE(tree.vtable()->accessible_role(tree.borrow(), index), items::AccessibleRole::none) << index;
      }
    }
    // Changed after the instance was made, so the label must be a live binding. The other two
    // edits must not move.
    ASSERT_TRUE(instance.set_property("name", Value::string("Height")));
    EXPECT_EQ(heard(), (std::vector<std::string>{"Height|with its unit", "Notes|", "|"}));
  });
}

constexpr const char* kPasswordSource = R"tarno(
import { LineEdit } from "std-widgets.tarno";
export component Main inherits Window {
    @testable in property <InputType> kind: InputType.text;
    LineEdit { input-type: root.kind; }
}
)tarno";

// Only a password edit holds the button that shows what is typed: a screen reader finds
// no hidden button in other edits, and the button comes and goes with the input type.
TEST_P(WidgetAccessibility, OnlyAPasswordEditHoldsTheButtonThatShowsWhatIsTyped) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    DocumentBuild build = testable_build();
    build.config.style = GetParam();
    // A window that really draws, unlike the adapter of the other tests: the button is a
    // conditional part, and drawing a frame is what makes or removes it.
    auto adapter = i_tarno_renderer_software::SoftwareWindowAdapter::make({300, 60});
    ComponentInstance instance = built_definition(kPasswordSource, build).create(adapter);
    const item_tree::ItemRc root(instance.item_tree(), 0);
    // Filled by buttons() with the items behind its labels, and cleared at each call, so it
    // describes the latest call only.
    std::vector<item_tree::ItemRc> found;
    // The buttons of the whole tree as a frame leaves it, the conditional parts made.
    const auto buttons = [&] {
      // One frame of 300 by 60 pixels, the window's size, with 300 pixels to a row. The picture is
      // thrown away; only the drawing's effect on the tree matters. The size here and the one
      // given to the adapter must stay equal.
      std::vector<i_tarno_renderer_software::PremultipliedRgbaColor> pixels(300 * 60);
      (void)adapter->software().render<i_tarno_renderer_software::PremultipliedRgbaColor>(pixels, 300);
      std::vector<std::string> labels;
      found.clear();
      // A walk with its own stack, from item to child and sibling. Unlike a loop over one node
      // table, it reaches the items inside conditional parts, which belong to other trees.
      std::vector<item_tree::ItemRc> pending{root};
      while (!pending.empty()) {
        // Copied before pop_back, which would leave a reference to the last element dangling.
        item_tree::ItemRc item = pending.back();
        pending.pop_back();
        // An index means something only in its own tree, so each item is asked through the tree it
        // belongs to and not through the root's.
        const auto& tree = item.item_tree();
        if (i_tarno_core::accessibility::is_accessible(item) &&
            tree.vtable()->accessible_role(tree.borrow(), item.index()) == items::AccessibleRole::button) {
          labels.push_back(text_of(tree, item.index(), items::AccessibleTextProperty::label).value_or(""));
          found.push_back(item);
        }
        for (auto child = item.first_child(); child; child = child->next_sibling()) pending.push_back(*child);
      }
      return labels;
    };
    EXPECT_EQ(buttons(), std::vector<std::string>{});
    ASSERT_TRUE(instance.set_property("kind", Value::enumeration("InputType", "password")));
    EXPECT_EQ(buttons(), std::vector<std::string>{"Show password"});
    // The button still shows what is typed, and the edit no longer masks it.
    ASSERT_EQ(found.size(), 1u);
    const item_tree::AccessibilityAction press{item_tree::AccessibilityActionKind::default_action, {}, 0, 0};
    // Pressed through the button's own tree and index, as kept by the last buttons() call; the
    // same index in the root's tree would be another node.
    found[0].item_tree().vtable()->accessibility_action(found[0].item_tree().borrow(), found[0].index(), press);
    EXPECT_EQ(buttons(), std::vector<std::string>{"Hide password"});
    const auto input = i_tarno_core::accessibility::find_text_input_with_rc(root);
    ASSERT_TRUE(input);
    // The inner input is of type text although root.kind is still password: the press changes what
    // the input shows, not what the user of the widget set.
    EXPECT_EQ((*input->second).input_type.get(), items::InputType::text);
    // The button was left in its "Hide password" state; leaving the password type must remove it
    // all the same.
    ASSERT_TRUE(instance.set_property("kind", Value::enumeration("InputType", "number")));
    EXPECT_EQ(buttons(), std::vector<std::string>{});
  });
}

// Every widget a user names is heard by that name on the node that plays its role, in
// every style.
TEST_P(WidgetAccessibility, EveryWidgetIsHeardByTheNameItsUserGivesIt) {
  struct Named {
    const char* widget;
    const char* settings;
    items::AccessibleRole role;
  };
  // The settings are pasted into the widget's braces as they stand, so each needs its closing
  // semicolon. Two roles occur twice, text_input and progress_indicator, which does no harm since
  // each document holds a single widget.
  const Named widgets[] = {
      {"Button", "text: \"Press\";", items::AccessibleRole::button},
      {"CheckBox", "text: \"Tick\";", items::AccessibleRole::checkbox},
      {"ComboBox", "model: [\"a\"];", items::AccessibleRole::combobox},
      {"LineEdit", "", items::AccessibleRole::text_input},
      {"TextEdit", "", items::AccessibleRole::text_input},
      {"SpinBox", "", items::AccessibleRole::spinbox},
      {"Slider", "", items::AccessibleRole::slider},
      {"Switch", "text: \"On\";", items::AccessibleRole::switch_},
      {"ProgressIndicator", "progress: 0.5;", items::AccessibleRole::progress_indicator},
      {"Spinner", "", items::AccessibleRole::progress_indicator},
      {"StandardListView", "model: [{ text: \"row\" }];", items::AccessibleRole::list},
  };
  for (const Named& named : widgets) {
    // A failed ASSERT returns from this lambda only, so the loop goes on to the next widget, and
    // the trace says which one failed.
    on_fresh_thread([&] {
      SCOPED_TRACE(named.widget);
      ASSERT_NE(TestPlatform::install(), nullptr);
      DocumentBuild build = testable_build();
      build.config.style = GetParam();
      // For the first row this gives a Main that holds: Button { text: "Press"; accessible-label:
      // "Named"; }. The name differs from the widgets' own texts, so a label taken from the text
      // would fail.
      const std::string source = std::string("import { ") + named.widget + " } from \"std-widgets.tarno\";\n" +
                                 "export component Main inherits Window {\n    " + named.widget + " { " +
                                 named.settings + " accessible-label: \"Named\"; }\n}\n";
      // Built by hand and not through built_definition, so that the build's errors are compared,
      // and printed, for the widget named in the trace.
      BuildResult result = build_document(source, build);
      EXPECT_EQ(build_errors(result), "");
      ASSERT_EQ(result.components.size(), 1u);
      ComponentInstance instance = result.components.begin()->second.create(TestWindowAdapter::make());
      const item_tree::ItemTreeRc& tree = instance.item_tree();
      const std::optional<std::uint32_t> node = node_with_role(tree, named.role);
      ASSERT_TRUE(node);
      EXPECT_EQ(text_of(tree, *node, items::AccessibleTextProperty::label), "Named");
    });
  }
}

// The value starts one step below the maximum, so a single press reaches the limit.
constexpr const char* kSpinSource = R"tarno(
import { SpinBox } from "std-widgets.tarno";
export component Main inherits Window {
    spin := SpinBox { value: 9; maximum: 10; }
    @testable out property <int> value: spin.value;
}
)tarno";

// The spin box's step buttons are pressed from assistive technology as by a click, and say
// when they cannot step further.
TEST_P(WidgetAccessibility, TheSpinBoxsStepButtonsArePressedAsByAClick) {
  // Skipped in the test's own body, because the macro returns from the function it stands in. The
  // parameter is a char pointer, so it is made a string to compare the text and not the address.
  if (std::string(GetParam()) == "qt") GTEST_SKIP() << "the qt style's spin box is the platform's, with no buttons of its own";
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    DocumentBuild build = testable_build();
    build.config.style = GetParam();
    ComponentInstance instance = built_definition(kSpinSource, build).create(TestWindowAdapter::make());
    const item_tree::ItemTreeRc& tree = instance.item_tree();
    std::optional<std::uint32_t> increase, decrease;
    const auto count = static_cast<std::uint32_t>(item_tree::item_tree_nodes(tree).size());
    for (std::uint32_t index = 0; index < count; ++index) {
      if (tree.vtable()->accessible_role(tree.borrow(), index) != items::AccessibleRole::button) continue;
      const auto label = text_of(tree, index, items::AccessibleTextProperty::label);
      // A button without a label gives nullopt, which equals neither name, so it is passed over.
      if (label == "Increase") increase = index;
      if (label == "Decrease") decrease = index;
    }
    ASSERT_TRUE(increase);
    ASSERT_TRUE(decrease);
    const item_tree::AccessibilityAction press{item_tree::AccessibilityActionKind::default_action, {}, 0, 0};
    tree.vtable()->accessibility_action(tree.borrow(), *increase, press);
    EXPECT_EQ(instance.get_property("value"), Value(10.0));
    // 9 + 1 = 10 is the maximum, so the increase button must now say it is disabled. The second
    // press leaves 10, and one press of decrease gives 9 again.
    EXPECT_EQ(text_of(tree, *increase, items::AccessibleTextProperty::enabled), "false");
    tree.vtable()->accessibility_action(tree.borrow(), *increase, press);
    EXPECT_EQ(instance.get_property("value"), Value(10.0)) << "a disabled button does nothing";
    tree.vtable()->accessibility_action(tree.borrow(), *decrease, press);
    EXPECT_EQ(instance.get_property("value"), Value(9.0));
  });
}

// Runs each WidgetAccessibility test once for each style. The lambda puts the style's name in the
// test's name in place of a number; googletest wants such names unique and made of letters, digits
// and underscores, so a style added here must keep to that.
INSTANTIATE_TEST_SUITE_P(Styles, WidgetAccessibility, ::testing::Values("fluent", "material", "cupertino", "cosmic", "qt"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace tarno_interpreter
