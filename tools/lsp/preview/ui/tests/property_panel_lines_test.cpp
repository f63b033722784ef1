// The property panel's groups as one list of lines: their order and kinds, and
// how a change of a group's rows or of the groups reaches the list's views.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/model/model.h"
#include "lsp/preview/ui/property_panel_lines.h"

namespace tarno_lsp::preview::ui {
namespace {

using i_tarno_core::model::ModelChangeListener;
using i_tarno_core::model::ModelChangeListenerContainer;
using i_tarno_core::model::VecModel;
using tarno_interpreter::EnumerationValue;
using i_tarno_core::string::SharedString;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;

Value property(const std::string& name) {
  return Value(Struct{{"name", Value::string(name)}, {"type-name", Value::string("length")}});
}

// The tests keep the returned model and change it later. Copies of the handle stored in a group
// share the same rows, so the panel hears those changes.
Model rows(std::vector<std::string> names) {
  std::vector<Value> values;
  for (const auto& name : names) values.push_back(property(name));
  return VecModel<Value>::make(std::move(values));
}

Value lines_group(const std::string& name, const Model& properties) {
  return Value(Struct{{"group-name", Value::string(name)}, {"properties", Value(properties)}});
}

// The value must hold a struct, as the result of get_if is used unchecked. A field the line does
// not have comes back as null, which line_text relies on for the optional ones.
const Value* line_field(const Value& line, std::string_view name) { return line.get_if<Struct>()->get_field(name); }

// One line as "kind group [name] [folded] [empty] [last]".
std::string line_text(const Value& line) {
  std::string out = line_field(line, "kind")->get_if<EnumerationValue>()->variant;
  // The fallback of -99 tells a group that is no number from the real -1 of the element-id line.
  out += fmt::format(" {}", line_field(line, "group")->number_or(-99));
  if (const Value* p = line_field(line, "property"))
    out += " " + std::string(p->get_if<Struct>()->get_field("name")->get_if<SharedString>()->as_str());
  // A flag adds its word only when the field is present: a line without "open" does not read as
  // folded.
  if (const Value* open = line_field(line, "open"); open && !*open->get_if<bool>()) out += " folded";
  if (const Value* empty = line_field(line, "empty-group"); empty && *empty->get_if<bool>()) out += " empty";
  if (const Value* last = line_field(line, "last-group"); last && *last->get_if<bool>()) out += " last";
  return out;
}

std::vector<std::string> describe_all(const PropertyPanelLines& lines) {
  std::vector<std::string> out;
  for (std::size_t row = 0; row < lines.row_count(); ++row) out.push_back(line_text(*lines.row_data(row)));
  return out;
}

// What the list's views hear, one entry per notification.
struct Recorder final : ModelChangeListener {
  // Kept in the order of arrival, so the tests check the sequence of notifications as well as
  // their content.
  std::vector<std::string> heard;
  void row_changed(std::size_t row) override { heard.push_back(fmt::format("changed {}", row)); }
  void row_added(std::size_t index, std::size_t count) override {
    heard.push_back(fmt::format("added {} {}", index, count));
  }
  void row_removed(std::size_t index, std::size_t count) override {
    heard.push_back(fmt::format("removed {} {}", index, count));
  }
  void reset() override { heard.push_back("reset"); }
};

// Row 0 belongs to no group, and each group takes its row count plus two lines. Here that is 1 +
// (2 + 2) + (0 + 2) = 7, so the valid rows are 0 to 6 and row 7 gives nothing.
TEST(PropertyPanelLines, TheIdLineThenPerGroupItsTitleRowsAndEnd) {
  auto geometry = rows({"x", "width"});
  auto lines = PropertyPanelLines::make(
      VecModel<Value>::make({lines_group("Geometry", geometry), lines_group("Empty", rows({}))}));
  EXPECT_EQ(describe_all(*lines),
            (std::vector<std::string>{"element-id -1", "group-title 0", "property 0 x", "property 0 width",
                                      "group-end 0", "group-title 1 empty last", "group-end 1 empty last"}));
  EXPECT_FALSE(lines->row_data(7));
  // Without groups the element-id line remains, so the list is not empty.
  auto none = PropertyPanelLines::make(VecModel<Value>::make({}));
  EXPECT_EQ(describe_all(*none), std::vector<std::string>{"element-id -1"});
}

// The lines start as 0 id, 1 title, 2 x, 3 end, 4 title, 5 spacing, 6 end. Each step below builds
// on the rows the one before it left.
TEST(PropertyPanelLines, ChangesOfAGroupsRowsReachTheirLinesOnly) {
  auto geometry = rows({"x"});
  auto layout = rows({"spacing"});
  auto lines = PropertyPanelLines::make(
      VecModel<Value>::make({lines_group("Geometry", geometry), lines_group("Layout", layout)}));
  // Attached after the lines are made, so it hears just the changes that follow.
  ModelChangeListenerContainer<Recorder> recorder;
  lines->model_tracker().attach_peer(recorder.model_peer());
  std::vector<std::string>& heard = recorder.listener().heard;

  layout.set_row_data(0, property("padding"));
  EXPECT_EQ(heard, std::vector<std::string>{"changed 5"});
  EXPECT_EQ(line_text(*lines->row_data(5)), "property 1 padding last");

  heard.clear();
  ASSERT_TRUE(geometry.insert_row(0, property("y")));
  EXPECT_EQ(heard, std::vector<std::string>{"added 2 1"});
  EXPECT_EQ(line_text(*lines->row_data(6)), "property 1 padding last") << "the next group's lines moved down";

  heard.clear();
  ASSERT_TRUE(layout.remove_row(0));
  EXPECT_EQ(heard, (std::vector<std::string>{"removed 6 1", "changed 5", "changed 6"}))
      << "the title and end of a group left without rows are told";
  EXPECT_EQ(describe_all(*lines).back(), "group-end 1 empty last");

  heard.clear();
  // The group stops being empty, so its title and end change again. The end is back at 7 because
  // the added row comes first.
  ASSERT_TRUE(layout.push_row(property("spacing")));
  EXPECT_EQ(heard, (std::vector<std::string>{"added 6 1", "changed 5", "changed 7"}));
}

TEST(PropertyPanelLines, WritingATitleFoldsItsGroupAndAChangeOfTheGroupsResets) {
  auto groups =
      VecModel<Value>::make({lines_group("Geometry", rows({"x", "y"})), lines_group("Layout", rows({"spacing"}))});
  auto lines = PropertyPanelLines::make(groups);
  ModelChangeListenerContainer<Recorder> recorder;
  lines->model_tracker().attach_peer(recorder.model_peer());
  std::vector<std::string>& heard = recorder.listener().heard;

  Value title = *lines->row_data(1);
  title.get_if<Struct>()->set_field("open", Value::boolean(false));
  lines->set_row_data(1, title);
  EXPECT_EQ(heard, (std::vector<std::string>{"changed 1", "changed 2", "changed 3", "changed 4"}));
  EXPECT_EQ(describe_all(*lines),
            (std::vector<std::string>{"element-id -1", "group-title 0 folded", "property 0 x folded",
                                      "property 0 y folded", "group-end 0 folded", "group-title 1 last",
                                      "property 1 spacing last", "group-end 1 last"}));

  heard.clear();
  lines->set_row_data(1, title);
  lines->set_row_data(2, title);
  EXPECT_TRUE(heard.empty()) << "an unchanged title, and a line that is no title, change nothing";

  // Layout also loses its "last" mark to the new group.
  ASSERT_TRUE(groups.push_row(lines_group("Other", rows({"z"}))));
  EXPECT_EQ(heard, std::vector<std::string>{"reset"});
  EXPECT_EQ(line_text(*lines->row_data(1)), "group-title 0 folded") << "a group keeps its fold by its place";
  EXPECT_EQ(line_text(*lines->row_data(lines->row_count() - 1)), "group-end 2 last");

  heard.clear();
  // Listeners hear the same reset as for the pushed group, but here the fold of group 0 is
  // forgotten.
  groups.as<VecModel<Value>>()->set_vec({lines_group("Geometry", rows({"x"}))});
  EXPECT_EQ(heard, std::vector<std::string>{"reset"});
  EXPECT_EQ(line_text(*lines->row_data(1)), "group-title 0 last") << "groups set anew start open";
}

}  // namespace
}  // namespace tarno_lsp::preview::ui
