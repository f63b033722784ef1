/*
 * Checks where a drag onto the outline may land and which text results, first by calling the drop
 * functions directly, then through the callbacks of a live preview's UI. Designs carry named
 * marks, which turn into offsets in the unmarked code and so identify the rows. The fixture
 * combines the loaded cache, the marks and the list of known components into the context that the
 * drop functions take. Verdicts are cached outside the fixture, so the test that counts them
 * clears them first.
 */
#include <gtest/gtest.h>

#include <string>

#include "editor-preview/editing.h"
#include "editor-preview/editing/text_edit.h"
#include "loaded_design.h"
#include "lsp/preview/design/element_gestures.h"
#include "lsp/preview/design/outline.h"

namespace tarno_lsp::preview::outline {
namespace {

using i_tarno_editor_preview::ComponentInformation;
using tarno_testing::Annotations;

// Matches the default document name of load_design, so the fixture's drops find the loaded text
// under this URL.
const std::string kOutlineUri = testing::url_of("main.tarno");

class OutlineDropTest : public ::testing::Test {
 protected:
  // Replaces marks and cache together, since offsets are valid only for the code they were taken
  // from. The known components are left alone; tests add their own.
  void load(const std::string& marked) {
    marks_ = Annotations(marked);
    cache_ = testing::load_design(marks_.code());
  }
  DropContext context() const {
    // Answers version 1 for any URL, the version under which load_design stores the text.
    return DropContext{*cache_, known_, [](const std::string&) { return std::optional<std::optional<std::int32_t>>(1); }};
  }
  std::int32_t at(std::string_view point) const { return static_cast<std::int32_t>(marks_.point(point)); }
  // The text after the drop, or "no edit".
  std::string after(const DragItem& item, std::string_view point, DropLocation location) const {
    // Runs the edit against the cached sources and returns the new text. Successive calls in a
    // test each start from the loaded design, not from the previous result. "does not apply"
    // separates a broken edit, or one touching several documents, from a refused drop.
    auto edit = drop_edit(context(), item, kOutlineUri, at(point), location);
    if (!edit) return "no edit";
    auto applied = i_tarno_editor_preview::editing::apply_workspace_edit(
        i_tarno_editor_preview::editing::document_source(*cache_), edit->first);
    if (!applied || applied->texts.size() != 1) return "does not apply";
    return applied->texts.front().contents;
  }
  DragItem element(std::string_view point) const { return DragItem{DragItem::Element{kOutlineUri, at(point)}}; }

  Annotations marks_{""};
  std::shared_ptr<i_tarno_editor_preview::DocumentCache> cache_;
  std::vector<ComponentInformation> known_;
};

TEST_F(OutlineDropTest, AComponentGoesIntoTheRowOrBesideIt) {
  load("component A {\n    $row^Rectangle {\n        $first^Text {}\n        $last^Image {}\n    }\n}\n");
  ComponentInformation text;
  text.name = "Path";
  text.is_builtin = true;
  known_.push_back(text);
  // The number is an index into the known components, here the entry just pushed.
  const DragItem path{DragItem::Component{0}};
  // Dropping onto a row appends after its last child; before and after insert a sibling at the
  // row's own indentation.
  EXPECT_EQ(after(path, "row", DropLocation::onto),
            "component A {\n    Rectangle {\n        Text {}\n        Image {}\n        Path { }\n    }\n}\n");
  EXPECT_EQ(after(path, "first", DropLocation::before),
            "component A {\n    Rectangle {\n        Path { }\n        Text {}\n        Image {}\n    }\n}\n");
  EXPECT_EQ(after(path, "first", DropLocation::after),
            "component A {\n    Rectangle {\n        Text {}\n        Path { }\n        Image {}\n    }\n}\n");
  // A library index past the end is no drop.
  EXPECT_EQ(after(DragItem{DragItem::Component{1}}, "row", DropLocation::onto), "no edit");
}

TEST_F(OutlineDropTest, AfterTheLastChildGoesToTheParentsEndWithTheChildsOwnIndex) {
  load("component A {\n    Rectangle {\n        Text {}\n        $last^Image {}\n    }\n}\n");
  auto info = drop_information(context(), kOutlineUri, at("last"), DropLocation::after);
  ASSERT_TRUE(info);
  // Image is child 1 and the index stays 1, although the new element would follow it. The insert
  // position is the closing brace of Rectangle: the four lines before it take 14 + 16 + 16 + 17 =
  // 63 characters, and four spaces of indentation give 67.
  EXPECT_EQ(info->child_index, 1u);
  EXPECT_EQ(info->insert_info.offset, marks_.code().rfind("    }") + 4);
}

TEST_F(OutlineDropTest, AnElementMovesWithinItsDocumentButNotIntoItself) {
  load("component A {\n    $row^Rectangle {\n        $first^Text {}\n        $inner^Rectangle {\n            $deep^Path {}\n"
       "        }\n    }\n}\n");
  // The moved element is removed from its old line and indented anew, from 8 to 12 spaces, to fit
  // its new parent.
  EXPECT_EQ(after(element("first"), "inner", DropLocation::onto),
            "component A {\n    Rectangle {\n        Rectangle {\n            Path {}\n            Text {}\n"
            "        }\n    }\n}\n");
  // The row may go neither onto itself nor beside a child or a deeper descendant, as it would then
  // have to contain itself.
  EXPECT_EQ(after(element("row"), "row", DropLocation::onto), "no edit");
  EXPECT_EQ(after(element("row"), "first", DropLocation::before), "no edit");
  EXPECT_EQ(after(element("row"), "first", DropLocation::after), "no edit");
  EXPECT_EQ(after(element("row"), "deep", DropLocation::before), "no edit");
  // The offset is the one that worked above; only the URL of the dragged element differs.
  EXPECT_EQ(after(DragItem{DragItem::Element{testing::url_of("other.tarno"), at("first")}}, "inner", DropLocation::onto),
            "no edit");
}

TEST_F(OutlineDropTest, BeforeAndAfterOnOneRowShareOneVerdict) {
  load("component A {\n    Rectangle {\n        $first^Text {}\n        Image {}\n    }\n}\n");
  // The cache outlives a single test, so entries from earlier ones would upset the counts below.
  clear_verdict_caches();
  // An element dropped beside itself moves nothing: no edit, so no drop.
  EXPECT_EQ(after(element("first"), "first", DropLocation::before), "no edit");
  EXPECT_FALSE(can_drop(context(), element("first"), kOutlineUri, at("first"), DropLocation::after));
  ComponentInformation text;
  text.name = "Path";
  known_.push_back(text);
  const DragItem path{DragItem::Component{0}};
  EXPECT_TRUE(can_drop(context(), path, kOutlineUri, at("first"), DropLocation::before));
  EXPECT_TRUE(can_drop(context(), path, kOutlineUri, at("first"), DropLocation::after));
  // Three queries have left two entries: one for the element beside the row, one for the component
  // beside it, shared by before and after. The direct drop_edit call above added none.
  EXPECT_EQ(outline_drop_verdict_cache().size(), 2u);
  // Answered by the entry that the query for after made, so the count stays at 2.
  EXPECT_FALSE(can_drop(context(), element("first"), kOutlineUri, at("first"), DropLocation::before));
  EXPECT_EQ(outline_drop_verdict_cache().size(), 2u);
  // A drop whose text does not compile is refused.
  ComponentInformation unknown;
  unknown.name = "NoSuchThing";
  known_.push_back(unknown);
  // Index 1 exists this time, so the refusal comes from the unknown type name and not from the
  // range check.
  EXPECT_FALSE(can_drop(context(), DragItem{DragItem::Component{1}}, kOutlineUri, at("first"), DropLocation::onto));
  // Every installed build forgets the verdicts.
  clear_verdict_caches();
  EXPECT_EQ(outline_drop_verdict_cache().size(), 0u);
}

}  // namespace
}  // namespace tarno_lsp::preview::outline

#include "live_preview.h"

namespace tarno_lsp::preview::outline {
namespace {

using i_tarno_core::testing::on_fresh_thread;
using tarno_interpreter::Value;

// The UI's outline row `row` with `is-expanded` set, written back as the UI does.
void set_expanded(const ui::Api& api, std::size_t row, bool expanded) {
  // Changes a copy of the row's record and hands it back through set_row_data, the call by which
  // the outline learns of the change. The row must exist and hold a struct, as both results are
  // dereferenced unchecked.
  ui::Model outline = api.outline();
  Value value = *outline.row_data(row);
  auto record = *value.get_if<tarno_interpreter::Struct>();
  record.set_field("is-expanded", Value::boolean(expanded));
  outline.set_row_data(row, Value(record));
}

TEST(OutlineApiTest, TheUiShowsTheRowsAndItsExpandersChangeThem) {
  on_fresh_thread([] {
    testing::LivePreview live("export component A { Rectangle { Text {} Image {} } Path {} }");
    show_outline(live.api(), previewed_component(*live.cache, kOutlineUri, std::nullopt));
    // The rows are A, Rectangle, Text, Image and Path. Collapsing row 1, the Rectangle, hides Text
    // and Image and leaves 3; expanding it brings back 5.
    ASSERT_EQ(live.api().outline().row_count(), 5u);
    auto root = *live.api().outline().row_data(0)->get_if<tarno_interpreter::Struct>();
    EXPECT_EQ(*root.get_field("element-type")->get_if<i_tarno_core::string::SharedString>(), "A");
    EXPECT_EQ(*root.get_field("level"), Value::number(0));
    set_expanded(live.api(), 1, false);
    EXPECT_EQ(live.api().outline().row_count(), 3u);
    set_expanded(live.api(), 1, true);
    EXPECT_EQ(live.api().outline().row_count(), 5u);
  });
}

TEST(OutlineApiTest, ADropSendsItsEditLabelledDropElement) {
  on_fresh_thread([] {
    Annotations marks("export component A {\n    $row^Rectangle {\n    }\n}\n");
    // The preview gets the code without marks, so the offset of "row" fits its source.
    testing::LivePreview live(std::string(marks.code()));
    ComponentInformation path;
    path.name = "Path";
    // The handlers look up index 0 in this shared state. The borrow ends with the statement,
    // before any handler runs.
    borrow_mut()->known_components.push_back(path);
    live.install_handlers();
    const auto row = static_cast<std::int32_t>(marks.point("row"));
    EXPECT_TRUE(live.api().invoke_outline_can_drop()(new_component_data(0), kOutlineUri, row, DropLocation::onto));
    // No item in the drag data: no drop.
    EXPECT_FALSE(live.api().invoke_outline_can_drop()(ui::DataTransfer{}, kOutlineUri, row, DropLocation::onto));
    live.api().invoke_outline_drop()(new_component_data(0), kOutlineUri, row, DropLocation::onto);
    // Exactly one edit: the two can-drop queries sent nothing, only the drop did.
    ASSERT_EQ(live.to_lsp->edits().size(), 1u);
    EXPECT_EQ(live.to_lsp->edits()[0].label, "Drop element");
    EXPECT_EQ(live.text_after_last_edit(), "export component A {\n    Rectangle {\n        Path { }\n    }\n}\n");
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::outline
