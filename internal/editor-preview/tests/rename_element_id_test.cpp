#include "editor-preview/editing/rename_element_id.h"

#include <gtest/gtest.h>

#include "workspace.h"

namespace i_tarno_editor_preview::editing {

using i_tarno_compiler::syntax_tree::TextRange;
namespace {

using tarno_testing::Annotations;

// Every `^` of the source starts a search; each must find exactly the
// marked ranges (none marked: no result).
void check_id_renames(const char* code, bool errors_ok = false) {
  SCOPED_TRACE(code);
  testing::Workspace ws({{"main.tarno", code}}, {}, errors_ok);
  const Annotations& marks = ws.marks("main.tarno");
  for (std::size_t point : marks.points()) {
    SCOPED_TRACE(point);
    std::optional<std::vector<TextRange>> found = find_element_ids(ws.token_at("main.tarno", point));
    if (marks.ranges().empty()) {
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(found);
    std::vector<tarno_testing::Range> ranges;
    for (TextRange range : *found) ranges.push_back({range.start, range.end});
    EXPECT_EQ(ranges, marks.ranges());
  }
}

TEST(ElementIdSearchTest, FindsTheDeclarationAndEveryUseInTheComponent) {
  check_id_renames(R"tarno(
component A {
  [[^button]] := Rectangle { }
  x: [[^button]].width;
  states [
    on when true: { [[^button]].background: red; }
  ]
}
component B {
  button := Rectangle { }
  y: button.width;
}
)tarno");
  check_id_renames("component A { [[^my_id]] := Rectangle { } x: [[^my-id]].x; }");
}

TEST(ElementIdSearchTest, TransitionsNameIdsInTheirAnimations) {
  check_id_renames(R"tarno(
component A {
  [[^b]] := Rectangle { }
  states [
    on when true: {
      [[^b]].x: 2px;
      in { animate [[^b]].x, [[^b]].y { duration: 1ms; } }
    }
  ]
}
)tarno");
  // An animation in an element names that element's own properties only.
  check_id_renames("component A { b := Rectangle { } animate ^b.x { } }", true);
}

TEST(ElementIdSearchTest, RefusesWhatIsNoDeclaredElementId) {
  check_id_renames("component A { Rectangle { x: ^self.width; } }");
  check_id_renames("component A { Rectangle { x: ^root.width; } }");
  check_id_renames("component A { b := ^Rectangle { } }");
  check_id_renames("component A { b := Rectangle { } x: b.^width; }");
  // A blank between the id and its dot makes it no use.
  check_id_renames("component A { b := Rectangle { } x: ^b .width; }");
}

}  // namespace
}  // namespace i_tarno_editor_preview::editing
