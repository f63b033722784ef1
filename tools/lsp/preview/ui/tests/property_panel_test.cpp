// The property panel alone in a window, fed through `Api`: its list makes only
// the rows in view and follows the scrolling, shows the groups' titles and rows
// in their order, folds a group from its title, and a value typed into a row,
// or into the next one after Tab, reaches the engine.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/items/accessibility.h"
#include "core/model/model.h"
#include "core/testing/test_platform.h"
#include "lsp/preview/ui/property_panel_lines.h"
#include "lsp/preview/ui/tests/ui_harness.h"

namespace tarno_lsp::preview::ui {
namespace {

using i_tarno_core::items::AccessibleRole;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::window::WindowEvent;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;
using testing::Harness;
using Rows = i_tarno_core::model::VecModel<Value>;

// Builds property rows as interpreter values, shows them in a window holding just the panel, and
// checks what the panel displays and sends back. Small helpers make one row each, `rows_group`
// puts rows into a model under a title, and `select` hands the groups over through `Api` and
// advances the harness. The tests then read the shown texts and accessible items, or press and
// type. Callbacks that record bindings go onto the `Api` before `select` is called. Each test body
// runs on a fresh thread with a `Harness` of its own.
constexpr const char* kPanelHarness = R"tarno(
import { Api } from "api.tarno";
import { PropertyView } from "property-view.tarno";
export { Api }
export component Harness inherits Window {
    PropertyView { x: 2px; y: 0px; width: 280px; height: root.height; show-properties: true; }
}
)tarno";

// A row shown in the code field, with `code` as its binding.
Value panel_code_row(const std::string& name, const std::string& code) {
  // The type name below stays "length" for any code, so a row may carry "3" or "a + b" just as
  // well as "10px".
  Struct value{{"kind", Value::enumeration("PropertyValueKind", "Code")}, {"code", Value::string(code)}};
  return Value(Struct{{"name", Value::string(name)}, {"type-name", Value::string("length")}, {"value", Value(value)}});
}

// An empty name is allowed: the panel then titles the group with the component's name.
Value rows_group(const std::string& name, std::vector<Value> rows) {
  return Value(Struct{{"group-name", Value::string(name)}, {"properties", Value(Rows::make(std::move(rows)))}});
}

// The panel of an element in main.tarno showing `groups`.
void select(const Harness& h, std::vector<Value> groups) {
  answer_property_panel_lines(h.api());
  h.api().set_current_element({"Main", "", 40, "file:///main.tarno", 1, "Rectangle"});
  h.api().set_properties(Rows::make(std::move(groups)));
  h.advance();
}

// Row i is named "property-i" and has the bare number i as its code, so a test can find a row by
// its name or its field by its value.
std::vector<Value> numbered_rows(int count) {
  std::vector<Value> rows;
  for (int i = 0; i < count; ++i) rows.push_back(panel_code_row(fmt::format("property-{}", i), std::to_string(i)));
  return rows;
}

// The property names shown, in tree order.
std::vector<std::string> names_shown(const Harness& h) {
  std::vector<std::string> names;
  // The prefix keeps out the title "Properties" and any other text of the panel, leaving one entry
  // per row made.
  for (const std::string& text : h.texts())
    if (text.starts_with("property-")) names.push_back(text);
  return names;
}

TEST(PropertyPanel, OnlyTheRowsInViewAreMadeAndScrollingBringsTheOthers) {
  on_fresh_thread([&] {
    Harness h(kPanelHarness, 284, 400);
    select(h, {rows_group("Properties", numbered_rows(50))});
    std::vector<std::string> names = names_shown(h);
    ASSERT_FALSE(names.empty());
    EXPECT_LT(names.size(), 12u) << "a 400px panel shows a few of the 50 rows";
    // Comparing by index shows that the rows made are the first ones, with no gap and no
    // duplicate.
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], fmt::format("property-{}", i));

    // Stops as soon as the last row is made; the limit of 400 steps ends the loop if it never
    // comes.
    for (int i = 0; i < 400 && !h.shows("property-49"); ++i) {
      h.pointer().scroll({140, 200}, 0, -60);
    }
    names = names_shown(h);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "property-49") << "scrolled to the end";
    EXPECT_LT(names.size(), 12u);
    // Rows that left the view must be gone, not just joined by the new ones.
    EXPECT_FALSE(h.shows("property-0"));
  });
}

TEST(PropertyPanel, TitlesAndRowsInTheirOrderAndAGroupFoldsFromItsTitle) {
  on_fresh_thread([&] {
    Harness h(kPanelHarness, 284, 600);
    select(h, {rows_group("Geometry", {panel_code_row("x", "1px"), panel_code_row("y", "2px")}),
               rows_group("", {panel_code_row("a", "3")})});
    std::vector<std::string> texts = h.texts();
    std::vector<std::string> order;
    // Other texts of the panel are skipped, so only the relative order of these six counts.
    for (const std::string& text : texts)
      if (text == "id" || text == "Geometry" || text == "x" || text == "y" || text == "Main" || text == "a")
        order.push_back(text);
    EXPECT_EQ(order, (std::vector<std::string>{"id", "Geometry", "x", "y", "Main", "a"}))
        << "a group without a name is titled with the component's name";

    auto title = h.find(AccessibleRole::text, "Geometry");
    ASSERT_TRUE(title);
    // A label that is not shown gives -1 instead of reading an empty optional, and the checks on
    // the positions then fail.
    auto y_of = [&](std::string_view label) {
      auto shown = h.find(AccessibleRole::text, label);
      return shown ? shown->rect.y : -1.f;
    };
    // "Main" titles the group below Geometry, so its position tells how much height Geometry takes
    // up.
    const float open = y_of("Main");
    const float x_row = y_of("x"), y_row = y_of("y");
    ASSERT_GT(y_row, x_row);
    h.click(Harness::centre(title->rect));
    h.advance(100);
    const float half = y_of("Main");
    h.advance(100);
    // The distance from x to y is the height of one row step. With a step of 30, for example,
    // "Main" should rise by 2 * 30 + 8 + 3 = 71.
    const float folded = y_of("Main");
    // The rows and their padding go; the title, the gap and the line stay.
    EXPECT_NEAR(folded, open - 2 * (y_row - x_row) - 8 - 3, 1.5);
    EXPECT_NEAR(half, (open + folded) / 2, 1.5) << "the rows shrink linearly over 200ms";
    // The rectangle found before folding still fits, because folding moves only what lies below
    // the title.
    h.click(Harness::centre(title->rect));
    h.advance(200);
    EXPECT_EQ(y_of("Main"), open);
  });
}

TEST(PropertyPanel, ATypedValueReachesTheEngineAndTabMovesToTheNextRowsField) {
  on_fresh_thread([&] {
    Harness h(kPanelHarness, 284, 600);
    std::vector<std::string> sent;
    // Only commits are recorded; the version, the second argument, is left out of the text.
    h.api().on_set_code_binding(
        [&](std::string uri, std::int32_t, std::int32_t offset, std::string name, std::string code) {
          sent.push_back(fmt::format("{} {} {} {}", uri, offset, name, code));
        });
    // Every tested text is accepted, so no typed value is held back as invalid.
    h.api().on_test_code_binding(
        [](std::string, std::int32_t, std::int32_t, std::string, std::string) { return true; });
    select(h, {rows_group("Geometry", {panel_code_row("width", "10px"), panel_code_row("height", "20px")})});

    std::optional<testing::Shown> width_field;
    // The search, id and height fields have the same role, so the field is picked by its current
    // value, which only the width row has.
    for (const testing::Shown& item : testing::shown_items(h.instance()))
      if (item.role == AccessibleRole::text_input &&
          testing::accessible_text(*item.item, i_tarno_core::items::AccessibleTextProperty::value) == "10px")
        width_field = item;
    ASSERT_TRUE(width_field) << "the code field of width";
    h.click(Harness::centre(width_field->rect));
    // The typed text replaces the old value, as the expected "12px" shows. Return commits it, so
    // the Tab that follows adds no further entry to `sent`.
    h.type("12px\n");
    h.type("\t");
    h.type("30px\n");
    EXPECT_EQ(sent,
              (std::vector<std::string>{"file:///main.tarno 40 width 12px", "file:///main.tarno 40 height 30px"}));
  });
}

TEST(PropertyPanel, TabWalksThroughRowsBeyondTheViewBothWays) {
  on_fresh_thread([&] {
    Harness h(kPanelHarness, 284, 400);
    std::vector<std::string> sent;
    h.api().on_set_code_binding([&](std::string, std::int32_t, std::int32_t, std::string name, std::string code) {
      sent.push_back(name + " " + code);
    });
    h.api().on_test_code_binding(
        [](std::string, std::int32_t, std::int32_t, std::string, std::string) { return true; });
    select(h, {rows_group("Properties", numbered_rows(50))});
    std::optional<testing::Shown> first;
    // "0" is the code of property-0, the row from which the Tab presses are counted.
    for (const testing::Shown& item : testing::shown_items(h.instance()))
      if (item.role == AccessibleRole::text_input &&
          testing::accessible_text(*item.item, i_tarno_core::items::AccessibleTextProperty::value) == "0")
        first = item;
    ASSERT_TRUE(first);
    h.click(Harness::centre(first->rect));
    // Each row is one Tab stop, so 20 presses lead from property-0 to property-20. Fewer than 12
    // rows fit this window, so the panel has to bring up rows that were not made at the start.
    for (int i = 0; i < 20; ++i) h.type("\t");
    h.type("x\n");
    // Back again, with the back tab key.
    for (int i = 0; i < 15; ++i) h.type("\x19");
    // 15 steps back from property-20 end at property-5, which had left the view and must be made
    // again.
    h.type("y\n");
    EXPECT_EQ(sent, (std::vector<std::string>{"property-20 x", "property-5 y"}));
  });
}

// A row of `kind`, its value made from `fields`.
Value kind_row(const std::string& name, const std::string& kind, Struct fields) {
  // `fields` is a copy, so the caller's struct stays as it was, and the kind set here wins over
  // one already in it.
  fields.set_field("kind", Value::enumeration("PropertyValueKind", kind));
  return Value(Struct{{"name", Value::string(name)}, {"type-name", Value::string("length")}, {"value", Value(fields)}});
}

// A screen reader hears a field by its name: each box, text field and colour swatch of a
// row is named after the row's property, as the row shows it beside the field; the
// element's id field is named as its title says.
TEST(PropertyPanel, EveryFieldOfARowIsNamedAfterItsProperty) {
  on_fresh_thread([&] {
    Harness h(kPanelHarness, 284, 600);
    auto items = [](std::vector<std::string> texts) {
      std::vector<Value> values;
      for (auto& text : texts) values.push_back(Value::string(text));
      return Value(i_tarno_core::model::VecModel<Value>::make(std::move(values)));
    };
    // One row for each kind of editor, so that every one of them is built and has to name its
    // fields.
    select(h, {rows_group("Rows", {panel_code_row("code-row", "10px"),
                                   kind_row("float-row", "Float", Struct{{"value-float", Value(2.0)}, {"visual-items", items({"px", "cm"})}}),
                                   kind_row("integer-row", "Integer", Struct{{"value-int", Value(3.0)}}),
                                   kind_row("string-row", "String", Struct{{"value-string", Value::string("s")}}),
                                   kind_row("enum-row", "Enum", Struct{{"visual-items", items({"a", "b"})}}),
                                   kind_row("bool-row", "Boolean", Struct{{"value-bool", Value(true)}}),
                                   kind_row("color-row", "Color",
                                            Struct{{"code", Value::string("#123456")},
                                                   {"value-brush", tarno_interpreter::ValueConversion<Color>::to_value(
                                                                       Color{0x12, 0x34, 0x56, 255})}})})});
    std::vector<std::string> fields;
    // The visibility and width checks leave out folded details: string-row contributes its button
    // and text field, but not the hidden check box.
    for (const testing::Shown& item : testing::shown_items(h.instance()))
      if ((item.role == AccessibleRole::combobox || item.role == AccessibleRole::checkbox ||
           item.role == AccessibleRole::text_input || item.role == AccessibleRole::button) &&
          item.rect.width > 0 && item.item->is_visible_or_clipped_by_flickable())
        fields.push_back(std::string(i_tarno_core::items::EnumTraits<AccessibleRole>::variants[std::size_t(item.role)]) +
                         " " + item.label);
    // An entry holds role and label, so a wrong role fails like a wrong name. A row's further
    // fields are named for their part, as "Unit" and "Opacity" are, and only the main ones carry
    // the property's name.
    EXPECT_EQ(fields, (std::vector<std::string>{"text-input Search", "text-input id", "text-input code-row",
                                                "text-input float-row", "combobox Unit", "text-input integer-row",
                                                "button Translation", "text-input string-row", "combobox enum-row",
                                                "checkbox bool-row", "button color-row", "text-input color-row",
                                                "text-input Opacity"}));
  });
}

// The details of a string row (its translation) are folded away: Tab from the row's field
// goes on to the next row's, not into the hidden check box and field; the button that
// unfolds them is named and says whether they are open.
TEST(PropertyPanel, TabPassesOverTheFoldedDetailsOfAStringRow) {
  on_fresh_thread([&] {
    Harness h(kPanelHarness, 284, 600);
    select(h, {rows_group("Rows", {kind_row("first", "String", Struct{{"value-string", Value::string("a")}}),
                                   kind_row("second", "String", Struct{{"value-string", Value::string("b")}})})});
    const std::optional<testing::Shown> first = testing::find_shown(h.instance(), AccessibleRole::text_input, "first");
    ASSERT_TRUE(first);
    h.click(Harness::centre(first->rect));
    // The focused item may lie inside the one that carries the name, so the nearest accessible
    // item is asked. The two fallback texts tell a lost focus from a missing name.
    const auto focused = [&]() -> std::string {
      const auto item = h.adapter()->window().inner().focus_item();
      if (!item) return "(none)";
      const auto node = i_tarno_core::accessibility::nearest_accessible_item(*item);
      return testing::accessible_text(node, i_tarno_core::items::AccessibleTextProperty::label).value_or("(unnamed)");
    };
    // The Tab check means something only if the focus really starts in the first row.
    ASSERT_EQ(focused(), "first");
    h.type("\t");
    EXPECT_EQ(focused(), "second");

    // Unfolded from assistive technology, the details take the keyboard after the field.
    std::optional<testing::Shown> details = testing::find_shown(h.instance(), AccessibleRole::button, "Translation");
    // Both rows have a button of this name. The checks below need the lookup and the press to
    // reach the same one, that of the first row.
    ASSERT_TRUE(details);
    using Text = i_tarno_core::items::AccessibleTextProperty;
    EXPECT_EQ(testing::accessible_text(*details->item, Text::expanded), "false");
    ASSERT_TRUE(testing::press_shown(h.instance(), "Translation"));
    h.advance();
    EXPECT_EQ(testing::accessible_text(*details->item, Text::expanded), "true");
    // The focus was left in the second row, so it has to return to the first field before Tab can
    // enter the details.
    h.click(Harness::centre(first->rect));
    h.type("\t");
    EXPECT_EQ(focused(), "Translatable");
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::ui
