// The canvas and the library on a real X server through the desktop backend:
// real pointer input through XTest selects, resizes and drops, and the canvas
// with a selection frame is checked pixel for pixel against a small golden
// picture.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// The editing UI's headers before X11's, whose macros (None) they would meet.
#include "lsp/preview/ui/api.h"
#include "lsp/preview/ui/ui_sources.h"

#include "backends/desktop/tests/desktop_fixture.h"
#include "core/context/tarno_context.h"
#include "core/model/model.h"
#include "lsp/preview/ui/tests/screen_window.h"

namespace tarno_lsp::preview::ui {
namespace {

using i_tarno_backend_desktop::Backend;
using i_tarno_backend_desktop::DesktopWindowAdapter;
using i_tarno_backend_desktop::testing::OnXServer;
using i_tarno_backend_desktop::testing::with_desktop;
using i_tarno_backend_desktop::testing::XServer;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;

constexpr const char* kDesign = R"tarno(
export component Design inherits Rectangle {
    preferred-width: 200px;
    preferred-height: 100px;
    background: #c04040;
}
)tarno";

// The canvas of 400 by 300 (the design at (100, 100)) beside the 240 wide
// library, in a window of 640 by 300.
constexpr const char* kHarness = R"tarno(
import { Api, StatusLineApi } from "api.tarno";
import { LibraryView } from "library-view.tarno";
import { PreviewView } from "preview-view.tarno";
export { Api, StatusLineApi }
export component ScreenHarness inherits Window {
    in property <bool> show-library: true;
    HorizontalLayout {
        padding: 0px;
        spacing: 0px;
        if root.show-library: LibraryView { known-components: Api.known-components; }
        PreviewView { design-mode: true; }
    }
}
)tarno";

// Builds live for the whole program: the compiler's trees go with the process.
const tarno_interpreter::ComponentDefinition& definition_of(const std::string& source,
                                                            const i_tarno_compiler::SourcePath& path) {
  static auto* builds = new std::map<std::string, tarno_interpreter::BuildResult>();
  auto [it, fresh] = builds->try_emplace(source);
  if (fresh) it->second = tarno_interpreter::build_from_source(source, path, ui_configuration());
  if (it->second.components.empty()) {
    for (const auto& diagnostic : it->second.diagnostics) ADD_FAILURE() << diagnostic.to_string();
    std::abort();
  }
  return it->second.components.begin()->second;
}

Value item(const char* name, int index) {
  return Value(Struct{{"source-url", Value::string("")}, {"name", Value::string(name)},
                      {"defined-at", Value::string("")}, {"index", Value::number(index)},
                      {"is-previewed", Value::boolean(false)}, {"is-exported", Value::boolean(false)},
                      {"is-user-component", Value::boolean(false)}});
}

Model catalogue() {
  std::vector<Value> basics{item("Button", 3), item("Text", 4)};
  std::vector<Value> categories{Value(Struct{{"category", Value::string("Basics")},
                                             {"file-url", Value::string("")},
                                             {"components", Value(i_tarno_core::model::VecModel<Value>::make(std::move(basics)))}})};
  return i_tarno_core::model::VecModel<Value>::make(std::move(categories));
}

std::string at(Length x, Length y) { return std::to_string(int(x.value)) + "," + std::to_string(int(y.value)); }

class CanvasScreen : public OnXServer {};

// Runs `body` with the harness shown in a window of 640 by 300 with one
// design loaded and, when asked, one picked selection frame at (20, 10) of
// 100 by 50.
void with_canvas(bool show_library, bool with_frame,
                 const std::function<void(Backend&, DesktopWindowAdapter&, Api&)>& body) {
  with_desktop([&](Backend& backend) {
    auto adapter = testing::desktop_window(backend);
    ASSERT_TRUE(adapter);
    auto instance = definition_of(kHarness, ui_path("screen-harness.tarno")).create(adapter);
    ASSERT_TRUE(instance.set_property("show-library", Value::boolean(show_library)));
    Api api(instance);
    api.set_known_components(catalogue());
    std::vector<tarno_interpreter::ComponentInstance> designs;
    api.set_resize_to_preferred_size(true);
    api.set_preview_area(ComponentFactory([&](const i_tarno_core::FactoryContext& context) {
      designs.push_back(definition_of(kDesign, i_tarno_compiler::SourcePath::file("/nonexistent-tarno-test/d.tarno"))
                            .create_embedded(context.parent_item_tree.downgrade(), context.parent_item_tree_index));
      return designs.back().item_tree();
    }));
    if (with_frame) {
      api.on_highlight_positions([](std::string, std::int32_t) {
        std::vector<Value> rows{Value(Struct{{"x", Value::number(20)}, {"y", Value::number(10)},
                                             {"width", Value::number(100)}, {"height", Value::number(50)},
                                             {"rotation", Value::number(0)}})};
        return i_tarno_core::model::VecModel<Value>::make(std::move(rows));
      });
      api.set_current_element({"", "", 7, "file:///design.tarno", 1, "Rectangle"});
    }
    adapter->set_size(i_tarno_core::LogicalSize{show_library ? 640.f : 400.f, 300});
    ASSERT_TRUE(testing::shows_a_frame(backend, *adapter));
    // The design is built with the first frame and sized one turn later.
    testing::settle(backend);
    body(backend, *adapter, api);
    (void)adapter->window().hide();
  });
}

// Real pointer input: moves in small steps with the button held between
// `from` and `to`, pumping the loop after each.
struct Pointer {
  Backend& backend;
  Window window;
  void settle() { testing::settle(backend, 3, std::chrono::milliseconds(15)); }
  void move(int x, int y) {
    XServer::get()->move_pointer(window, x, y);
    settle();
  }
  void button(bool press) {
    XServer::get()->button(1, press);
    settle();
  }
  void click(int x, int y) {
    move(x, y);
    button(true);
    button(false);
  }
  // The press is held a moment first, as a hand would, so that the scroll
  // view around a drag source hands the press on instead of flicking.
  void drag(int x1, int y1, int x2, int y2) {
    move(x1, y1);
    button(true);
    for (int i = 0; i < 10; ++i) settle();
    const int steps = 1 + std::max(std::abs(x2 - x1), std::abs(y2 - y1)) / 4;
    for (int i = 1; i <= steps; ++i) move(x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps);
    button(false);
  }
};

TEST_F(CanvasScreen, TheCanvasWithAFrameMatchesItsPicture) {
  with_canvas(false, true, [&](Backend&, DesktopWindowAdapter& adapter, Api&) {
    EXPECT_TRUE(testing::shows_case_picture(adapter, "canvas-with-frame.png"));
  });
}

TEST_F(CanvasScreen, ThePointerSelectsAndResizes) {
  with_canvas(true, true, [&](Backend& backend, DesktopWindowAdapter& adapter, Api& api) {
    ASSERT_TRUE(adapter.native_window());
    Pointer pointer{backend, XServer::x_window(adapter.native_window()->sdl())};
    std::vector<std::string> calls;
    api.on_select_at([&](Length x, Length y, bool) { calls.push_back("select-at " + at(x, y)); });
    api.on_selected_element_resize([&](Length x, Length y, Length w, Length h) {
      calls.push_back("resize " + at(x, y) + "," + at(w, h));
    });
    // The design lies at (340, 100) of the window, its frame at (360, 110).
    pointer.click(340 + 160, 100 + 80);
    pointer.drag(360 + 100, 110 + 50, 360 + 110, 110 + 56);
    EXPECT_EQ(calls, (std::vector<std::string>{"select-at 160,80", "resize 20,10,110,56"}));
  });
}

// A library entry dragged with the real pointer onto the design is dropped
// where the button is let go.
TEST_F(CanvasScreen, ALibraryEntryDraggedOntoTheDesignIsDroppedThere) {
  with_canvas(true, false, [&](Backend& backend, DesktopWindowAdapter& adapter, Api& api) {
    ASSERT_TRUE(adapter.native_window());
    Pointer pointer{backend, XServer::x_window(adapter.native_window()->sdl())};
    api.on_new_component_data([](std::int32_t index) {
      return DataTransfer::from_plain_text(i_tarno_core::string::SharedString("component " + std::to_string(index)));
    });
    std::vector<std::string> calls;
    api.on_can_drop([&](DataTransfer, Length, Length, bool) { return true; });
    api.on_drop([&](DataTransfer data, Length x, Length y) {
      const auto* text = data.plain_text();
      calls.push_back("drop " + (text ? std::string(text->as_str()) : std::string("<empty>")) + " " + at(x, y));
    });
    // Header 28px, the "Basics" heading 24px, then "Button"; the design lies
    // at (340, 100) of the window.
    pointer.drag(80, 64, 340 + 50, 100 + 40);
    EXPECT_EQ(calls, (std::vector<std::string>{"drop component 3 50,40"}));
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::ui
