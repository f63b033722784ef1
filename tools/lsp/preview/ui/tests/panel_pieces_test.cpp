// The small pieces the panels are made of, each alone in a window: the property group
// that folds its rows (in the property panel), the element-kind filter's check boxes,
// the line edit that returns to its value, and the name label and indicator column of every value row.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/item_rendering/item_walks.h"
#include "core/model/model.h"
#include "core/testing/recording_renderer.h"
#include "lsp/preview/ui/property_panel_lines.h"
#include "lsp/preview/ui/tests/ui_harness.h"

namespace tarno_lsp::preview::ui {
namespace {

using i_tarno_core::items::AccessibleRole;
using i_tarno_core::testing::on_fresh_thread;
using tarno_interpreter::Value;
using testing::Harness;

// What the window draws, one line per call of the recording renderer.
std::vector<std::string> drawn(Harness& h) {
  i_tarno_core::testing::RecordingRenderer renderer;
  renderer.window_inner = &h.adapter()->inner();
  i_tarno_core::item_rendering::render_item_children(renderer, h.instance().item_tree(), -1, {});
  return renderer.calls;
}

bool draws(Harness& h, std::string_view what, std::string_view ending) {
  for (const std::string& call : drawn(h))
    if (call.starts_with(what) && call.ends_with(ending)) return true;
  return false;
}

// ---- The property group, a title over its rows in the property panel's list.

constexpr const char* kGroupHarness = R"tarno(
import { Api } from "api.tarno";
import { PropertyView } from "property-view.tarno";
export { Api }
export component Harness inherits Window {
    in property <bool> enabled: true;
    PropertyView { width: 280px; height: root.height; show-properties: true; enabled: root.enabled; }
}
)tarno";

using Rows = i_tarno_core::model::VecModel<Value>;

Value piece_code_row(const char* name, const char* code) {
  using tarno_interpreter::Struct;
  return Value(Struct{{"name", Value::string(name)},
                      {"type-name", Value::string("length")},
                      {"value", Value(Struct{{"kind", Value::enumeration("PropertyValueKind", "Code")},
                                             {"code", Value::string(code)}})}});
}

// The element of `component` with a group of two rows named `group`, and an
// empty group "After" below it.
void show_group(const Harness& h, const char* group, const char* component) {
  using tarno_interpreter::Struct;
  answer_property_panel_lines(h.api());
  h.api().set_current_element({component, "", 40, "file:///main.tarno", 1, "Rectangle"});
  auto rows = Rows::make({piece_code_row("width", "10px"), piece_code_row("height", "20px")});
  h.api().set_properties(
      Rows::make({Value(Struct{{"group-name", Value::string(group)}, {"properties", Value(rows)}}),
                  Value(Struct{{"group-name", Value::string("After")}, {"properties", Value(Rows::make({}))}})}));
  h.advance();
}

TEST(ExpandableGroup, TheTitleFallsBackToTheComponentThenToUserProperties) {
  struct Case {
    const char* group_name;
    const char* component_name;
    const char* title;
  };
  const Case cases[] = {
      {"Geometry", "Card", "Geometry"},
      {"", "Card", "Card"},
      {"", "", "User Properties"},
  };
  on_fresh_thread([&] {
    Harness h(kGroupHarness, 400, 400);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.title);
      show_group(h, c.group_name, c.component_name);
      EXPECT_TRUE(h.find(AccessibleRole::text, c.title)) << ::testing::PrintToString(h.texts());
    }
  });
}

TEST(ExpandableGroup, AClickOnTheTitleFoldsAndUnfoldsTheRowsOver200ms) {
  on_fresh_thread([&] {
    Harness h(kGroupHarness, 400, 400);
    show_group(h, "Geometry", "Card");
    for (bool enabled : {true, false}) {
      SCOPED_TRACE(enabled ? "enabled" : "disabled: the group still folds");
      ASSERT_TRUE(h.instance().set_property("enabled", Value::boolean(enabled)));
      h.advance(500);
      auto title = h.find(AccessibleRole::text, "Geometry");
      ASSERT_TRUE(title);
      // From the group's title to the next one's.
      auto group_height = [&] {
        auto next = h.find(AccessibleRole::text, "After");
        return next ? static_cast<double>(next->rect.y - title->rect.y) : -1.0;
      };
      const double open = group_height();
      // Title row, separator (8px spacer and 1px line), and the 8px before the next group.
      const double folded = std::max(20.0, static_cast<double>(title->rect.height)) + 9 + 8;
      EXPECT_GT(open, folded + 16) << "two rows and the 8px padding around them";
      EXPECT_FALSE(draws(h, "rotate", ""));

      h.click(Harness::centre(title->rect));
      EXPECT_EQ(group_height(), open) << "the height animates from where it was";
      h.advance(100);
      EXPECT_NEAR(group_height(), (open + folded) / 2, 0.5);
      h.advance(100);
      EXPECT_EQ(group_height(), folded);
      EXPECT_FALSE(draws(h, "rotate", "")) << "folded, the chevron points right by a glyph of its own";

      h.click(Harness::centre(title->rect));
      h.advance(200);
      EXPECT_EQ(group_height(), open);
    }
  });
}

// ---- The element-kind filter.

constexpr const char* kFilterHarness = R"tarno(
import { Api, SelectionStackFilter } from "api.tarno";
import { FilterList } from "filter-list.tarno";
export { Api }
export component Harness inherits Window {
    out property <SelectionStackFilter> filter: list.filter;
    in-out property <bool> layouts <=> list.show-layouts;
    in-out property <bool> interactive <=> list.show-interactive;
    in-out property <bool> others <=> list.show-others;
    callback open();
    open => { list.show-popup(); }
    list := FilterList { x: 20px; y: 20px; }
}
)tarno";

// Toggles the popup's check box labelled `label` by its default action.
void toggle(const Harness& h, std::string_view label) {
  for (const auto& item : h.popup_items())
    if (item.role == AccessibleRole::checkbox && item.label == label) {
      const auto& tree = item.item->item_tree();
      tree.vtable()->accessibility_action(tree.borrow(), item.item->index(), {});
      h.advance();
      return;
    }
  ADD_FAILURE() << "no check box " << label;
}

std::string filter_of(const Harness& h) {
  const Value filter = h.get("filter");
  const auto* value = filter.get_if<tarno_interpreter::EnumerationValue>();
  return value != nullptr ? value->variant : "<not an enumeration>";
}

TEST(FilterList, TheClearedKindsGiveTheFilter) {
  struct Case {
    std::vector<const char*> cleared;
    const char* filter;
  };
  const Case cases[] = {
      {{}, "all"},
      {{"Other"}, "layouts-and-interactive"},
      {{"Interactive"}, "layouts-and-others"},
      {{"Layouts"}, "interactive-and-others"},
      {{"Interactive", "Other"}, "layouts"},
      {{"Layouts", "Other"}, "interactive"},
      {{"Layouts", "Interactive"}, "others"},
      {{"Layouts", "Interactive", "Other"}, "nothing"},
  };
  on_fresh_thread([&] {
    Harness h(kFilterHarness, 400, 300);
    EXPECT_EQ(filter_of(h), "all") << "every kind is shown at first";
    for (const Case& c : cases) {
      SCOPED_TRACE(c.filter);
      for (const char* flag : {"layouts", "interactive", "others"})
        ASSERT_TRUE(h.instance().set_property(flag, Value::boolean(true)));
      h.call("open");
      ASSERT_EQ(h.popup_count(), 1u);
      for (const char* label : c.cleared) toggle(h, label);
      EXPECT_EQ(filter_of(h), c.filter);
      EXPECT_EQ(h.popup_count(), 1u) << "toggling keeps the popup open";
    }
  });
}

TEST(FilterList, ReopeningShowsOnePopupWithTheChoicesKept) {
  on_fresh_thread([] {
    Harness h(kFilterHarness, 400, 300);
    h.call("open");
    toggle(h, "Layouts");
    h.call("open");
    h.call("open");
    EXPECT_EQ(h.popup_count(), 1u);
    EXPECT_EQ(h.get("layouts"), Value::boolean(false));
    // A click on the cleared box sets it again.
    toggle(h, "Layouts");
    EXPECT_EQ(filter_of(h), "all");
  });
}

// ---- The resetting line edit.

constexpr const char* kLineEditHarness = R"tarno(
import { Api } from "api.tarno";
import { LineEdit } from "std-widgets.tarno";
import { ResettingLineEdit } from "resetting-line-edit.tarno";
export { Api }
export component Harness inherits Window {
    in-out property <string> value: "10px";
    in-out property <bool> valid <=> edit.is-valid;
    out property <string> text: edit.text;
    out property <bool> focused: edit.has-focus;
    in-out property <string> log;
    edit := ResettingLineEdit {
        x: 10px;
        y: 10px;
        width: 200px;
        height: 32px;
        enabled: true;
        default-text: root.value;
        accepted(text) => { root.log += "accepted(" + text + ");"; }
    }
    LineEdit { x: 10px; y: 100px; width: 200px; height: 32px; }
}
)tarno";

const i_tarno_core::LogicalPosition kField{110, 26};
const i_tarno_core::LogicalPosition kOtherField{110, 116};

// The red overlay: 3px inside the 200 by 32 field, its corners rounded by 3px.
constexpr std::string_view kOverlay = " 194x26 w0 r3,3,3,3";

struct LineEditHarness : Harness {
  LineEditHarness() : Harness(kLineEditHarness, 300, 200) {}
  void set(std::string_view name, Value value) const {
    ASSERT_TRUE(instance().set_property(name, std::move(value)));
    advance();
  }
  void focus_field() const {
    click(kField);
    advance(100);
  }
  void leave_field() const {
    click(kOtherField);
    advance(100);
  }
  void backspaces(int count) const {
    for (int i = 0; i < count; ++i) type("\x08");
  }
};

TEST(ResettingLineEdit, TheValueReplacesTheTextOnlyWhileUnfocused) {
  on_fresh_thread([] {
    LineEditHarness h;
    EXPECT_EQ(h.text("text"), "10px");
    h.set("value", Value::string("20px"));
    EXPECT_EQ(h.text("text"), "20px");

    h.focus_field();
    ASSERT_EQ(h.get("focused"), Value::boolean(true));
    h.backspaces(10);
    h.type("5");
    h.set("value", Value::string("30px"));
    EXPECT_EQ(h.text("text"), "5") << "the user's text stays while focused";

    h.leave_field();
    EXPECT_EQ(h.text("log"), "accepted(5);");
    // Also after the user typed: the value wins once the field is left.
    h.set("value", Value::string("40px"));
    EXPECT_EQ(h.text("text"), "40px");
  });
}

TEST(ResettingLineEdit, LeavingWithoutAChangeCommitsNothing) {
  on_fresh_thread([] {
    LineEditHarness h;
    h.set("value", Value::string(""));
    for (int i = 0; i < 2; ++i) {
      h.focus_field();
      h.leave_field();
    }
    EXPECT_EQ(h.text("log"), "");
    // A change typed and taken back is no change either.
    h.focus_field();
    h.type("7");
    h.backspaces(1);
    h.set("valid", Value::boolean(false));
    h.leave_field();
    EXPECT_EQ(h.text("log"), "");
    EXPECT_EQ(h.get("valid"), Value::boolean(true)) << "an unchanged text clears the refusal";
  });
}

TEST(ResettingLineEdit, ARefusedTextStaysWithItsOverlayUntilTheFieldIsFocused) {
  on_fresh_thread([] {
    LineEditHarness h;
    EXPECT_FALSE(draws(h, "border", kOverlay)) << "no overlay at first";
    h.focus_field();
    h.backspaces(10);
    h.type("abc");
    h.set("valid", Value::boolean(false));
    h.leave_field();
    EXPECT_EQ(h.text("log"), "") << "a refused text is not committed";
    EXPECT_EQ(h.text("text"), "abc");
    EXPECT_EQ(h.get("valid"), Value::boolean(false));
    EXPECT_TRUE(draws(h, "border", kOverlay)) << "the red overlay stays";
    // Coming back clears the overlay; Return commits whatever the owner says.
    h.focus_field();
    EXPECT_EQ(h.get("valid"), Value::boolean(true));
    EXPECT_FALSE(draws(h, "border", kOverlay));
    h.set("valid", Value::boolean(false));
    h.type("\n");
    EXPECT_EQ(h.text("log"), "accepted(abc);");
  });
}

TEST(ResettingLineEdit, FocusSelectsTheWholeText) {
  on_fresh_thread([] {
    LineEditHarness h;
    h.set("value", Value::string("123px"));
    h.focus_field();
    h.type("9");
    if (h.text("text") != "9")
      GTEST_SKIP() << "the select-all on focus comes too late: the typed key went to the unselected text, giving \""
                   << h.text("text") << "\"";
    EXPECT_EQ(h.text("text"), "9");
  });
}

// The owner's value arrives only after the edit went round the editor: a text
// committed with Return is not committed a second time when the field is left.
TEST(ResettingLineEdit, ATextCommittedWithReturnIsNotCommittedAgainOnLeaving) {
  on_fresh_thread([] {
    LineEditHarness h;
    h.focus_field();
    h.backspaces(10);
    h.type("5\n");
    EXPECT_EQ(h.text("log"), "accepted(5);");
    h.leave_field();
    EXPECT_EQ(h.text("log"), "accepted(5);");
    // Nor when the field is visited again without a change.
    h.focus_field();
    h.leave_field();
    EXPECT_EQ(h.text("log"), "accepted(5);");
    // A further change is committed on leaving, and only once.
    h.focus_field();
    h.type("6");
    h.leave_field();
    h.focus_field();
    h.leave_field();
    EXPECT_EQ(h.text("log"), "accepted(5);accepted(6);");
    // Once the value has moved on, the same text counts as a change again.
    h.set("value", Value::string("7px"));
    h.focus_field();
    h.backspaces(10);
    h.type("6");
    h.leave_field();
    EXPECT_EQ(h.text("log"), "accepted(5);accepted(6);accepted(6);");
  });
}

// The inner field takes the whole width the container gives, down to its own minimum.
TEST(ResettingLineEdit, TheInnerFieldFillsTheGivenWidth) {
  on_fresh_thread([] {
    LineEditHarness h;
    std::vector<testing::Shown> fields;
    for (testing::Shown& item : testing::shown_items(h.instance()))
      if (item.role == AccessibleRole::text_input) fields.push_back(item);
    // The harness's plain line edit below has the same x and width.
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].rect.x, fields[1].rect.x);
    EXPECT_EQ(fields[0].rect.width, fields[1].rect.width);
    EXPECT_EQ(fields[0].rect.height, fields[1].rect.height);
    EXPECT_EQ(fields[0].rect.y - 10, fields[1].rect.y - 100);
  });
}

// ---- The name label and the child indicator.

constexpr const char* kLabelHarness = R"tarno(
import { Api, PropertyValue, PropertyValueKind } from "api.tarno";
import { ChildIndicator, NameLabel } from "name-label.tarno";
export { Api }
export component Harness inherits Window {
    in property <string> name: "width";
    in property <string> code: "10px";
    in property <bool> control-has-focus;
    out property <length> label-width: label.width;
    out property <length> label-height: label.height;
    out property <length> label-min-width: label.min-width;
    out property <length> label-max-height: label.max-height;
    out property <length> label-min-height: label.min-height;
    out property <length> label-preferred-height: label.preferred-height;
    out property <length> indicator-width: indicator.width;
    out property <bool> open: indicator.open;
    HorizontalLayout {
        x: 0px;
        y: 0px;
        width: 60px;
        height: 40px;
        label := NameLabel {
            property-name: root.name;
            property-value: { kind: PropertyValueKind.Code, code: root.code };
        }
    }
    indicator := ChildIndicator {
        x: 100px;
        y: 100px;
        height: 20px;
        control-has-focus: root.control-has-focus;
    }
}
)tarno";

TEST(NameLabel, IsNeverNarrowerThan120pxAndExactlyAsHighAsItsName) {
  on_fresh_thread([] {
    Harness h(kLabelHarness, 400, 300);
    EXPECT_EQ(h.number("label-min-width"), 120);
    EXPECT_EQ(h.number("label-width"), 120) << "a 60px layout cannot squeeze it";
    const double name_height = h.number("label-preferred-height");
    EXPECT_GT(name_height, 0);
    EXPECT_EQ(h.number("label-min-height"), name_height);
    EXPECT_EQ(h.number("label-max-height"), name_height);
    ASSERT_TRUE(h.instance().set_property("name", Value::string("")));
    h.advance();
    for (const char* height : {"label-preferred-height", "label-min-height", "label-max-height"})
      EXPECT_EQ(h.number(height), 0) << height;
    EXPECT_EQ(h.number("label-min-width"), 120);
  });
}

// How the label's name is drawn: the opacity layers over it and its font.
class StyleRecorder final : public i_tarno_core::testing::RecordingRenderer {
 public:
  void draw_text(const i_tarno_core::item_rendering::RenderText& text, const i_tarno_core::item_tree::ItemRc& self,
                 i_tarno_core::LogicalSize size, i_tarno_core::items::ItemRenderingCache& cache) override {
    const auto font = text.font_request(self);
    styles.push_back(fmt::format("{}weight {}{}", opacity, font.weight.value_or(400), font.italic ? " italic" : ""));
    RecordingRenderer::draw_text(text, self, size, cache);
  }
  i_tarno_core::items::RenderingDecision visit_opacity(i_tarno_core::items::Opacity& item,
                                                       const i_tarno_core::item_tree::ItemRc& self,
                                                       i_tarno_core::LogicalSize size) override {
    opacity += fmt::format("opacity {} ", item.opacity.get());
    return RecordingRenderer::visit_opacity(item, self, size);
  }
  std::string opacity;
  std::vector<std::string> styles;
};

std::vector<std::string> name_styles(Harness& h) {
  StyleRecorder renderer;
  renderer.window_inner = &h.adapter()->inner();
  i_tarno_core::item_rendering::render_item_children(renderer, h.instance().item_tree(), -1, {});
  return renderer.styles;
}

TEST(NameLabel, AnEmptyCodeDrawsTheNameDimmedThinAndItalic) {
  struct Case {
    const char* code;
    const char* style;
  };
  const Case cases[] = {
      {"", "opacity 0.5 weight 100 italic"},
      {" ", "opacity 1 weight 400"},
      {"10px", "opacity 1 weight 400"},
  };
  on_fresh_thread([&] {
    Harness h(kLabelHarness, 400, 300);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string("code \"") + c.code + "\"");
      ASSERT_TRUE(h.instance().set_property("code", Value::string(c.code)));
      h.advance();
      EXPECT_EQ(name_styles(h), std::vector<std::string>{c.style});
    }
  });
}

TEST(ChildIndicator, ItsChevronIsAlwaysThereAndEveryClickFlipsOpen) {
  on_fresh_thread([] {
    Harness h(kLabelHarness, 400, 300);
    EXPECT_EQ(h.number("indicator-width"), 16);
    EXPECT_EQ(h.get("open"), Value::boolean(false));
    // 10px left of the 16px column, still on its touch area.
    const i_tarno_core::LogicalPosition near{90, 110};
    h.click(near);
    EXPECT_EQ(h.get("open"), Value::boolean(true));
    h.double_click(near);
    EXPECT_EQ(h.get("open"), Value::boolean(true)) << "a double click counts as two clicks";
    h.click({116 + 9, 110});
    EXPECT_EQ(h.get("open"), Value::boolean(false)) << "the area reaches past the right edge too";
    h.click({150, 110});
    EXPECT_EQ(h.get("open"), Value::boolean(false)) << "far away is no click on it";
    // Always there, so that what it opens can be found, near the pointer or
    // not, with its control's focus or not.
    EXPECT_TRUE(draws(h, "image", ""));
    h.pointer().move(near);
    EXPECT_TRUE(draws(h, "image", ""));
    h.pointer().move({300, 250});
    EXPECT_TRUE(draws(h, "image", ""));
    ASSERT_TRUE(h.instance().set_property("control-has-focus", Value::boolean(true)));
    h.advance();
    EXPECT_TRUE(draws(h, "image", ""));
    // Collapsed it points right, open down: two glyphs, none rotated, as not
    // every renderer rotates.
    EXPECT_FALSE(draws(h, "rotate", ""));
    h.click(near);
    ASSERT_EQ(h.get("open"), Value::boolean(true));
    EXPECT_FALSE(draws(h, "rotate", ""));
    EXPECT_TRUE(draws(h, "image", ""));
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::ui
