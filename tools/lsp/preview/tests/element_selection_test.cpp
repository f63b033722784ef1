#include "lsp/preview/design/element_selection.h"

#include <gtest/gtest.h>

#include <string>

#include "live_preview.h"
#include "lsp/preview/design/picking.h"

namespace tarno_lsp::preview::element_selection {
namespace {

using i_tarno_core::testing::on_fresh_thread;
using tarno_testing::Annotations;

const char* const kSelectionDesign = R"tarno(component Button inherits Rectangle {
    width: 40px; height: 20px;
    $inner^Text { width: 40px; height: 20px; text: "b"; }
}
export component A inherits Window {
    width: 200px; height: 200px;
    r := $r^Rectangle {
        x: 10px; y: 10px; width: 100px; height: 100px;
        t := $t^Rectangle { x: 10px; y: 10px; width: 30px; height: 30px; }
        b := $b^Button { x: 50px; y: 50px; }
    }
    for i in 2: $rows^Rectangle { x: 120px + i * 40px; y: 10px; width: 30px; height: 30px; }
    Rectangle { x: 150px; y: 150px; width: 20px; height: 20px; /* @lsp:ignore-node */ }
    $turned^Rectangle { x: 120px; y: 100px; width: 60px; height: 10px; transform-rotation: 90deg; }
}
)tarno";

// The preview running kSelectionDesign, with its marks.
struct RunningSelection {
  Annotations marks{kSelectionDesign};
  testing::LivePreview live{marks.code()};
  tarno_interpreter::ComponentInstance instance = live.run(marks.code());

  // "name#instance" of the selection, by the marks; "none" without one.
  std::string selected() const {
    std::optional<ElementSelection> selection = borrow()->element_selection;
    if (!selection) return "none";
    for (std::string_view name : {"inner", "r", "t", "b", "rows", "turned"})
      if (selection->offset == marks.point(name)) return std::string(name) + "#" + std::to_string(selection->instance_index);
    return "offset " + std::to_string(selection->offset);
  }
  void select(std::string_view name) {
    select_element_at_source_code_position(testing::CompiledDesign::path(),
                                           static_cast<std::uint32_t>(marks.point(name)), std::nullopt,
                                           SelectionNotification::Never);
  }
};

TEST(PickingTest, AClickSelectsTheFrontMostElementOfThePreviewedComponent) {
  on_fresh_thread([] {
    RunningSelection running;
    struct Case {
      Point point;
      bool enter_component;
      const char* selected;
    };
    const Case cases[] = {
        {{25, 25}, false, "t#0"},
        {{15, 15}, false, "r#0"},
        // A component used here is picked as its use, its body only with the modifier.
        {{65, 65}, false, "b#0"},
        {{65, 65}, true, "inner#0"},
        {{135, 20}, false, "rows#0"},
        {{175, 20}, false, "rows#1"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.selected);
      unselect_element();
      select_element_at(c.point, c.enter_component);
      EXPECT_EQ(running.selected(), c.selected);
    }
    // Only the root, or only an ignored element, under the point: the selection stays.
    running.select("t");
    select_element_at({5, 190}, false);
    EXPECT_EQ(running.selected(), "t#0");
    select_element_at({155, 155}, true);
    EXPECT_EQ(running.selected(), "t#0");
  });
}

TEST(PickingTest, ARotatedElementIsHitOnlyWhereItsRotatedRectangleLies) {
  on_fresh_thread([] {
    RunningSelection running;
    // 60 x 10 about (150, 105), turned upright: 10 wide and 60 high.
    select_element_at({150, 130}, false);
    EXPECT_EQ(running.selected(), "turned#0");
    unselect_element();
    select_element_at({125, 105}, false);
    EXPECT_EQ(running.selected(), "none");
  });
}

TEST(PickingTest, SelectBehindStepsThroughTheStackWithoutWrapping) {
  on_fresh_thread([] {
    RunningSelection running;
    select_element_at({25, 25}, false);
    ASSERT_EQ(running.selected(), "t#0");
    select_element_behind({25, 25}, false, false);
    EXPECT_EQ(running.selected(), "r#0");
    // r is the back-most selectable element there.
    select_element_behind({25, 25}, false, false);
    EXPECT_EQ(running.selected(), "r#0");
    select_element_behind({25, 25}, false, true);
    EXPECT_EQ(running.selected(), "t#0");
    select_element_behind({25, 25}, false, true);
    EXPECT_EQ(running.selected(), "t#0");
  });
}

TEST(SelectionStackTest, TheStackListsTheElementsUnderThePointAndSelectsTheFirstWhenNoneIs) {
  on_fresh_thread([] {
    RunningSelection running;
    std::vector<SelectionStackFrame> frames = selection_stack_at({65, 65});
    std::vector<std::string> rows;
    for (const auto& frame : frames)
      rows.push_back(frame.type_name + (frame.id.empty() ? "" : " " + frame.id) + (frame.is_selected ? " *" : "") +
                     (frame.is_in_root_component ? "" : " (inside)"));
    EXPECT_EQ(rows, (std::vector<std::string>{"Text * (inside)", "Button b", "Rectangle r"}));
    EXPECT_EQ(running.selected(), "inner#0");
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].filename, "main.tarno");
    EXPECT_EQ(frames[0].element_path, "/w/main.tarno");
    // Percent of the 200 x 200 root.
    EXPECT_FLOAT_EQ(frames[1].x, 30);
    EXPECT_FLOAT_EQ(frames[1].width, 20);
    // With something selected under the point, that row is the selected one.
    running.select("r");
    frames = selection_stack_at({65, 65});
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(frames[2].is_selected);
    EXPECT_FALSE(frames[0].is_selected);
  });
}

TEST(ElementSelectionTest, APointPicksTheInstanceOfARepeatedElement) {
  on_fresh_thread([] {
    RunningSelection running;
    const auto path = testing::CompiledDesign::path();
    const auto rows = static_cast<std::uint32_t>(running.marks.point("rows"));
    select_element_at_source_code_position(path, rows, Point{175, 20}, SelectionNotification::Never);
    EXPECT_EQ(running.selected(), "rows#1");
    select_element_at_source_code_position(path, rows, Point{1, 1}, SelectionNotification::Never);
    EXPECT_EQ(running.selected(), "rows#0");
    auto node = as_element_node_in(ElementSelection{path, 1, rows}, running.instance);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->path_and_offset().second, rows);
    EXPECT_FALSE(as_element_node_in(ElementSelection{path, 0, rows + 1}, running.instance));
    EXPECT_EQ(highlight_positions(testing::url_of("main.tarno"), static_cast<std::int32_t>(rows)).size(), 2u);
  });
}

TEST(ElementSelectionTest, TheEditorIsToldNowAfterTheUpdateOrNever) {
  on_fresh_thread([] {
    RunningSelection running;
    const auto path = testing::CompiledDesign::path();
    const auto t = static_cast<std::uint32_t>(running.marks.point("t"));
    select_element_at_source_code_position(path, t, std::nullopt, SelectionNotification::AfterUpdate);
    EXPECT_TRUE(running.live.to_lsp->shown().empty());
    EXPECT_TRUE(borrow()->notify_editor_about_selection_after_update);
    select_element_at_source_code_position(path, t, std::nullopt, SelectionNotification::Never);
    EXPECT_FALSE(borrow()->notify_editor_about_selection_after_update);
    select_element_at_source_code_position(path, t, std::nullopt, SelectionNotification::Now);
    ASSERT_EQ(running.live.to_lsp->shown().size(), 1u);
    EXPECT_EQ(running.live.to_lsp->shown()[0], "file:///w/main.tarno:8:13");
    // A click tells the editor where the id starts.
    select_element_at({25, 25}, false);
    ASSERT_EQ(running.live.to_lsp->shown().size(), 2u);
    EXPECT_EQ(running.live.to_lsp->shown()[1], "file:///w/main.tarno:8:8");
  });
}

TEST(ElementSelectionTest, TheEditingUiFollowsTheSelection) {
  on_fresh_thread([] {
    RunningSelection running;
    running.live.install_handlers();
    ui::Api api = running.live.api();
    api.set_drop_mark(ui::DropMark{1, 2, 3, 4});
    running.select("t");
    EXPECT_EQ(api.selection(), (ui::Selection{0, false, false, true, true}));
    EXPECT_EQ(api.drop_mark(), ui::DropMark{});
    EXPECT_EQ(api.current_element().id, "t");
    EXPECT_EQ(api.current_element().type_name, "Rectangle");
    EXPECT_EQ(api.current_element().offset, static_cast<std::int32_t>(running.marks.point("t")));
    // Without a selection the panel shows the root of the previewed component.
    borrow_mut()->current_component = PreviewComponent{testing::url_of("main.tarno"), std::nullopt};
    api.invoke_unselect()();
    EXPECT_EQ(api.selection().instance_index, -1);
    EXPECT_EQ(api.current_element().component_name, "A");
    // A click on the canvas, as the UI reports it.
    api.invoke_select_at()(ui::Length{25}, ui::Length{25}, false);
    EXPECT_EQ(running.selected(), "t#0");
    EXPECT_EQ(api.invoke_selection_stack_at()(25, 25).row_count(), 2u);
  });
}

// An element of a file the editor has not opened, read from disk, has no version: the
// panel's edits of it carry none, which an editor applies to the file it opens, where
// version 0 would name a text the editor never had and have the edit refused.
TEST(ElementSelectionTest, AnElementOfAFileTheEditorHasNotOpenedHasNoVersion) {
  on_fresh_thread([] {
    RunningSelection running;
    running.live.install_handlers();
    auto from_disk = std::make_shared<i_tarno_editor_preview::DocumentCache>(i_tarno_editor_preview::CacheConfiguration{});
    i_tarno_compiler::BuildDiagnostics diagnostics;
    from_disk->load_url(testing::url_of("main.tarno"), std::nullopt, running.marks.code(), diagnostics);
    *borrow_mut()->document_cache = from_disk;
    running.select("t");
    ui::Api api = running.live.api();
    const ui::ElementInformation element = api.current_element();
    EXPECT_LT(element.source_version, 0);
    api.invoke_set_color_binding()(element.source_uri, element.source_version, element.offset, "background",
                                   ui::Color{255, 0, 0, 255});
    const auto edits = running.live.to_lsp->edits();
    ASSERT_EQ(edits.size(), 1u);
    const auto* documents =
        std::get_if<std::vector<i_tarno_common::protocol::TextDocumentEdit>>(&*edits.front().edit.document_changes);
    ASSERT_TRUE(documents != nullptr && documents->size() == 1);
    EXPECT_EQ(documents->front().text_document.version, std::nullopt);
  });
}

// The selection popup's rows hand `select-element` the element's file path, as the stack
// gives it; other callers hand a URL. Either selects the element and tells the editor.
TEST(ElementSelectionTest, SelectElementTakesTheFilePathOfAStackRowOrAUrl) {
  on_fresh_thread([] {
    RunningSelection running;
    running.live.install_handlers();
    ui::Api api = running.live.api();
    const std::vector<SelectionStackFrame> frames = selection_stack_at({65, 65});
    ASSERT_EQ(frames.size(), 3u);
    running.live.to_lsp->sent.clear();
    api.invoke_select_element()(frames[2].element_path, frames[2].element_offset, 65, 65);
    EXPECT_EQ(running.selected(), "r#0");
    EXPECT_EQ(running.live.to_lsp->shown().size(), 1u);
    api.invoke_select_element()(testing::url_of("main.tarno"), frames[1].element_offset, 65, 65);
    EXPECT_EQ(running.selected(), "b#0");
    EXPECT_EQ(running.live.to_lsp->shown().size(), 2u);
  });
}

// After a build the selection is applied again as it stands, through the UI's
// `reselect` as through the engine's own call.
TEST(ElementSelectionTest, ReselectingAppliesTheSelectionAgain) {
  on_fresh_thread([] {
    RunningSelection running;
    running.live.install_handlers();
    ui::Api api = running.live.api();
    running.select("t");
    api.set_current_element({});
    reselect_element();
    EXPECT_EQ(running.selected(), "t#0");
    EXPECT_EQ(api.current_element().id, "t");
    api.set_current_element({});
    api.invoke_reselect()();
    EXPECT_EQ(api.current_element().id, "t");
  });
}

// The frames take from the selection whether the element is a layout, is
// interactive, and may be resized: not when it or its parent places children.
TEST(ElementSelectionTest, TheSelectionTellsTheFramesWhatTheElementIs) {
  on_fresh_thread([] {
    Annotations marks{R"tarno(export component A inherits Window {
    width: 200px; height: 200px;
    $column^VerticalLayout {
        $placed^Rectangle { height: 20px; }
    }
    $free^TouchArea { x: 100px; y: 100px; width: 30px; height: 30px; }
    for i in 2: $rows^Rectangle { x: 10px + i * 40px; y: 150px; width: 30px; height: 30px; }
}
)tarno"};
    testing::LivePreview live{marks.code()};
    tarno_interpreter::ComponentInstance instance = live.run(marks.code());
    live.install_handlers();
    {
      auto state = borrow_mut();
      state->known_components.emplace_back();
      state->known_components.back().name = "TouchArea";
      state->known_components.back().is_interactive = true;
    }
    ui::Api api = live.api();
    struct Case {
      const char* mark;
      ui::Selection selection;
    };
    const Case cases[] = {{"column", {0, true, false, true, false}},
                          {"placed", {0, false, false, true, false}},
                          {"free", {0, false, true, true, true}}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.mark);
      select_element_at_source_code_position(testing::CompiledDesign::path(),
                                             static_cast<std::uint32_t>(marks.point(c.mark)), std::nullopt,
                                             SelectionNotification::Never);
      EXPECT_EQ(api.selection(), c.selection);
    }
    // The second instance of a repeated element is the one picked.
    select_element_at({55, 165}, false);
    EXPECT_EQ(api.selection(), (ui::Selection{1, false, false, true, true}));
  });
}

TEST(OffsetAfterChange, AnOffsetMovesOnlyWithAChangeBeforeItAndGoesWithItsLines) {
  struct Case {
    const char* before;
    const char* after;
    std::uint32_t offset;
    std::optional<std::uint32_t> moved;
  };
  const Case cases[] = {
      // A line inserted above, also where it starts with what the offset starts with.
      {"a {\n  T { }\n}", "a {\n  // x\n  T { }\n}", 6, 13},
      {"a {\n  T { }\n}", "a {\n  T;\n  T { }\n}", 6, 11},
      // Text removed above, and at the offset itself.
      {"a {\n  // x\n  T { }\n}", "a {\n  T { }\n}", 13, 6},
      {"a { T { } }", "a {T { } }", 4, 3},
      // A change behind, or inside the element after its start.
      {"a { T { } } b", "a { T { } } bc", 4, 4},
      {"a { T { x: 1; } }", "a { T { x: 22; } }", 4, 4},
      // A change that covers the offset leaves it.
      {"a { T { } }", "a { U { } }", 4, 4},
      // The same text, and an offset at the end.
      {"a { }", "a { }", 2, 2},
      {"ab", "xab", 2, 3},
      // The element's lines removed: it is gone, also where the lines that follow end as
      // its own do, and the last line of the text.
      {"a {\n  T { }\n  U { }\n}", "a {\n  U { }\n}", 6, std::nullopt},
      {"a {\n  T {\n    x: 1;\n  }\n  U {\n    y: 1;\n  }\n}", "a {\n  U {\n    y: 1;\n  }\n}", 6,
       std::nullopt},
      {"a { }\nT { }", "a { }\n", 6, std::nullopt},
      // One change above it and one below (a format, an edit at two places): it moves
      // with its line, also when its own element's lines change.
      {"a {\n  T { }\n  U { x: 1; }\n}", "// c\na {\n  T { }\n  U { x: 2; }\n}", 6, 11},
      {"a {\n  X { }\n  T { }\n  Y { }\n}", "a {\n  T { }\n  Y { }\n  Z { }\n}", 14, 6},
      {"a {\n  T {\n    x: 1;\n  }\n}", "// c\na {\n  T {\n    x: 22;\n  }\n}\n", 6, 11},
      // Its own line rewritten between two other changes: as far into what replaced it.
      {"a {\n  T { }\n  U { }\n}", "// c\na {\n  T  { }\n  U { }\n}\n", 6, 11},
      // Lines removed beside it, or part of its line: it stays.
      {"a {\n  T { }\n  U { }\n}", "a {\n  T { }\n}", 6, 6},
      {"a {\n  T { } U { }\n}", "a {\n  U { }\n}", 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
    EXPECT_EQ(offset_after_change(c.before, c.after, c.offset), c.moved);
  }
}

}  // namespace
}  // namespace tarno_lsp::preview::element_selection
