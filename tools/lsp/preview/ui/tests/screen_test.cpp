// The preview window on a real X server through the desktop backend and the
// software renderer: what it shows with the panels shown and hidden, and the
// floating table editor and the remote panel on their own, pixel for pixel
// against small golden pictures.
#include <gtest/gtest.h>

#include <string>

// The editing UI's headers before X11's, whose macros (None) they would meet.
#include "lsp/preview/ui/embedded_fonts.h"
#include "lsp/preview/ui/preview_ui.h"
#include "lsp/preview/ui/property_panel_lines.h"
#include "lsp/preview/ui/ui_sources.h"
#include "lsp/preview/ui/tests/ui_harness.h"

#include "backends/desktop/tests/desktop_fixture.h"
#include "core/context/tarno_context.h"
#include "core/model/model.h"
#include "core/textlayout/sharedrichtext/font_context.h"
#include "lsp/preview/ui/tests/screen_window.h"

namespace tarno_lsp::preview::ui {
namespace {

using i_tarno_backend_desktop::Backend;
using i_tarno_backend_desktop::testing::OnXServer;
using i_tarno_backend_desktop::testing::with_desktop;

// Logical size of the window in the two tests that show the whole PreviewUi. The pictures of
// PreviewUiScreen were taken at this size, so changing either number changes every one of those
// comparisons.
constexpr float kWidth = 800, kHeight = 500;

// One row of the table further down, filled by position, so the order of the fields matters.
// `name` serves twice: with its hyphens it is the picture's file name, without them the test's
// name.
struct ScreenCase {
  const char* name;
  // Given as a braced list of flags. The sixth is the console's: the drag test below sets that one
  // alone and finds the console open.
  PreviewUserSettings settings;
  // When true, the diagnostic summary is set to errors before the first frame; otherwise the
  // summary is left as the UI starts with it.
  bool errors = false;
  bool show_preview_ui = true;
  // The status line's text, beside the newest message in the console's bar.
  const char* status = "";
};

class PreviewUiScreen : public OnXServer, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(PreviewUiScreen, MatchesItsPicture) {
  const ScreenCase& c = GetParam();
  // Static, so the UI is compiled once, by the first case that runs, and every later case makes
  // its window from the same build. If compiling fails, each case stops at the next line.
  static const UiBuild build = compile_preview_ui();
  ASSERT_TRUE(build.root);
  // The ASSERT macros in here return from the lambda only, so a failed one also skips the steps
  // after it, including the hide at the end.
  with_desktop([&](Backend& backend) {
    auto adapter = testing::desktop_window(backend);
    ASSERT_TRUE(adapter);
    auto ui = PreviewUi::create_from(*build.root, adapter);
    ASSERT_TRUE(ui) << ui.error();
    // Settings, summary and message all go in before the window is shown, so the frames that
    // follow are laid out with them already in place.
    ui->apply_user_settings(c.settings);
    ui->api().set_show_preview_ui(c.show_preview_ui);
    if (c.errors) ui->api().set_diagnostic_summary(DiagnosticSummary::errors);
    // Pushed in every case, whatever its settings, so the console always has one message to show.
    ui->api().push_log_message({"file:///main.tarno", "unknown property 'colour'", 3, 7, LogMessageLevel::Error});
    adapter->set_size(i_tarno_core::LogicalSize{kWidth, kHeight});
    ASSERT_TRUE(testing::shows_a_frame(backend, *adapter));
    // Let the change handlers and the frames after them settle.
    testing::settle(backend);
    // Once the canvas has written its first hint, which empties the line.
    if (*c.status != 0) {
      // The property is set by name on the StatusLineApi global. A failure to set it stops the
      // case here, rather than leaving a picture that differs for no visible reason.
      auto written = ui->instance().set_global_property("StatusLineApi", "help-text",
                                                         tarno_interpreter::Value::string(c.status));
      ASSERT_TRUE(written) << tarno_interpreter::display(written.error());
      testing::settle(backend);
    }
    // EXPECT rather than ASSERT, so that a picture that differs still lets the window be hidden
    // below.
    EXPECT_TRUE(testing::shows_case_picture(*adapter, std::string(c.name) + ".png"));
    (void)adapter->window().hide();
  });
}

INSTANTIATE_TEST_SUITE_P(
    Panels, PreviewUiScreen,
    ::testing::Values(ScreenCase{"panels-hidden", {}},
                      ScreenCase{"panels-shown", {false, true, true, true, true, true}},
                      ScreenCase{"properties-and-console", {false, false, true, false, false, true}},
                      ScreenCase{"out-of-date", {}, true},
                      ScreenCase{"without-editing-ui", {false, true, true, true, true, true}, false, false},
                      // Too long for its share of the bar: its end gives way to an ellipsis.
                      ScreenCase{"status-line-elided", {}, false, true,
                                 "<click> select element in current component, <right-click> to select "
                                 "interactively, <control-click> to select an element in any component"}),
    [](const ::testing::TestParamInfo<ScreenCase>& info) {
      // GoogleTest takes only letters, digits and underscores in these names, so "out-of-date"
      // becomes "outofdate". Two names that differ only in their hyphens would collide.
      std::string name = info.param.name;
      std::erase(name, '-');
      return name;
    });

// A panel placed alone in a window by a small harness source, fed through `Api`.
struct PanelCase {
  const char* name;
  // Must give exactly one exported component, which the test checks before it takes the first.
  const char* source;
  float width, height;
  // A plain function pointer, so a feeder cannot carry state of its own. It is called without a
  // check and therefore must be set, even when there is nothing to feed.
  void (*feed)(const Api& api);
  // The pointer is taken off the window first, so that nothing in it is hovered.
  bool pointer_away = false;
};

class PanelScreen : public OnXServer, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(PanelScreen, MatchesItsPicture) {
  const PanelCase& c = GetParam();
  with_desktop([&](Backend& backend) {
    // Unlike the whole UI above, each case compiles its own harness, as the sources differ from
    // case to case.
    tarno_interpreter::BuildResult built =
        tarno_interpreter::build_from_source(c.source, ui_path("harness.tarno"), ui_configuration());
    // Also guards the use of begin() below: a source that does not compile to a component ends the
    // case here.
    ASSERT_EQ(built.components.size(), 1u);
    auto adapter = testing::desktop_window(backend);
    ASSERT_TRUE(adapter);
    tarno_interpreter::ComponentInstance instance = built.components.begin()->second.create(adapter);
    // The data is in place before the window is sized and shown. The Api is a temporary that ends
    // with this statement, so a feeder must not let a callback keep the reference it is given.
    c.feed(Api(instance));
    adapter->set_size(i_tarno_core::LogicalSize{c.width, c.height});
    ASSERT_TRUE(testing::shows_a_frame(backend, *adapter));
    testing::settle(backend);
    if (c.pointer_away) {
      auto& x = *i_tarno_backend_desktop::testing::XServer::get();
      const Window target = i_tarno_backend_desktop::testing::XServer::x_window(adapter->native_window()->sdl());
      // 40 past both the width and the height: for the 284 by 560 case the pointer goes to (324,
      // 600), beyond the window's lower right corner.
      x.move_pointer(target, static_cast<int>(c.width) + 40, static_cast<int>(c.height) + 40);
      // Long enough for what fades under the pointer to fade out.
      testing::settle(backend, 15, std::chrono::milliseconds(30));
    }
    EXPECT_TRUE(testing::shows_case_picture(*adapter, std::string(c.name) + ".png"));
    (void)adapter->window().hide();
  });
}

// The console's rectangle in the window, found by its element in the root's source.
tarno_interpreter::HighlightedRect console_rect(const PreviewUi& ui) {
  std::string_view source = *ui_file(kRootSource);
  // The offset is that of the type name, past the 11 characters of "console := ", not that of the
  // element's id. The search text must match the root source exactly, so renaming the element or
  // changing its spacing there means changing it here too.
  const std::size_t at = source.find("console := ConsolePanel") + std::string_view("console := ").size();
  auto rects = ui.instance().component_positions(ui_path(kRootSource), static_cast<std::uint32_t>(at));
  // With several positions the first is taken; with none a default rectangle is returned instead
  // of reading from an empty list.
  return rects.empty() ? tarno_interpreter::HighlightedRect{} : rects[0];
}

using EditingUiFonts = OnXServer;

// The tests' fonts have neither family, so before the editing UI registers its own
// the texts would come in another face; after, both families, at the console's
// weight too, are the faces compiled into the program.
TEST_F(EditingUiFonts, TheTextsAndTheConsoleAreSetInTheEmbeddedFaces) {
  static const UiBuild build = compile_preview_ui();
  ASSERT_TRUE(build.root);
  with_desktop([&](Backend& backend) {
    auto adapter = testing::desktop_window(backend);
    ASSERT_TRUE(adapter);
    const i_tarno_core::context::TarnoContext& context = adapter->window().inner().context();
    // Gives the address of the resolved font's bytes, or null when the query finds nothing.
    // Comparing addresses tells the embedded face itself from another font of the same family. The
    // borrow of the font context lasts for one call only, so none is held while the UI is created.
    const auto face_of = [&](std::string_view family, std::int32_t weight) -> const std::uint8_t* {
      i_tarno_core::sharedrichtext::FontContextBorrow fonts(context);
      const auto* resolved =
          fonts->query_font({i_tarno_core::string::SharedString(family), weight, std::nullopt, std::nullopt, false});
      return resolved ? resolved->font.data.bytes().data() : nullptr;
    };
    // Checked before the UI exists, so that the equalities below can be put down to create_from
    // and not to fonts that were there all along.
    for (const embedded::EmbeddedFont& font : embedded::fonts())
      EXPECT_NE(face_of(font.family, 400), font.bytes.data()) << font.family << " is installed";
    auto ui = PreviewUi::create_from(*build.root, adapter);
    ASSERT_TRUE(ui) << ui.error();
    const auto fonts = embedded::fonts();
    // The indices rest on the order of embedded::fonts(): Inter first, Source Code Pro second.
    // Each family is asked for at two weights and must give the same bytes, as one embedded font
    // serves both.
    EXPECT_EQ(face_of("Inter", 400), fonts[0].bytes.data());
    EXPECT_EQ(face_of("Inter", 600), fonts[0].bytes.data());
    EXPECT_EQ(face_of("Source Code Pro", 400), fonts[1].bytes.data());
    EXPECT_EQ(face_of("Source Code Pro", 200), fonts[1].bytes.data());
  });
}

using ConsoleOnScreen = OnXServer;

// The real pointer on the bar's top edge: up enlarges the open console and
// the size stays after the release; far down closes it during the drag.
TEST_F(ConsoleOnScreen, ThePointerDragsTheConsolesEdge) {
  static const UiBuild build = compile_preview_ui();
  ASSERT_TRUE(build.root);
  with_desktop([&](Backend& backend) {
    auto adapter = testing::desktop_window(backend);
    ASSERT_TRUE(adapter);
    auto ui = PreviewUi::create_from(*build.root, adapter);
    ASSERT_TRUE(ui) << ui.error();
    // Opens the console and leaves the other panels closed.
    ui->apply_user_settings({false, false, false, false, false, true});
    adapter->set_size(i_tarno_core::LogicalSize{kWidth, kHeight});
    ASSERT_TRUE(testing::shows_a_frame(backend, *adapter));
    // Hides testing::settle within this test: three turns of 30 ms unless told otherwise.
    auto settle = [&](int rounds = 3) { testing::settle(backend, rounds, std::chrono::milliseconds(30)); };
    settle();
    // 176 in all: 56 that the drag leaves alone and 120 that it changes. An ASSERT, because the
    // heights expected later are counted from this start.
    ASSERT_EQ(console_rect(*ui).height, 56 + 120);
    auto& x = *i_tarno_backend_desktop::testing::XServer::get();
    const Window target = i_tarno_backend_desktop::testing::XServer::x_window(adapter->native_window()->sdl());
    // Presses on the edge, moves `count` times by `step` pixels, negative being up, and releases.
    // The loop gets a turn after each event, so the UI handles the moves one by one and not as a
    // single jump.
    auto drag = [&](int step, int count) {
      const int px = 400;
      // Read anew for each drag, as the drag before has moved the edge; 2 pixels down puts the
      // pointer just inside the bar.
      int py = static_cast<int>(console_rect(*ui).y) + 2;
      x.move_pointer(target, px, py);
      settle(1);
      x.button(1, true);
      settle(1);
      for (int i = 0; i < count; ++i) {
        py += step;
        x.move_pointer(target, px, py);
        settle(1);
      }
      x.button(1, false);
      settle();
    };
    // Six steps of 10 pixels up add 60 to the 120, which gives the 180 below.
    drag(-10, 6);
    EXPECT_TRUE(ui->show_console());
    EXPECT_EQ(console_rect(*ui).height, 56 + 180);
    // Twelve steps of 20 are 240 pixels down, more than the 180 there is to give up, so the
    // console closes and only 28 of its height remains.
    drag(20, 12);
    EXPECT_FALSE(ui->show_console());
    EXPECT_EQ(console_rect(*ui).height, 28);
    (void)adapter->window().hide();
  });
}

using tarno_interpreter::Struct;
using tarno_interpreter::Value;
using Rows = i_tarno_core::model::VecModel<Value>;

// Exports Api, through which the feeders write, and a single component, as PanelScreen requires.
// The view fills the window, so the case's size is also the view's size.
constexpr const char* kRemoteHarness = R"tarno(
import { Api } from "api.tarno";
import { RemotePreviewView } from "remote-preview-view.tarno";
export { Api }
export component Harness inherits Window {
    RemotePreviewView { width: 100%; height: 100%; }
}
)tarno";

// One record of the list of viewers. `name` is used for the id as well, so a viewer without a name
// also has an empty id; host, port and last-seen are the same for all of them.
Value viewer(const char* name, const char* address, bool compatible, const char* reason) {
  return Value(Struct{{"id", Value::string(name)},
                      {"host", Value::string("viewer.local")},
                      {"incompatibility-reason", Value::string(reason)},
                      {"name", Value::string(name)},
                      {"serial-port", Value::string("")},
                      {"addresses", Value(Rows::make({Value::string(address)}))},
                      {"last-seen", Value::number(1)},
                      {"port", Value::number(9000)},
                      {"compatible", Value::boolean(compatible)}});
}

// Three rows that differ in kind: a named viewer, one known only by its address, and one that is
// incompatible and carries a reason. The connection is then put in the state that asks for a
// pairing code, of six characters, for the first of them.
void feed_remote(const Api& api) {
  api.set_remote_discovered_viewers(Rows::make({viewer("Kitchen phone", "10.0.0.7", true, ""),
                                                viewer("", "10.0.0.9", true, ""),
                                                viewer("Old tablet", "10.0.0.8", false, "Viewer runs Tarno 1.0")}));
  api.set_remote_connection_target("Kitchen phone");
  api.set_remote_pairing_code_length(6);
  api.set_remote_connection_state(RemoteConnectionState::pairing_required);
}

// Leaves Api at its defaults; it exists because the test always calls a feeder.
void feed_searching(const Api&) {}

// The sizes given to WindowGlobal repeat those of the cases that use this source, 360 by 200, and
// must change with them. TableData is exported as well because feed_table calls into it by name.
constexpr const char* kTableHarness = R"tarno(
import { Api, WindowGlobal } from "api.tarno";
import { TableData } from "table-data.tarno";
import { TableEditor } from "table-editor.tarno";
export { Api, TableData }
export component Harness inherits Window {
    init => {
        WindowGlobal.window-width = 360px;
        WindowGlobal.window-height = 200px;
    }
    TableEditor { x: 20px; y: 20px; }
}
)tarno";

void feed_table(const Api& api) {
  // Called before any handler is set, this gives a property value with its fields at their
  // defaults. Each cell starts from a copy and changes only the text it displays.
  Value blank = Value(api.invoke_get_property_value()("", ""));
  auto cell = [&](const char* text) {
    Value value = blank;
    value.get_if<Struct>()->set_field("display-string", Value::string(text));
    return value;
  };
  Struct table{{"headers", Value(Rows::make({Value::string("name"), Value::string("age")}))},
               {"values", Value(Rows::make({Value(Rows::make({cell("Ann"), cell("31")})),
                                            Value(Rows::make({cell("Bo"), cell("7")}))}))},
               {"is-array", Value::boolean(true)}};
  // Set before the call below opens the editor, and holding its own copy of the table, since the
  // local one ends with this function while the handler stays.
  api.on_get_property_value_table([table](std::string, std::string) { return table; });
  std::vector<Value> arguments{Value::string("<MAIN>"), Value(Struct{{"name", Value::string("people")},
                                                                     {"has-getter", Value::boolean(true)},
                                                                     {"has-setter", Value::boolean(true)},
                                                                     {"edit-mode", Value::number(2)}})};
  // A failure here returns from this function only; the test goes on to its picture.
  ASSERT_TRUE(api.root().invoke_global("TableData", "edit-value", arguments));
}

// The same editor, and the picker on the same floating panel, in the dark scheme.
constexpr const char* kDarkTableHarness = R"tarno(
import { Palette } from "std-widgets.tarno";
import { Api, WindowGlobal } from "api.tarno";
import { TableData } from "table-data.tarno";
import { TableEditor } from "table-editor.tarno";
export { Api, TableData }
export component Harness inherits Window {
    init => {
        Palette.color-scheme = ColorScheme.dark;
        WindowGlobal.window-width = 360px;
        WindowGlobal.window-height = 200px;
    }
    background: Palette.background;
    TableEditor { x: 20px; y: 20px; }
}
)tarno";

// Here too the WindowGlobal sizes repeat the case's, 280 by 420. The backdrop is a fixed grey
// rather than the palette's background, so it does not follow the colour scheme.
constexpr const char* kDarkPickerHarness = R"tarno(
import { Palette } from "std-widgets.tarno";
import { Api, WindowGlobal } from "api.tarno";
import { ColorPicker } from "color-picker.tarno";
export { Api }
export component Harness inherits Window {
    init => {
        Palette.color-scheme = ColorScheme.dark;
        WindowGlobal.window-width = 280px;
        WindowGlobal.window-height = 420px;
    }
    background: #808080;
    ColorPicker { x: 20px; y: 20px; }
}
)tarno";

void feed_picker(const Api& api) { testing::answer_colors(api); }

// The properties panel with its header over an element that has no id: the
// "id" label is italic, thin and half transparent.
constexpr const char* kPropertiesHarness = R"tarno(
import { Api } from "api.tarno";
import { PropertyView } from "property-view.tarno";
export { Api }
export component Harness inherits Window {
    PropertyView { x: 2px; y: 0px; width: 280px; height: root.height; show-properties: true; }
}
)tarno";

void feed_element_without_id(const Api& api) {
  answer_property_panel_lines(api);
  api.set_current_element({"", "", 40, "file:///main.tarno", 1, "Rectangle"});
  // An empty model, so the panel has no property rows to list below its header.
  api.set_properties(Rows::make(std::vector<Value>{}));
}

// One property row. The type name is "length" for every row, even the boolean and the string; what
// tells the rows apart is the kind inside `value`.
Value listed(const char* name, Struct value) {
  return Value(Struct{{"name", Value::string(name)}, {"type-name", Value::string("length")}, {"value", Value(value)}});
}

// Two groups, the second without a name, of rows of several kinds.
void feed_element_with_groups(const Api& api) {
  answer_property_panel_lines(api);
  api.set_current_element({"Card", "box", 40, "file:///main.tarno", 1, "Rectangle"});
  auto kind = [](const char* name) { return Value::enumeration("PropertyValueKind", name); };
  // Each record sets only the fields its kind needs: a number with its list of units here, then an
  // expression kept as code, a checked boolean and a plain string.
  Struct width{{"kind", kind("Float")},
               {"value-float", Value::number(12)},
               {"code", Value::string("12px")},
               {"visual-items", Value(Rows::make({Value::string("px"), Value::string("cm")}))}};
  Struct code{{"kind", kind("Code")}, {"code", Value::string("parent.width / 2")}};
  Struct checked{{"kind", kind("Boolean")}, {"value-bool", Value::boolean(true)}, {"code", Value::string("true")}};
  Struct text{{"kind", kind("String")}, {"value-string", Value::string("Press me")}};
  auto group = [](const char* name, std::vector<Value> rows) {
    return Value(Struct{{"group-name", Value::string(name)}, {"properties", Value(Rows::make(std::move(rows)))}});
  };
  api.set_properties(Rows::make({group("Geometry", {listed("width", width), listed("height", code)}),
                                 group("", {listed("checkable", checked), listed("text", text)})}));
}

// For the properties cases, 284 is the panel's 280 plus 2 on either side. The two table cases
// share one feeder and differ only in the scheme their source sets.
INSTANTIATE_TEST_SUITE_P(
    Panels, PanelScreen,
    ::testing::Values(PanelCase{"remote-pairing", kRemoteHarness, 720, 560, feed_remote},
                      PanelCase{"remote-searching", kRemoteHarness, 560, 720, feed_searching},
                      PanelCase{"table-editor", kTableHarness, 360, 200, feed_table},
                      PanelCase{"table-editor-dark", kDarkTableHarness, 360, 200, feed_table},
                      PanelCase{"color-picker-dark", kDarkPickerHarness, 280, 420, feed_picker},
                      PanelCase{"properties-without-id", kPropertiesHarness, 284, 120, feed_element_without_id},
                      PanelCase{"properties-with-groups", kPropertiesHarness, 284, 560, feed_element_with_groups, true}),
    [](const ::testing::TestParamInfo<PanelCase>& info) {
      std::string name = info.param.name;
      std::erase(name, '-');
      return name;
    });

}  // namespace
}  // namespace tarno_lsp::preview::ui
