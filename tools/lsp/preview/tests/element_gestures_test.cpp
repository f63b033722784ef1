/*
 * Checks the functions that turn gestures in the design preview into source edits: moving,
 * resizing and deleting an element, and adding a component. Most tests walk a table of cases and
 * name the current one with SCOPED_TRACE. Geometry cases compare the returned property changes,
 * while deletion and insertion cases apply the returned edit to the source text and compare the
 * whole result. The last test fills the shared move and drop verdict caches and checks that one
 * call empties both.
 */
#include "lsp/preview/design/element_gestures.h"
#include "lsp/preview/state/element_syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor-preview/protocol_ranges.h"
#include "loaded_design.h"

namespace tarno_lsp::preview {
namespace {

using i_tarno_compiler::ColumnUnit;
using i_tarno_editor_preview::ComponentInformation;
using i_tarno_editor_preview::editing::PropertyChange;

// A change to x or y alone gives "Moving element"; once width or height changes too, the later
// property decides, so x with height gives "Resizing element".
TEST(ResizeChangesTest, OnlyChangedFiniteValuesAreWrittenAndTheLastOneNamesTheLabel) {
  const InstanceGeometry old_geometry{10, 20, 100, 50, 0};
  // Both values differ from the old geometry, so a plain inequality test would let them through as
  // changes; the case using them expects no edit at all.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    InstanceGeometry new_geometry;
    Point origin;
    const char* label;
    std::vector<PropertyChange> changes;
  };
  // The parent's origin is subtracted before rounding: x 10.5 with origin 4 is 6.5, written as
  // 7px. A value of -0.4 must come out as 0px, without a minus sign.
  const std::vector<Case> cases = {
      {{12, 20, 100, 50, 0}, {0, 0}, "Moving element", {{"x", "12px"}}},
      {{12, 20, 100, 70, 0}, {0, 0}, "Resizing element", {{"x", "12px"}, {"height", "70px"}}},
      {{10, 30, 100, 50, 0}, {0, 0}, "Moving element", {{"y", "30px"}}},
      // Halves round away from zero, in the parent's coordinates.
      {{10.5f, 20, 0.49f, 50, 0}, {4, 0}, "Resizing element", {{"x", "7px"}, {"width", "0px"}}},
      {{-7.6f, 20, 100, 50, 0}, {0, 0}, "Moving element", {{"x", "-8px"}}},
      {{120.5f, 20, 100, 50, 0}, {0, 0}, "Moving element", {{"x", "121px"}}},
      {{-0.4f, 20, 100, 50, 0}, {0, 0}, "Moving element", {{"x", "0px"}}},
      {{nan, inf, 100, 50, 0}, {0, 0}, "", {}},
      {old_geometry, {0, 0}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = resize_changes(old_geometry, c.origin, c.new_geometry);
    // An empty change list in the table means that no result may come back; the label is not
    // compared then, and the loop moves on before the result is dereferenced.
    if (c.changes.empty()) {
      EXPECT_FALSE(result);
      continue;
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->label, c.label);
    EXPECT_EQ(result->changes, c.changes);
  }
}

// The point (170, 70) lies outside the second parent, which ends at 150, but inside the third,
// which reaches 180 by 80. A point in no parent, such as (500, 500), gets the origin (0, 0).
TEST(ResizeChangesTest, TheOriginIsThatOfTheFirstParentInstanceHoldingTheNewTopLeft) {
  const std::vector<InstanceGeometry> parents{{0, 0, 50, 50, 0}, {100, 0, 50, 50, 0}, {100, 0, 80, 80, 0}};
  struct Case {
    Point top_left;
    float x, y;
  };
  const Case cases[] = {
      {{10, 10}, 0, 0},
      {{120, 10}, 100, 0},
      {{170, 70}, 100, 0},
      {{500, 500}, 0, 0},
  };
  for (const Case& c : cases) {
    Point origin = parent_origin(parents, c.top_left);
    EXPECT_EQ(origin.x, c.x);
    EXPECT_EQ(origin.y, c.y);
  }
  // A parent turned by 90 degrees about its centre (50, 50) stands 20 wide and 100 high.
  const std::vector<InstanceGeometry> turned{{0, 40, 100, 20, 90}};
  // The hit test uses the turned shape, x 40 to 60 and y 0 to 100, but the origin returned is the
  // unrotated one, so (45, 5) gives 40. The point (5, 45) lies only in the unrotated rectangle and
  // falls back to 0.
  EXPECT_EQ(parent_origin(turned, {45, 5}).y, 40);
  EXPECT_EQ(parent_origin(turned, {5, 45}).y, 0);
}

// The document text after the deletion of the element at the point.
std::string after_delete(const std::string& marked) {
  testing::CompiledDesign design(marked);
  // Columns are requested in UTF-8 units so that they count bytes and can be added directly to
  // byte offsets in the code.
  auto edit = delete_element_text_edit(design.element_at(), ColumnUnit::Utf8);
  const std::string& code = design.marks.code();
  const auto& file = design.element_at().node().source_file();
  auto offset = [&](const i_tarno_common::protocol::Position& p) {
    return file->line_offsets().empty() && p.line == 0 ? p.character
           : p.line == 0                             ? p.character
                                                     : file->line_offsets()[p.line - 1] + p.character;
  };
  return code.substr(0, offset(edit.range.start)) + edit.new_text + code.substr(offset(edit.range.end));
}

// The id and the `for` header go with the element, while a comment above it and the surrounding
// whitespace stay. Only the sole child of a layout leaves a placeholder; a remaining sibling, or a
// plain Rectangle as parent, makes it unnecessary.
TEST(DeleteElementTest, TheElementGoesWithItsDecorationAndALayoutKeepsAPlaceholder) {
  struct Case {
    const char* code;
    const char* after;
  };
  const Case cases[] = {
      {"export component A { VerticalLayout { ^Text {} } }",
       "export component A { VerticalLayout { Rectangle { /* @lsp:ignore-node */ } } }"},
      {"export component A { VerticalLayout { ^Text {} Text {} } }", "export component A { VerticalLayout {  Text {} } }"},
      {"export component A { Rectangle { ^Text {} } }", "export component A { Rectangle {  } }"},
      {"export component A {\n  Rectangle {\n    // the label\n    label := ^Text {}\n  }\n}",
       "export component A {\n  Rectangle {\n    // the label\n    \n  }\n}"},
      {"export component A { Rectangle { for i in 3: ^Text {} } }", "export component A { Rectangle {  } }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(after_delete(c.code), c.after);
  }
}

TEST(DeleteElementTest, LayoutKindsComeFromTheLoweredLayouts) {
  struct Case {
    const char* code;
    LayoutKind kind;
  };
  const Case cases[] = {
      {"export component A { ^HorizontalLayout {} }", LayoutKind::Horizontal},
      {"export component A { ^VerticalLayout {} }", LayoutKind::Vertical},
      {"export component A { ^GridLayout {} }", LayoutKind::Grid},
      {"export component A { ^Rectangle {} }", LayoutKind::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    testing::CompiledDesign design(c.code);
    EXPECT_EQ(layout_kind(design.element_at()), c.kind);
  }
}

// Sets nothing but the name, the one field these cases vary.
ComponentInformation known(std::string name) {
  ComponentInformation info;
  info.name = std::move(name);
  return info;
}

TEST(NewComponentTest, TheNameIsTheFirstFreeNumberedOne) {
  EXPECT_EQ(new_component_name({known("MyComponent"), known("MyComponent1"), known("Button")}), "MyComponent2");
  EXPECT_EQ(new_component_name({known("Text")}), "MyComponent");
  // Names compare exactly.
  EXPECT_EQ(new_component_name({known("mycomponent")}), "MyComponent");
  // These results fit a search that tries as many names as there are known components: one entry
  // allows only the plain name, which is taken here, and an empty list allows none.
  EXPECT_EQ(new_component_name({known("MyComponent")}), std::nullopt);
  EXPECT_EQ(new_component_name({}), std::nullopt);
}

// Whatever whitespace stood before the first component, the result has one blank line on each side
// of the declaration, or none before it at the start of the text. Indentation and leading line
// breaks are therefore replaced, not kept.
TEST(NewComponentTest, TheDeclarationGoesBeforeTheFirstComponentOrAtTheEnd) {
  struct Case {
    const char* code;
    const char* after;
  };
  const Case cases[] = {
      // A blank line before the component: the declaration and a blank line go before it.
      {"struct T { b: int }\n\nexport component A {}", "struct T { b: int }\n\ncomponent New { }\n\nexport component A {}"},
      // One line break: the declaration starts with one more.
      {"struct T { b: int }\nexport component A {}", "struct T { b: int }\n\ncomponent New { }\n\nexport component A {}"},
      {"struct T { b: int }\n  component A {}", "struct T { b: int }\n\ncomponent New { }\n\ncomponent A {}"},
      {"struct T { b: int } component A {}", "struct T { b: int }\n\ncomponent New { }\n\ncomponent A {}"},
      {"export component A {}", "component New { }\n\nexport component A {}"},
      {"\n\ncomponent A {}", "component New { }\n\ncomponent A {}"},
      {"struct S { a: int }\n\nexport component A {}\ncomponent B {}",
       "struct S { a: int }\n\ncomponent New { }\n\nexport component A {}\ncomponent B {}"},
      {"struct S { a: int }\n", "struct S { a: int }\n\ncomponent New { }\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto cache = testing::load_design(c.code);
    const auto* document = cache->get_document(testing::url_of("main.tarno"));
    ASSERT_NE(document, nullptr);
    NewComponentInsertion insertion = new_component_insertion(*document->node, "New");
    std::string after = c.code;
    after.replace(insertion.start, insertion.replace_length, insertion.text);
    EXPECT_EQ(after, c.after);
    // The name's offset counts in the text after the insertion. In the first case the 19
    // characters of the struct, two line breaks and "component " put it at 31.
    EXPECT_EQ(after.substr(insertion.name_offset(), 3), "New");
  }
}

TEST(VerdictCacheTest, EveryInstalledBuildEmptiesBothCaches) {
  const ElementLocation here{i_tarno_compiler::SourcePath::file("/w/main.tarno"), 10};
  // Each cache gets an entry first, so that the zero sizes below come from the clearing. The keys
  // hold source offsets, which mean something only for the text they were taken from.
  move_verdict_cache().put(MoveVerdictKey{here, here, 0}, true);
  outline_drop_verdict_cache().put(OutlineDropKey{DragItem{DragItem::Component{1}}, "file:///w/main.tarno", 10, true},
                                   false);
  clear_verdict_caches();
  EXPECT_EQ(move_verdict_cache().size(), 0u);
  EXPECT_EQ(outline_drop_verdict_cache().size(), 0u);
  EXPECT_EQ(move_verdict_cache().capacity(), 10u);
}

}  // namespace
}  // namespace tarno_lsp::preview
