// The selected element dragged on the canvas: the frame reports its new corner and the
// pointer; the pointer picks the place, the corner is what a free move writes.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "helpers/testing/text_lines.h"
#include "live_preview.h"
#include "lsp/preview/design/design_mode.h"
#include "lsp/preview/design/edited_text.h"
#include "lsp/preview/design/element_gestures.h"
#include "lsp/preview/design/element_selection.h"

namespace tarno_lsp::preview {
namespace {

using i_tarno_core::testing::on_fresh_thread;
using tarno_testing::Annotations;
using tarno_testing::with_lines_swapped;

const char* const kMoveDesign =
    "export component A inherits Window {\n"
    "    width: 200px; height: 200px;\n"
    "    $free^Rectangle { x: 20px; y: 30px; width: 100px; height: 60px; background: red; }\n"
    "    HorizontalLayout {\n"
    "        x: 0px; y: 100px; width: 200px; height: 40px;\n"
    "        $h1^Rectangle { background: green; }\n"
    "        Rectangle { background: blue; }\n"
    "        Rectangle { background: yellow; }\n"
    "    }\n"
    "    VerticalLayout {\n"
    "        x: 140px; y: 0px; width: 60px; height: 90px;\n"
    "        $v1^Rectangle { background: cyan; }\n"
    "        Rectangle { background: magenta; }\n"
    "        Rectangle { background: black; }\n"
    "    }\n"
    "}\n";

struct Moves {
  Annotations marks{kMoveDesign};
  testing::LivePreview live{marks.code()};
  tarno_interpreter::ComponentInstance instance = live.run(marks.code());

  Moves() {
    live.install_handlers();
    live.install_handlers();
    auto state = borrow_mut();
    state->known_components.emplace_back();
    state->known_components.back().name = "Rectangle";
    state->known_components.back().is_builtin = true;
  }
  void select(std::string_view name) {
    element_selection::select_element_at_source_code_position(
        testing::CompiledDesign::path(), static_cast<std::uint32_t>(marks.point(name)), std::nullopt,
        SelectionNotification::Never);
  }
  // The frame dropped with its corner at (x, y) and the pointer at (pointer_x, pointer_y).
  void drop(float x, float y, float pointer_x, float pointer_y) {
    live.api().invoke_selected_element_move()(ui::Length{x}, ui::Length{y}, ui::Length{pointer_x},
                                              ui::Length{pointer_y});
  }
  bool can_drop(float x, float y, float pointer_x, float pointer_y) {
    return live.api().invoke_selected_element_can_move_to()(ui::Length{x}, ui::Length{y}, ui::Length{pointer_x},
                                                            ui::Length{pointer_y});
  }
};

TEST(DesignMovesTest, AFreeMoveWritesTheCornerAndNothingElse) {
  on_fresh_thread([] {
    Moves m;
    m.select("free");
    // Held 30, 20 into the frame; the pointer is over the element's old place.
    EXPECT_TRUE(m.can_drop(40, 60, 70, 80));
    m.drop(40, 60, 70, 80);
    ASSERT_EQ(m.live.to_lsp->edits().size(), 1u);
    EXPECT_EQ(m.live.to_lsp->edits().back().label, "Move element");
    std::string expected = m.marks.code();
    expected.replace(expected.find("x: 20px; y: 30px;"), 17, "x: 40px; y: 60px;");
    EXPECT_EQ(m.live.text_after_last_edit(), expected);
    // The editor is shown the element once the moved text is built, not before.
    EXPECT_TRUE(m.live.to_lsp->shown().empty());
    EXPECT_TRUE(borrow()->notify_editor_about_selection_after_update);
    ASSERT_TRUE(borrow()->element_selection);
    EXPECT_EQ(borrow()->element_selection->offset, m.marks.point("free"));
  });
}

// The release sends the move the drag found where it last asked, without looking for it
// or compiling it again; released elsewhere, the element goes where it was released.
TEST(DesignMovesTest, TheReleaseSendsTheMoveTheDragFoundThere) {
  on_fresh_thread([] {
    Moves m;
    m.select("free");
    EXPECT_TRUE(m.can_drop(40, 60, 70, 80));
    // Without the place's verdict a search at the release would compile the move again.
    move_verdict_cache().clear();
    const std::size_t compiles = drop_location::edited_text_compile_count();
    m.drop(40, 60, 70, 80);
    EXPECT_EQ(drop_location::edited_text_compile_count(), compiles);
    ASSERT_EQ(m.live.to_lsp->edits().size(), 1u);
    std::string expected = m.marks.code();
    expected.replace(expected.find("x: 20px; y: 30px;"), 17, "x: 40px; y: 60px;");
    EXPECT_EQ(m.live.text_after_last_edit(), expected);
  });
  on_fresh_thread([] {
    Moves m;
    m.select("free");
    EXPECT_TRUE(m.can_drop(40, 60, 70, 80));
    m.drop(50, 70, 80, 90);
    ASSERT_EQ(m.live.to_lsp->edits().size(), 1u);
    std::string expected = m.marks.code();
    expected.replace(expected.find("x: 20px; y: 30px;"), 17, "x: 50px; y: 70px;");
    EXPECT_EQ(m.live.text_after_last_edit(), expected);
  });
}

struct ReorderCase {
  const char* name;
  const char* moved;
  // The pointer just before the end of the next sibling: a drop well inside a sibling
  // goes into it.
  float pointer_x, pointer_y;
  const char* first_line;
};

void PrintTo(const ReorderCase& reorder, std::ostream* out) { *out << reorder.name; }

class DesignReorders : public ::testing::TestWithParam<ReorderCase> {};

TEST_P(DesignReorders, DroppingAtTheEndOfTheNextSiblingSwapsThemAndNothingElse) {
  const ReorderCase& c = GetParam();
  on_fresh_thread([&] {
    Moves m;
    m.select(c.moved);
    EXPECT_TRUE(m.can_drop(c.pointer_x - 20, c.pointer_y - 10, c.pointer_x, c.pointer_y));
    // The mark shows where it goes.
    EXPECT_GE(m.live.api().drop_mark().x1, 0);
    m.drop(c.pointer_x - 20, c.pointer_y - 10, c.pointer_x, c.pointer_y);
    ASSERT_EQ(m.live.to_lsp->edits().size(), 1u);
    EXPECT_EQ(m.live.to_lsp->edits().back().label, "Move element");
    EXPECT_EQ(m.live.text_after_last_edit(), with_lines_swapped(m.marks.code(), c.first_line));
    EXPECT_TRUE(borrow()->notify_editor_about_selection_after_update);
  });
}

// The horizontal layout's children are 66.7px wide, the vertical one's 30px high.
INSTANTIATE_TEST_SUITE_P(Layouts, DesignReorders,
                         ::testing::Values(ReorderCase{"Horizontal", "h1", 130, 120, "background: green"},
                                           ReorderCase{"Vertical", "v1", 170, 57, "background: cyan"}),
                         [](const ::testing::TestParamInfo<ReorderCase>& info) { return std::string(info.param.name); });

TEST(DesignMovesTest, AMoveThatCannotBeMadeSendsNothingAndKeepsTheSelection) {
  on_fresh_thread([] {
    Moves m;
    m.select("free");
    const ui::ElementInformation shown = m.live.api().current_element();
    // Outside the design nothing receives it.
    EXPECT_FALSE(m.can_drop(400, 400, 430, 420));
    EXPECT_LT(m.live.api().drop_mark().x1, 0);
    m.drop(400, 400, 430, 420);
    EXPECT_TRUE(m.live.to_lsp->edits().empty());
    EXPECT_FALSE(borrow()->notify_editor_about_selection_after_update);
    ASSERT_TRUE(borrow()->element_selection);
    EXPECT_EQ(borrow()->element_selection->offset, m.marks.point("free"));
    EXPECT_EQ(m.live.api().current_element(), shown);
  });
}

}  // namespace
// A sibling whose box receives the element: the element's text goes into it, and the
// selection goes with the element, to where its text now starts.
const char* const kIntoSiblingDesign =
    "export component A inherits Window {\n"
    "    width: 300px;\n"
    "    height: 200px;\n"
    "\n"
    "    Rectangle {\n"
    "        x: 0px;\n"
    "        y: 0px;\n"
    "        width: 150px;\n"
    "        height: 150px;\n"
    "        background: red;\n"
    "    }\n"
    "    $moved^Rectangle {\n"
    "        x: 200px;\n"
    "        y: 20px;\n"
    "        width: 50px;\n"
    "        height: 40px;\n"
    "        background: blue;\n"
    "    }\n"
    "}\n";

TEST(DesignMovesTest, AnElementMovedIntoASiblingIsSelectedWhereItsTextNowStarts) {
  on_fresh_thread([] {
    Annotations marks{kIntoSiblingDesign};
    testing::LivePreview live{marks.code()};
    tarno_interpreter::ComponentInstance instance = live.run(marks.code());
    live.install_handlers();
    element_selection::select_element_at_source_code_position(testing::CompiledDesign::path(),
                                                              static_cast<std::uint32_t>(marks.point("moved")),
                                                              std::nullopt, SelectionNotification::Never);
    live.api().invoke_selected_element_move()(ui::Length{60}, ui::Length{60}, ui::Length{75}, ui::Length{75});
    ASSERT_EQ(live.to_lsp->edits().size(), 1u);
    const std::string after = live.text_after_last_edit();
    const std::size_t moved = after.find("Rectangle {\n            width: 50px;");
    ASSERT_NE(moved, std::string::npos) << after;
    ASSERT_TRUE(borrow()->selection_after_edit && borrow()->selection_after_edit->selection);
    EXPECT_EQ(borrow()->selection_after_edit->selection->offset, moved) << after;
  });
}

}  // namespace tarno_lsp::preview
