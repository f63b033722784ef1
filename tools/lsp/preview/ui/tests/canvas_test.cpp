// The canvas, the library and the outline of the editing UI run headless
// under the test platform, driven by pointer events on the window: what they
// ask of the engine through `Api`, at which positions of the design, and what
// they write into the status line.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context/tarno_context.h"
#include "core/model/model.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/window/popup.h"
#include "core/window/window_event.h"
#include "lsp/preview/ui/preview_ui.h"
#include "lsp/preview/ui/tests/ui_harness.h"
#include "lsp/preview/ui/ui_sources.h"

namespace tarno_lsp::preview::ui {
namespace {

using i_tarno_core::LogicalPosition;
using i_tarno_core::items::PointerEventButton;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::window::WindowEvent;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;

// A design of 200 by 100 that may shrink to 50 by 40 and grow to 400 by 300,
// and reports the size it is shown at.
constexpr const char* kDesign = R"tarno(
export component Design inherits Rectangle {
    out property <length> shown-width: self.width;
    out property <length> shown-height: self.height;
    preferred-width: 200px;
    preferred-height: 100px;
    min-width: 50px;
    max-width: 400px;
    min-height: 40px;
    max-height: 300px;
    background: #ff0000;
}
)tarno";

// Builds live for the whole suite: the compiler's trees are freed with the
// process, not at exit.
const tarno_interpreter::ComponentDefinition& definition_of(std::string source, const i_tarno_compiler::SourcePath& path) {
  static auto* builds = new std::map<std::string, tarno_interpreter::BuildResult>();
  auto [it, fresh] = builds->try_emplace(source);
  if (fresh) it->second = tarno_interpreter::build_from_source(source, path, ui_configuration());
  if (it->second.components.empty()) {
    for (const auto& diagnostic : it->second.diagnostics) ADD_FAILURE() << diagnostic.to_string();
    std::abort();
  }
  return it->second.components.begin()->second;
}

const tarno_interpreter::ComponentDefinition& design_definition() {
  return definition_of(kDesign, i_tarno_compiler::SourcePath::file("/nonexistent-tarno-test/design.tarno"));
}

// The canvas alone in a window of 600 by 400, with the design-mode flag that
// the window body would bind.
constexpr const char* kCanvasHarness = R"tarno(
import { Api, StatusLineApi } from "api.tarno";
import { PreviewView } from "preview-view.tarno";
export { Api, StatusLineApi }
export component CanvasHarness inherits Window {
    in-out property <bool> design-mode: true;
    PreviewView {
        width: root.width;
        height: root.height;
        design-mode <=> root.design-mode;
    }
}
)tarno";

const tarno_interpreter::ComponentDefinition& harness_definition(const char* source, const char* name) {
  return definition_of(source, ui_path(name));
}

struct CanvasWindow : testing::PlatformWindow {
  std::vector<tarno_interpreter::ComponentInstance> designs;

  CanvasWindow(const char* source, const char* name, float width, float height)
      : PlatformWindow(harness_definition(source, name)) {
    dispatch(WindowEvent::Resized{{width, height}});
    advance();
  }

  Api api() const { return Api(instance); }
  void key(const std::string& text, bool down) {
    if (down)
      dispatch(WindowEvent::KeyPressed{text});
    else
      dispatch(WindowEvent::KeyReleased{text});
    advance();
  }
  void set(const char* property, Value value) {
    ASSERT_TRUE(instance.set_property(property, std::move(value)));
    advance();
  }

  // The engine asks for the design's preferred size with its first design.
  void load_design() {
    api().set_resize_to_preferred_size(true);
    api().set_preview_area(ComponentFactory([this](const i_tarno_core::FactoryContext& context) {
      designs.push_back(
          design_definition().create_embedded(context.parent_item_tree.downgrade(), context.parent_item_tree_index));
      return designs.back().item_tree();
    }));
    advance();
    advance(5);
    advance();
  }
  float shown(const char* which) const { return static_cast<float>(designs.back().get_property(which)->number_or(-1)); }
  std::string help_text() const {
    auto text = instance.get_global_property("StatusLineApi", "help-text");
    if (!text) return "<no StatusLineApi>";
    return std::string(text->get_if<i_tarno_core::string::SharedString>()->as_str());
  }
};

// The canvas made only after the engine handed over its design, as when the
// window body shows the local area again.
constexpr const char* kLateCanvasHarness = R"tarno(
import { Api, StatusLineApi } from "api.tarno";
import { PreviewView } from "preview-view.tarno";
export { Api, StatusLineApi }
export component LateCanvasHarness inherits Window {
    in-out property <bool> canvas-shown: false;
    if root.canvas-shown: PreviewView {
        width: root.width;
        height: root.height;
        design-mode: true;
    }
}
)tarno";

TEST(PreviewCanvas, ADesignHandedOverBeforeTheCanvasExistsTakesItsPreferredSize) {
  on_fresh_thread([] {
    CanvasWindow live(kLateCanvasHarness, "late-canvas-harness.tarno", 600, 400);
    live.load_design();
    EXPECT_TRUE(live.api().resize_to_preferred_size());
    ASSERT_TRUE(live.instance.set_property("canvas-shown", Value::boolean(true)));
    live.advance();
    live.advance(5);
    live.advance();
    ASSERT_FALSE(live.designs.empty());
    EXPECT_FLOAT_EQ(live.shown("shown-width"), 200);
    EXPECT_FLOAT_EQ(live.shown("shown-height"), 100);
    EXPECT_FALSE(live.api().resize_to_preferred_size());
  });
}

// The canvas of 600 by 400 shows the 200 by 100 design in its middle.
struct CanvasUi : CanvasWindow {
  CanvasUi() : CanvasWindow(kCanvasHarness, "canvas-harness.tarno", 600, 400) {}
  LogicalPosition design_origin() const { return {200, 150}; }
};

constexpr const char* kControlKeyText = "\x11";

struct Recorded {
  std::vector<std::string> calls;
  void add(std::string call) { calls.push_back(std::move(call)); }
};

std::string at(Length x, Length y) { return std::to_string(int(x.value)) + "," + std::to_string(int(y.value)); }

void record_selection(const Api& api, Recorded& recorded) {
  api.on_select_at([&](Length x, Length y, bool control) {
    recorded.add("select-at " + at(x, y) + (control ? " control" : ""));
  });
  api.on_select_behind([&](Length x, Length y, bool control, bool shift) {
    recorded.add("select-behind " + at(x, y) + (control ? " control" : "") + (shift ? " shift" : ""));
  });
  api.on_unselect([&] { recorded.add("unselect"); });
  api.on_selection_stack_at([&](float x, float y) {
    recorded.add("stack " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    return Model();
  });
}

TEST(PreviewCanvas, TheDesignShowsAtItsPreferredSizeInTheMiddle) {
  on_fresh_thread([] {
    CanvasUi live;
    live.load_design();
    EXPECT_FLOAT_EQ(live.shown("shown-width"), 200);
    EXPECT_FLOAT_EQ(live.shown("shown-height"), 100);
    EXPECT_FALSE(live.api().resize_to_preferred_size());
    // A click lands at the design's own coordinates.
    LogicalPosition position{-1, -1};
    live.api().on_select_at([&](Length x, Length y, bool) { position = {x.value, y.value}; });
    live.pointer.click({210, 160});
    EXPECT_FLOAT_EQ(position.x, 10);
    EXPECT_FLOAT_EQ(position.y, 10);
  });
}

// A click on the design hands it the keyboard: the canvas stays where the user scrolled
// it, so that the next clicks at that spot of the window land on the same spot of the
// design.
TEST(PreviewCanvas, AClickInAScrolledCanvasLeavesItWhereItWas) {
  on_fresh_thread([] {
    // The 200 by 100 design on a canvas of 230 by 130, in a view of 150 by 90.
    CanvasWindow live(kCanvasHarness, "canvas-harness.tarno", 150, 90);
    live.load_design();
    std::vector<std::string> selected;
    live.api().on_select_at([&](Length x, Length y, bool) { selected.push_back(at(x, y)); });
    live.pointer.scroll({75, 45}, -1000, -1000);
    live.advance(1000);
    for (int click = 0; click < 3; ++click) {
      live.pointer.click({40, 30});
      live.advance(1000);
    }
    ASSERT_EQ(selected.size(), 3u);
    // Scrolled to the far corner, the window's (40, 30) is well inside the design.
    EXPECT_NE(selected[0], "25,15");
    EXPECT_EQ(selected[1], selected[0]);
    EXPECT_EQ(selected[2], selected[0]);
  });
}

TEST(PreviewCanvas, ClicksSelectAtTheDesignsOwnPositions) {
  on_fresh_thread([] {
    CanvasUi live;
    live.load_design();
    Recorded recorded;
    record_selection(live.api(), recorded);
    // In interact mode the design takes the pointer itself.
    live.set("design-mode", Value::boolean(false));
    live.pointer.click({300, 200});
    EXPECT_TRUE(recorded.calls.empty());
    live.set("design-mode", Value::boolean(true));
    LogicalPosition origin = live.design_origin();
    live.pointer.click({origin.x + 30, origin.y + 20});
    live.key(kControlKeyText, true);
    live.pointer.click({origin.x + 150, origin.y + 70});
    live.key(kControlKeyText, false);
    live.advance(1000);
    // A double click: select under the pointer, then behind it.
    live.pointer.click({origin.x + 10, origin.y + 90});
    live.pointer.click({origin.x + 10, origin.y + 90});
    live.advance(1000);
    live.pointer.press({origin.x + 190, origin.y + 50}, PointerEventButton::right);
    live.pointer.release(PointerEventButton::right);
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"select-at 30,20", "select-at 150,70 control", "select-at 10,90",
                                                         "select-behind 10,90", "stack 190,50"}));
    // A click outside closes the popup that the right button opened.
    live.pointer.click({5, 5});
  });
}

TEST(PreviewCanvas, TheBackgroundUnselectsAndClearsTheStatusLine) {
  on_fresh_thread([] {
    CanvasUi live;
    live.load_design();
    LogicalPosition origin = live.design_origin();
    Recorded recorded;
    record_selection(live.api(), recorded);
    // With a selection on the canvas the background offers to unselect.
    live.api().on_highlight_positions([](std::string uri, std::int32_t offset) {
      std::vector<Value> rows;
      if (uri == "file:///design.tarno" && offset == 7)
        rows.push_back(Value(Struct{{"x", Value::number(10)}, {"y", Value::number(10)}, {"width", Value::number(50)},
                                    {"height", Value::number(20)}, {"rotation", Value::number(0)}}));
      return i_tarno_core::model::VecModel<Value>::make(std::move(rows));
    });
    live.api().set_current_element({"", "", 7, "file:///design.tarno", 1, "Rectangle"});
    live.advance();
    live.pointer.move({origin.x + 100, origin.y + 50});
    EXPECT_EQ(live.help_text(),
              "<click> select element in current component, <right-click> to select interactively, <control-click> to "
              "select an element in any component");
    live.pointer.move({20, 120});
    EXPECT_EQ(live.help_text(), "<click> unselect");
    live.pointer.click({20, 120});
    EXPECT_EQ(recorded.calls, std::vector<std::string>{"unselect"});
    EXPECT_EQ(live.help_text(), "");
    // The design's frame line takes clicks that reach neither.
    live.pointer.click({origin.x - 1, origin.y + 50});
    EXPECT_EQ(recorded.calls.size(), 1u);
  });
}

TEST(PreviewCanvas, DiagnosticsWriteTheirHintAndStopSelecting) {
  on_fresh_thread([] {
    CanvasUi live;
    live.load_design();
    LogicalPosition origin = live.design_origin();
    live.api().set_diagnostic_summary(DiagnosticSummary::warnings);
    live.advance();
    EXPECT_EQ(live.help_text(), "Check your text editor for warnings");
    live.api().set_diagnostic_summary(DiagnosticSummary::errors);
    live.advance();
    EXPECT_EQ(live.help_text(), "Check your text editor for errors");
    Recorded recorded;
    record_selection(live.api(), recorded);
    live.pointer.click({origin.x + 30, origin.y + 20});
    EXPECT_TRUE(recorded.calls.empty());
    live.api().set_diagnostic_summary(DiagnosticSummary::nothing);
    live.advance();
    EXPECT_EQ(live.help_text(), "");
  });
}

struct HandleCase {
  const char* name;
  float x, y;    // the handle's press point relative to the design's top-left corner
  float dx, dy;  // the drag
  float width, height;
};

class CanvasHandles : public ::testing::TestWithParam<HandleCase> {};

// Each of the eight handles resizes the design by the drag, within the
// design's own constraints.
TEST_P(CanvasHandles, ResizeTheDesignWithinItsConstraints) {
  const HandleCase& c = GetParam();
  on_fresh_thread([&] {
    CanvasUi live;
    live.load_design();
    LogicalPosition origin = live.design_origin();
    int reselects = 0;
    live.api().on_reselect([&] { ++reselects; });
    live.pointer.drag({origin.x + c.x, origin.y + c.y}, {origin.x + c.x + c.dx, origin.y + c.y + c.dy});
    EXPECT_FLOAT_EQ(live.shown("shown-width"), c.width);
    EXPECT_FLOAT_EQ(live.shown("shown-height"), c.height);
    EXPECT_GT(reselects, 0);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Handles, CanvasHandles,
    ::testing::Values(HandleCase{"BottomRight", 200, 100, 40, 30, 240, 130},
                      HandleCase{"Right", 201, 50, 20, 0, 220, 100},
                      HandleCase{"Bottom", 100, 101, 0, -20, 200, 80},
                      HandleCase{"TopLeftGrows", -1, -1, -20, -12, 220, 112},
                      HandleCase{"TopRight", 201, -1, 8, 16, 208, 84},
                      HandleCase{"BottomLeft", -1, 101, 12, 8, 188, 108},
                      HandleCase{"Left", -2, 50, -16, 40, 216, 100},
                      HandleCase{"Top", 100, -2, 12, -24, 200, 124},
                      HandleCase{"PastTheMinimum", 200, 100, -300, -300, 50, 40},
                      HandleCase{"PastTheMaximum", 200, 100, 600, 600, 400, 300}),
    [](const ::testing::TestParamInfo<HandleCase>& info) { return std::string(info.param.name); });


// One instance of the selected element at (20, 10), 100 by 50, picked.
void select_one_rectangle(CanvasUi& live) {
  live.api().on_highlight_positions([](std::string, std::int32_t) {
    std::vector<Value> rows{Value(Struct{{"x", Value::number(20)}, {"y", Value::number(10)}, {"width", Value::number(100)},
                                         {"height", Value::number(50)}, {"rotation", Value::number(0)}})};
    return i_tarno_core::model::VecModel<Value>::make(std::move(rows));
  });
  live.api().set_current_element({"", "", 7, "file:///design.tarno", 1, "Rectangle"});
  live.advance();
}

std::string four(Length a, Length b, Length c, Length d) { return at(a, b) + "," + at(c, d); }

void record_frame(const Api& api, Recorded& recorded) {
  api.on_selected_element_can_move_to([&](Length x, Length y, Length px, Length py) {
    recorded.add("can-move " + four(x, y, px, py));
    return true;
  });
  api.on_selected_element_move([&](Length x, Length y, Length px, Length py) { recorded.add("move " + four(x, y, px, py)); });
  api.on_selected_element_resize([&](Length x, Length y, Length w, Length h) { recorded.add("resize " + four(x, y, w, h)); });
  api.on_selected_element_delete([&] { recorded.add("delete"); });
}

TEST(SelectionFrame, DraggingPastEightPixelsMovesTheElement) {
  on_fresh_thread([] {
    CanvasUi live;
    live.load_design();
    select_one_rectangle(live);
    Recorded recorded;
    record_frame(live.api(), recorded);
    // 6px is no move at all.
    live.pointer.drag({270, 185}, {276, 185});
    EXPECT_TRUE(recorded.calls.empty());
    live.advance(1000);
    live.pointer.drag({270, 185}, {290, 200});
    ASSERT_FALSE(recorded.calls.empty());
    EXPECT_EQ(recorded.calls.front().rfind("can-move ", 0), 0u);
    EXPECT_EQ(recorded.calls.back(), "move 40,25,90,50");
  });
}

struct FrameHandleCase {
  const char* name;
  float x, y;  // the press point in the window
  float dx, dy;
  const char* resize;
};

class FrameHandles : public ::testing::TestWithParam<FrameHandleCase> {};

TEST_P(FrameHandles, ResizeTheElementOnRelease) {
  const FrameHandleCase& c = GetParam();
  on_fresh_thread([&] {
    CanvasUi live;
    live.load_design();
    select_one_rectangle(live);
    Recorded recorded;
    record_frame(live.api(), recorded);
    live.pointer.drag({c.x, c.y}, {c.x + c.dx, c.y + c.dy});
    EXPECT_EQ(recorded.calls, std::vector<std::string>{c.resize});
  });
}

// The frame lies at (220, 160) to (320, 210) in the window.
INSTANTIATE_TEST_SUITE_P(
    Handles, FrameHandles,
    ::testing::Values(FrameHandleCase{"BottomRight", 320, 210, 10, 6, "resize 20,10,110,56"},
                      FrameHandleCase{"Top", 270, 160, 0, -10, "resize 20,0,100,60"},
                      FrameHandleCase{"TopPastTheBottom", 270, 160, 0, 70, "resize 20,60,100,0"},
                      FrameHandleCase{"Left", 220, 185, 12, 0, "resize 32,10,88,50"},
                      FrameHandleCase{"TopLeft", 220, 160, -8, -4, "resize 12,6,108,54"}),
    [](const ::testing::TestParamInfo<FrameHandleCase>& info) { return std::string(info.param.name); });

TEST(SelectionFrame, TheFrameSelectsBehindDeletesAndHints) {
  on_fresh_thread([] {
    CanvasUi live;
    live.load_design();
    select_one_rectangle(live);
    Recorded recorded;
    record_frame(live.api(), recorded);
    record_selection(live.api(), recorded);
    live.pointer.move({250, 180});
    EXPECT_EQ(live.help_text(),
              "<right-click> show selection popup, <double-click> select behind element, <control> ignores component "
              "boundaries");
    live.pointer.click({250, 180});
    live.pointer.click({250, 180});
    live.key("\x7f", true);
    live.key("\x7f", false);
    live.key("a", true);
    live.key("a", false);
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"select-behind 50,30", "delete"}));
  });
}

// A click on a frame partly scrolled out of view hands it the keyboard and leaves the
// canvas where it was: a click beside the frame afterwards lands on the same spot of the
// design as one before.
TEST(SelectionFrame, AClickOnAFramePartlyOutOfViewLeavesTheCanvasWhereItWas) {
  on_fresh_thread([] {
    // The 200 by 100 design on a canvas of 230 by 130, in a view of 150 by 90; its frame
    // at (20, 10) of the design, 100 by 50.
    CanvasWindow live(kCanvasHarness, "canvas-harness.tarno", 150, 90);
    live.load_design();
    live.api().on_highlight_positions([](std::string, std::int32_t) {
      std::vector<Value> rows{Value(Struct{{"x", Value::number(20)}, {"y", Value::number(10)}, {"width", Value::number(100)},
                                           {"height", Value::number(50)}, {"rotation", Value::number(0)}})};
      return i_tarno_core::model::VecModel<Value>::make(std::move(rows));
    });
    live.api().set_current_element({"", "", 7, "file:///design.tarno", 1, "Rectangle"});
    live.advance();
    std::vector<LogicalPosition> selected;
    live.api().on_select_at([&](Length x, Length y, bool) { selected.push_back({x.value, y.value}); });
    live.pointer.scroll({75, 45}, -1000, -1000);
    live.advance(1000);
    const LogicalPosition beside{100, 60};
    live.pointer.click(beside);
    live.advance(1000);
    ASSERT_EQ(selected.size(), 1u);
    // The design's point under the window's top-left corner, and so the frame's bottom
    // right part, which the view shows.
    const LogicalPosition corner{selected[0].x - beside.x, selected[0].y - beside.y};
    ASSERT_GT(corner.x, 20);
    ASSERT_GT(corner.y, 10);
    live.pointer.click({(corner.x + 120) / 2 - corner.x, (corner.y + 60) / 2 - corner.y});
    live.advance(1000);
    live.pointer.click(beside);
    live.advance(1000);
    ASSERT_EQ(selected.size(), 2u) << "the click on the frame selected anew";
    EXPECT_FLOAT_EQ(selected[1].x, selected[0].x);
    EXPECT_FLOAT_EQ(selected[1].y, selected[0].y);
  });
}

// The library beside the canvas: entries are dragged onto the design.
constexpr const char* kLibraryHarness = R"tarno(
import { Api, StatusLineApi } from "api.tarno";
import { LibraryView } from "library-view.tarno";
import { PreviewView } from "preview-view.tarno";
export { Api, StatusLineApi }
export component LibraryHarness inherits Window {
    in-out property <bool> show-library: true;
    HorizontalLayout {
        padding: 0px;
        spacing: 0px;
        if root.show-library: LibraryView {
            known-components: Api.known-components;
            show-library <=> root.show-library;
            show-preview-for(name, url) => { Api.show-preview-for(name, url); }
        }
        PreviewView { design-mode: true; }
    }
}
)tarno";

Value component_item(const char* name, int index, bool user) {
  return Value(Struct{{"source-url", Value::string(user ? "file:///mine.tarno" : "")},
                      {"name", Value::string(name)},
                      {"defined-at", Value::string("")},
                      {"index", Value::number(index)},
                      {"is-previewed", Value::boolean(false)},
                      {"is-exported", Value::boolean(false)},
                      {"is-user-component", Value::boolean(user)}});
}

Model catalogue() {
  std::vector<Value> basics{component_item("Button", 3, false), component_item("Text", 4, false)};
  std::vector<Value> mine{component_item("Card", 9, true)};
  std::vector<Value> categories{
      Value(Struct{{"category", Value::string("Basics")},
                   {"file-url", Value::string("")},
                   {"components", Value(i_tarno_core::model::VecModel<Value>::make(std::move(basics)))}}),
      Value(Struct{{"category", Value::string("Mine")},
                   {"file-url", Value::string("file:///mine.tarno")},
                   {"components", Value(i_tarno_core::model::VecModel<Value>::make(std::move(mine)))}})};
  return i_tarno_core::model::VecModel<Value>::make(std::move(categories));
}

std::string text_of(const DataTransfer& data) {
  const auto* text = data.plain_text();
  return text ? std::string(text->as_str()) : "<empty>";
}

// The canvas of 560 by 400 beside the 240 wide library shows the design at
// (420, 150) of the window.
struct LibraryUi : CanvasWindow {
  LibraryUi() : CanvasWindow(kLibraryHarness, "library-harness.tarno", 800, 400) {}
};

TEST(Library, AnEntryDraggedOntoTheDesignIsDroppedThere) {
  on_fresh_thread([] {
    LibraryUi live;
    live.api().on_new_component_data([](std::int32_t index) {
      return DataTransfer::from_plain_text(i_tarno_core::string::SharedString("component " + std::to_string(index)));
    });
    Recorded recorded;
    live.api().on_can_drop([&](DataTransfer data, Length x, Length y, bool flag) {
      recorded.add("can-drop " + text_of(data) + " " + at(x, y) + (flag ? " flag" : ""));
      return true;
    });
    live.api().on_drop([&](DataTransfer data, Length x, Length y) { recorded.add("drop " + text_of(data) + " " + at(x, y)); });
    live.api().set_known_components(catalogue());
    live.load_design();
    // Header 28px, the "Basics" heading 24px, then "Button".
    live.pointer.move({80, 64});
    EXPECT_EQ(live.help_text(), "Drag onto canvas to add Button");
    live.pointer.drag({80, 64}, {420 + 50, 150 + 40});
    ASSERT_FALSE(recorded.calls.empty());
    EXPECT_EQ(recorded.calls.front().rfind("can-drop component 3 ", 0), 0u) << recorded.calls.front();
    EXPECT_EQ(recorded.calls.back(), "drop component 3 50,40");
  });
}

TEST(Library, ClosingThePanelClearsTheSearch) {
  on_fresh_thread([] {
    LibraryUi live;
    std::vector<std::string> searches;
    live.api().on_library_search([&](std::string text) { searches.push_back(text); });
    live.api().set_known_components(catalogue());
    // Re-created, the header reports its empty search once more.
    live.set("show-library", Value::boolean(false));
    live.set("show-library", Value::boolean(true));
    EXPECT_EQ(searches, (std::vector<std::string>{""}));
    // The close button at the header's right end.
    live.pointer.click({226, 14});
    EXPECT_EQ(*live.instance.get_property("show-library"), Value::boolean(false));
    EXPECT_EQ(searches, (std::vector<std::string>{"", ""}));
  });
}

TEST(Library, AHeadingCollapsesItsEntries) {
  on_fresh_thread([] {
    LibraryUi live;
    live.api().set_known_components(catalogue());
    live.pointer.move({80, 64});
    EXPECT_EQ(live.help_text(), "Drag onto canvas to add Button");
    // Collapsing "Basics" brings the "Mine" heading up under it.
    live.pointer.click({80, 40});
    live.pointer.move({80, 88});
    live.pointer.move({80, 76});
    EXPECT_EQ(live.help_text(), "Drag onto canvas to add Card");
  });
}


// The outline alone, 280 by 400; rows are 38px high below the 28px header.
constexpr const char* kOutlineHarness = R"tarno(
import { Api } from "api.tarno";
import { OutlineView } from "outline-view.tarno";
export { Api }
export component OutlineHarness inherits Window {
    in-out property <bool> show-outline: true;
    OutlineView {
        width: root.width;
        height: root.height;
        show-outline <=> root.show-outline;
    }
}
)tarno";

Value node(const char* id, const char* type, int level, int offset, bool children, bool expanded) {
  return Value(Struct{{"element-id", Value::string(id)},      {"element-type", Value::string(type)},
                      {"uri", Value::string("file:///main.tarno")}, {"level", Value::number(level)},
                      {"offset", Value::number(offset)},      {"has-children", Value::boolean(children)},
                      {"is-expanded", Value::boolean(expanded)}, {"flag", Value::boolean(true)}});
}

struct OutlineUi : CanvasWindow {
  Model rows;
  Recorded recorded;

  OutlineUi() : CanvasWindow(kOutlineHarness, "outline-harness.tarno", 280, 400) {
    std::vector<Value> nodes{node("root", "Window", 0, 10, true, true), node("ok", "Button", 1, 40, false, true),
                             node("", "Column", 1, 80, true, false), node("", "Text", 1, 120, false, true)};
    rows = i_tarno_core::model::VecModel<Value>::make(std::move(nodes));
    api().set_outline(rows);
    api().on_move_element_instance_data([](std::string uri, std::int32_t offset) {
      return DataTransfer::from_plain_text(i_tarno_core::string::SharedString(uri + "#" + std::to_string(offset)));
    });
    api().on_outline_can_drop([this](DataTransfer data, std::string, std::int32_t offset, DropLocation location) {
      recorded.add("can-drop " + text_of(data) + " " + std::to_string(offset) + " " + location_name(location));
      return true;
    });
    api().on_outline_drop([this](DataTransfer data, std::string, std::int32_t offset, DropLocation location) {
      recorded.add("drop " + text_of(data) + " " + std::to_string(offset) + " " + location_name(location));
    });
    api().on_outline_select_element([this](std::string, std::int32_t offset, bool flag) {
      if (flag) recorded.add("select " + std::to_string(offset));
    });
    advance();
  }
  static std::string location_name(DropLocation location) {
    switch (location) {
      case DropLocation::onto: return "onto";
      case DropLocation::before: return "before";
      case DropLocation::after: return "after";
    }
    return "?";
  }
  bool expanded(std::size_t row) const {
    auto data = rows.row_data(row);
    return data && data->get_if<Struct>()->get_field("is-expanded")->get_if<bool>() &&
           *data->get_if<Struct>()->get_field("is-expanded")->get_if<bool>();
  }
  static float row_top(int row) { return 28 + 38.f * row; }
};

struct OutlineDropCase {
  const char* name;
  int target_row;
  float dy;  // from the target row's top
  const char* drop;
};

class OutlineDrops : public ::testing::TestWithParam<OutlineDropCase> {};

// The row "ok" dragged onto another row lands before it, into it or after it,
// by where the pointer is let go.
TEST_P(OutlineDrops, LandWhereThePointerIs) {
  const OutlineDropCase& c = GetParam();
  on_fresh_thread([&] {
    OutlineUi live;
    live.pointer.drag({150, OutlineUi::row_top(1) + 19}, {150, OutlineUi::row_top(c.target_row) + c.dy});
    ASSERT_FALSE(live.recorded.calls.empty());
    EXPECT_EQ(live.recorded.calls.back(), c.drop);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Locations, OutlineDrops,
    ::testing::Values(OutlineDropCase{"IntoARow", 3, 19, "drop file:///main.tarno#40 120 onto"},
                      OutlineDropCase{"BeforeARow", 3, 3, "drop file:///main.tarno#40 120 before"},
                      OutlineDropCase{"AfterARow", 3, 35, "drop file:///main.tarno#40 120 after"},
                      OutlineDropCase{"AtTheTopOfTheNextRow", 2, 40, "drop file:///main.tarno#40 120 before"},
                      OutlineDropCase{"AtTheBottomOfARow", 2, 36, "drop file:///main.tarno#40 80 after"},
                      // The root has no siblings: around its edges it takes the drop itself.
                      OutlineDropCase{"AroundTheRoot", 0, 3, "drop file:///main.tarno#40 10 onto"}),
    [](const ::testing::TestParamInfo<OutlineDropCase>& info) { return std::string(info.param.name); });

TEST(Outline, ACollapsedParentExpandsUnderADragInsteadOfTakingIt) {
  on_fresh_thread([] {
    OutlineUi live;
    live.pointer.move({150, OutlineUi::row_top(1) + 19});
    live.pointer.press({150, OutlineUi::row_top(1) + 19});
    for (float y = OutlineUi::row_top(1) + 19; y <= OutlineUi::row_top(2) + 19; y += 4) live.pointer.move({150, y});
    live.pointer.move({152, OutlineUi::row_top(2) + 19});
    EXPECT_FALSE(live.expanded(2));
    for (const auto& call : live.recorded.calls) EXPECT_EQ(call.find(" 80 onto"), std::string::npos) << call;
    live.advance(600);
    EXPECT_TRUE(live.expanded(2));
    live.pointer.release();
  });
}

TEST(Outline, ClicksSelectAndDoubleClicksAndTheChevronExpand) {
  on_fresh_thread([] {
    OutlineUi live;
    live.pointer.click({150, OutlineUi::row_top(3) + 19});
    EXPECT_EQ(live.recorded.calls, std::vector<std::string>{"select 120"});
    live.advance(1000);
    EXPECT_FALSE(live.expanded(2));
    live.pointer.click({150, OutlineUi::row_top(2) + 19});
    live.pointer.click({150, OutlineUi::row_top(2) + 19});
    EXPECT_TRUE(live.expanded(2));
    live.advance(1000);
    // The chevron's area at the row's left end.
    live.pointer.click({8, OutlineUi::row_top(0) + 19});
    EXPECT_FALSE(live.expanded(0));
    // The close button hides the panel.
    live.pointer.click({262, 14});
    EXPECT_EQ(*live.instance.get_property("show-outline"), Value::boolean(false));
  });
}


// Whether a text of the outline reads `text`.
bool shows(const OutlineUi& live, const std::string& text) {
  for (const std::string& shown : ui::testing::shown_texts(live.instance))
    if (shown == text) return true;
  return false;
}

// A long outline builds only the rows in view; scrolled, the rows that came in
// take the pointer where they are drawn.
TEST(Outline, ALongOutlineShowsTheRowsInViewAndTheirClicksAfterAScroll) {
  on_fresh_thread([] {
    OutlineUi live;
    std::vector<Value> nodes;
    for (int i = 0; i < 2000; ++i) nodes.push_back(node(("row-" + std::to_string(i)).c_str(), "Text", 1, 10 * i, false, true));
    live.api().set_outline(i_tarno_core::model::VecModel<Value>::make(std::move(nodes)));
    live.advance();
    EXPECT_TRUE(shows(live, "row-0"));
    EXPECT_FALSE(shows(live, "row-1999"));
    EXPECT_LT(ui::testing::shown_texts(live.instance).size(), 60u);
    // Three wheel steps of 380 px: the list starts 1140 px, that is 30 rows, further down.
    for (int i = 0; i < 3; ++i) {
      live.pointer.scroll({150, 200}, 0, -380);
      live.advance(50);
    }
    EXPECT_FALSE(shows(live, "row-0"));
    EXPECT_TRUE(shows(live, "row-30"));
    EXPECT_LT(ui::testing::shown_texts(live.instance).size(), 60u);
    live.recorded.calls.clear();
    live.pointer.click({150, OutlineUi::row_top(2) + 19});
    EXPECT_EQ(live.recorded.calls, std::vector<std::string>{"select 320"});
  });
}

Value stack_frame(const char* path, int offset, const char* type, float x, float y, bool selected) {
  return Value(Struct{{"element-path", Value::string(path)},   {"display-path", Value::string(path)},
                      {"id", Value::string("")},               {"type-name", Value::string(type)},
                      {"element-offset", Value::number(offset)}, {"height", Value::number(20)},
                      {"width", Value::number(30)},            {"x", Value::number(x)},
                      {"y", Value::number(y)},                 {"is-in-root-component", Value::boolean(true)},
                      {"is-interactive", Value::boolean(false)}, {"is-layout", Value::boolean(false)},
                      {"is-selected", Value::boolean(selected)}});
}

// A right press on the design asks the engine for the elements under the
// point, in the design's coordinates, and opens the popup with the keyboard
// focus in its filter field: what is typed there filters through the engine.
TEST(SelectionPopup, ARightPressListsTheStackAndTypingFiltersIt) {
  on_fresh_thread([] {
    CanvasUi live;
    live.load_design();
    Model stack = i_tarno_core::model::VecModel<Value>::make(std::vector<Value>{
        stack_frame("file:///a.tarno", 11, "Rectangle", 25, 40, true), stack_frame("file:///a.tarno", 22, "Text", 50, 50, false)});
    std::vector<std::string> asked;
    live.api().on_selection_stack_at([&](float x, float y) {
      asked.push_back(std::to_string(int(x)) + "," + std::to_string(int(y)));
      return stack;
    });
    std::vector<std::string> filters;
    live.api().on_filter_sort_selection_stack([&](Model model, std::string text, SelectionStackFilter filter) {
      filters.push_back(text + (filter == SelectionStackFilter::all ? " all" : " some"));
      return model;
    });
    live.pointer.press({250, 190}, PointerEventButton::right);
    live.pointer.release(PointerEventButton::right);
    EXPECT_EQ(asked, std::vector<std::string>{"50,40"});
    // As high as its filter row (40px at least), 8px and its two rows of 1rem + 56px:
    // the rows lie inside the popup, where they take the pointer.
    ASSERT_EQ(live.adapter->inner().active_popups().size(), 1u);
    EXPECT_GE(live.adapter->inner().active_popups()[0]->placed_size.height, 40 + 8 + 2 * (12 + 56));
    live.key("t", true);
    live.key("t", false);
    EXPECT_EQ(filters, (std::vector<std::string>{" all", "t all"}));
    // A press outside (the popup stands below and right of the pointer) closes the
    // popup; the next one builds it anew, and the filter text stays.
    live.pointer.press({240, 180}, PointerEventButton::right);
    live.pointer.release(PointerEventButton::right);
    EXPECT_EQ(asked.size(), 1u);
    live.pointer.press({240, 180}, PointerEventButton::right);
    live.pointer.release(PointerEventButton::right);
    EXPECT_EQ(asked.back(), "40,30");
    EXPECT_EQ(filters.back(), "t all");
    // Closed again, so that no popup outlives the window.
    live.pointer.click({5, 5});
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::ui
