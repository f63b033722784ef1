/*
 * Checks the tree that build_outline makes of a component and how the model answers writes to its
 * rows. Designs are written inline and loaded by outline_of, and render flattens the model to
 * text, so that one string comparison covers order, depth, ids and expander flags. The expansion
 * tests share a fixture that attaches a recorder to the model, write rows back with a changed
 * flag, and compare both the rows left and the notifications sent.
 */
#include "lsp/preview/design/outline.h"

#include <gtest/gtest.h>

#include <string>

#include "loaded_design.h"

namespace tarno_lsp::preview::outline {
namespace {

using tarno_testing::Annotations;

// One line per row: indent, type, ":= id" when there is one, "+" with children, "-" when
// collapsed.
std::string render(const TreeAdapterModel& model) {
  std::string out;
  for (std::size_t i = 0; i < model.row_count(); ++i) {
    // The index stays below row_count, which is what allows the result of row_data to be
    // dereferenced unchecked.
    OutlineTreeNode node = *model.row_data(i);
    out += std::string(static_cast<std::size_t>(node.indent_level) * 2, ' ') + "[" + node.element_type + "]";
    if (!node.element_id.empty()) out += " := " + node.element_id;
    if (node.has_children) out += " +";
    if (!node.is_expanded) out += " -";
    out += "\n";
  }
  return out;
}

// The cache is a local, so callers go on with the model alone after the design handle is gone. The
// default component name fits the designs here, which all call theirs A.
std::shared_ptr<TreeAdapterModel> outline_of(const std::string& text, const std::string& component = "A") {
  auto cache = testing::load_design(text);
  auto model = build_outline(testing::component_named(*cache, component));
  return model;
}

TEST(OutlineTest, RowsFollowTheSourceAndLeaveIgnoredElementsOut) {
  struct Case {
    const char* code;
    const char* rows;
  };
  // The space before "]" in "[A inherits Rectangle ]" is part of the expected text. No row here
  // expects a "-", so every row must start expanded.
  const Case cases[] = {
      {"component A {}", "[A]\n"},
      {"component A inherits Rectangle {}", "[A inherits Rectangle ]\n"},
      {"component A inherits Rectangle { t := Text {} Rectangle { Image {} } }",
       "[A inherits Rectangle ] +\n  [Text] := t\n  [Rectangle] +\n    [Image]\n"},
      // Bindings, declarations and states are no rows; repeaters and conditions are.
      {"component A { in property <int> n; width: 5px; for i in 3: r := Rectangle {} if true: Text {} "
       "states [ s when true: {} ] }",
       "[A] +\n  [Rectangle] := r\n  [Text]\n"},
      // An ignored element goes with its children; its parent keeps no expander for it.
      {"component A { Rectangle { Rectangle { /* @lsp:ignore-node */ Text {} } } }",
       "[A] +\n  [Rectangle]\n"},
      // ... but a repeated child counts even when ignored.
      {"component A { Rectangle { for i in 2: Rectangle { /* @lsp:ignore-node */ } } }",
       "[A] +\n  [Rectangle] +\n"},
      {"component A { Rectangle { Rectangle { /* @lsp:ignore-node */ } Text {} } }",
       "[A] +\n  [Rectangle] +\n    [Text]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(render(*outline_of(c.code)), c.rows);
  }
}

TEST(OutlineTest, RowsCarryTheUrlAndTheOffsetOfTheirElement) {
  Annotations marks("component A { ^Rectangle { $t^Text {} } }");
  auto model = outline_of(std::string(marks.code()));
  ASSERT_EQ(model->row_count(), 3u);
  // The root's offset is that of its opening brace, not of its name: "component A " takes 12
  // characters, 0 to 11.
  EXPECT_EQ(model->row_data(0)->offset, 12);
  EXPECT_EQ(model->row_data(1)->offset, static_cast<std::int32_t>(marks.point()));
  EXPECT_EQ(model->row_data(2)->offset, static_cast<std::int32_t>(marks.point("t")));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(model->row_data(i)->uri, "file:///w/main.tarno");
    EXPECT_TRUE(model->row_data(i)->is_marked);
  }
}

// The result is dereferenced at once, so a null component must still give a model, one without
// rows.
TEST(OutlineTest, NoComponentGivesAnEmptyModel) { EXPECT_EQ(build_outline(nullptr)->row_count(), 0u); }

// Records what the model reports.
struct Recorder final : i_tarno_core::model::ModelChangeListener {
  // Entries are appended in the order of the calls, so a comparison also fixes that order.
  // "removed 2+3; " means three rows from index 2 on.
  std::string log;
  void row_changed(std::size_t row) override { log += "changed " + std::to_string(row) + "; "; }
  void row_added(std::size_t index, std::size_t count) override {
    log += "added " + std::to_string(index) + "+" + std::to_string(count) + "; ";
  }
  void row_removed(std::size_t index, std::size_t count) override {
    log += "removed " + std::to_string(index) + "+" + std::to_string(count) + "; ";
  }
  void reset() override { log += "reset; "; }
};

class OutlineExpansionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Rows by index: 0 A, 1 the outer Rectangle, 2 the inner Rectangle, 3 Text, 4 Image, 5 Path.
    // The tests below address them by these numbers.
    model_ = outline_of(
        "component A { Rectangle { Rectangle { Text {} } Image {} } Path {} }");
    // Attached after the model is built, so the log starts empty and holds only what a test
    // causes.
    model_->model_tracker().attach_peer(recorder_.model_peer());
  }
  // Writes back a copy that differs in is_expanded alone. The row must exist, since it is
  // dereferenced.
  void set_expanded(std::size_t row, bool expanded) {
    OutlineTreeNode node = *model_->row_data(row);
    node.is_expanded = expanded;
    model_->set_row_data(row, node);
  }
  std::shared_ptr<TreeAdapterModel> model_;
  i_tarno_core::model::ModelChangeListenerContainer<Recorder> recorder_;
};

TEST_F(OutlineExpansionTest, CollapsingRemovesTheSubtreeUpToTheNextRowOfTheSameLevel) {
  ASSERT_EQ(render(*model_), "[A] +\n  [Rectangle] +\n    [Rectangle] +\n      [Text]\n    [Image]\n  [Path]\n");
  set_expanded(1, false);
  EXPECT_EQ(render(*model_), "[A] +\n  [Rectangle] + -\n  [Path]\n");
  // The changed row is reported before the removal. Rows 2 to 4 go; row 5, Path, is on level 1
  // like the collapsed row and ends the range.
  EXPECT_EQ(recorder_.listener().log, "changed 1; removed 2+3; ");
}

TEST_F(OutlineExpansionTest, ExpandingListsTheWholeSubtreeExpandedWhateverItWasBefore) {
  // Collapsing row 2 first hides Text, so collapsing row 1 then takes only two rows away.
  // Expanding row 1 must still add three, with the inner Rectangle expanded again.
  set_expanded(2, false);
  set_expanded(1, false);
  recorder_.listener().log.clear();
  set_expanded(1, true);
  EXPECT_EQ(render(*model_), "[A] +\n  [Rectangle] +\n    [Rectangle] +\n      [Text]\n    [Image]\n  [Path]\n");
  EXPECT_EQ(recorder_.listener().log, "changed 1; added 2+3; ");
}

// is_expanded is written back as it was read, so no row may be added or removed.
TEST_F(OutlineExpansionTest, ChangingOtherFieldsReportsOneChangedRowOnly) {
  OutlineTreeNode node = *model_->row_data(3);
  node.is_marked = false;
  node.element_id = "renamed";
  model_->set_row_data(3, node);
  EXPECT_EQ(model_->row_count(), 6u);
  EXPECT_EQ(*model_->row_data(3), node);
  EXPECT_EQ(recorder_.listener().log, "changed 3; ");
}

TEST_F(OutlineExpansionTest, WritesBeyondTheEndAndListEditsChangeNothing) {
  // With six rows, 6 is the first index past the end.
  model_->set_row_data(6, OutlineTreeNode{});
  EXPECT_FALSE(model_->push_row(OutlineTreeNode{}));
  EXPECT_FALSE(model_->insert_row(0, OutlineTreeNode{}));
  EXPECT_FALSE(model_->remove_row(0));
  EXPECT_EQ(model_->row_count(), 6u);
  EXPECT_EQ(recorder_.listener().log, "");
}

}  // namespace
}  // namespace tarno_lsp::preview::outline
