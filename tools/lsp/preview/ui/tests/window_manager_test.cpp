// The window manager's handlers, headless: which floating editor each opens
// or closes, what it remembers, and where an edited value goes. The global is
// internal to the editing UI, so a small harness beside its sources exports it
// with the globals it talks to.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "interpreter/api.h"
#include "lsp/preview/ui/ui_sources.h"

namespace tarno_lsp::preview::ui {
namespace {

using i_tarno_core::string::SharedString;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;
using tarno_interpreter::ComponentInstance;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;

// The calls the harness makes stand for those of the property rows, the
// simulation-data editors and the colour picker.
constexpr const char* kWindowManagerHarness = R"tarno(
import { Api, BrushKind, PropertyValueKind } from "api.tarno";
import { PickerData } from "picker-data.tarno";
import { TableData } from "table-data.tarno";
import { WindowManager } from "window-manager.tarno";

export { Api, PickerData, TableData, WindowManager }

export component Harness inherits Window {
    public function open-property-picker() {
        WindowManager.show-property-color-picker(
            { name: "background", value: { kind: PropertyValueKind.Brush, brush-kind: BrushKind.linear,
                value-brush: #102030, gradient-stops: [{ color: #ff0000, position: 0 }, { color: #00ff00, position: 1 }] } },
            { id: "box", offset: 12, source-uri: "file:///main.tarno", source-version: 4 });
    }
    public function open-colour-picker() {
        Api.recent-colors = [#22ee44];
        WindowManager.show-property-color-picker(
            { name: "color", value: { kind: PropertyValueKind.Color, code: "#c03010", value-brush: #c03010 } },
            { id: "label", offset: 30, source-uri: "file:///main.tarno", source-version: 4 });
    }
    public function open-data-picker() {
        WindowManager.show-preview-data-color-picker("Main", { name: "tint", has-getter: true, has-setter: true },
            { kind: PropertyValueKind.Color, value-brush: #445566 });
    }
    public function open-table() {
        WindowManager.show-preview-data-table-editor("Store", { name: "rows", has-getter: true });
    }
}
)tarno";

const tarno_interpreter::ComponentDefinition& harness() {
  static const tarno_interpreter::BuildResult result = tarno_interpreter::build_from_source(
      kWindowManagerHarness, ui_path("window-manager-harness.tarno"), ui_configuration());
  auto found = result.components.find("Harness");
  if (found == result.components.end()) {
    std::string words;
    for (const auto& diagnostic : result.diagnostics) words += diagnostic.to_string() + "\n";
    ADD_FAILURE() << words;
    std::abort();
  }
  return found->second;
}

std::string text(const Value& value) {
  const SharedString* string = value.get_if<SharedString>();
  return string ? std::string(string->as_str()) : tarno_interpreter::debug_string(value);
}

// A live harness with every `Api` callback the window manager calls recorded
// as "name(arg, ...)", strings bare and other values in their debug form.
struct Live {
  std::shared_ptr<i_tarno_core::testing::TestPlatformState> state = TestPlatform::install();
  ComponentInstance instance = harness().create(TestWindowAdapter::make());
  std::vector<std::string> calls;
  std::string simulation_data_answer;

  Live() {
    record("set-code-binding");
    record("set-json-preview-data", [this] { return Value::string(simulation_data_answer); });
    record("as-tarno-brush", [] { return Value::string("@linear-gradient(90deg, red 0%, lime 100%)"); });
    record("get-property-value-table");
    // The engine's copy of a gradient's stops, which the picker starts from;
    // not one of the calls the tests look at.
    EXPECT_TRUE(instance.set_global_callback("Api", "clone-gradient-stops",
                                             [](std::span<const Value> arguments) { return arguments[0]; }));
  }

  void record(
      const char* name, std::function<Value()> answer = [] { return Value(); }) {
    EXPECT_TRUE(instance.set_global_callback("Api", name, [this, name, answer](std::span<const Value> arguments) {
      std::string call = std::string(name) + "(";
      for (std::size_t i = 0; i < arguments.size(); ++i) call += (i ? ", " : "") + text(arguments[i]);
      calls.push_back(call + ")");
      return answer();
    }));
  }

  void run(const char* function) { ASSERT_TRUE(instance.invoke(function, {})); }
  void call(const char* callback, std::vector<Value> arguments = {}) {
    ASSERT_TRUE(instance.invoke_global("WindowManager", callback, arguments));
  }
  Value get(const char* global, const char* name) const { return *instance.get_global_property(global, name); }
  Value manager(const char* name) const { return get("WindowManager", name); }
  bool flag(const char* name) const { return *manager(name).get_if<bool>(); }
  // "picker table stop" for the editors shown.
  std::string shown() const {
    std::string out;
    if (flag("showing-color-picker")) out += "picker ";
    if (flag("showing-table-editor")) out += "table ";
    if (flag("showing-gradient-stop-picker")) out += "stop ";
    return out;
  }
  std::string mode() const { return manager("edit-mode").get_if<tarno_interpreter::EnumerationValue>()->variant; }
  std::string field(const char* name, const char* field) const {
    return text(*manager(name).get_if<Struct>()->get_field(field));
  }
};

TEST(WindowManager, APropertyPickerWritesTheElementsSource) {
  on_fresh_thread([] {
    Live live;
    live.run("open-property-picker");
    EXPECT_EQ(live.shown(), "picker ");
    EXPECT_EQ(live.mode(), "element-property");
    EXPECT_EQ(live.field("edited-property", "name"), "background");
    EXPECT_EQ(live.field("edited-element", "id"), "box");
    // The picker starts from the property's value.
    EXPECT_EQ(*live.get("PickerData", "is-brush").get_if<bool>(), true);
    EXPECT_EQ(live.get("PickerData", "brush-kind"), Value::enumeration("BrushKind", "linear"));
    live.call("apply-property-code", {Value::string("Colors.red")});
    EXPECT_EQ(live.calls, std::vector<std::string>{
                              "set-code-binding(file:///main.tarno, Value::Number(4.0), Value::Number(12.0), "
                              "background, Colors.red)"});
    // A brush applied in this mode goes nowhere: the source takes code only.
    live.call("apply-picker-brush");
    EXPECT_EQ(live.calls.size(), 1u);
  });
}

// The solid tab starts from the value the property has, not the colour picked last.
TEST(WindowManager, ASolidColourPickerStartsFromThePropertysValue) {
  on_fresh_thread([] {
    Live live;
    live.run("open-colour-picker");
    EXPECT_EQ(live.get("PickerData", "current-tab"), Value::enumeration("PickerTab", "color"));
    EXPECT_EQ(live.get("PickerData", "current-color"),
              Value(i_tarno_core::graphics::Brush(i_tarno_core::graphics::Color::from_packed_argb(0xffc03010))));
  });
}

TEST(WindowManager, AGradientStopPickerOpensOnTopAndClosesAlone) {
  on_fresh_thread([] {
    Live live;
    live.run("open-property-picker");
    live.call("show-gradient-stop-picker");
    EXPECT_EQ(live.shown(), "picker stop ");
    // The stop's colour is the one being picked.
    EXPECT_EQ(live.get("PickerData", "current-color"),
              *live.instance.get_global_property("PickerData", "gradient-stops")
                   ->get_if<tarno_interpreter::ModelValue>()
                   ->row_data(0)
                   ->get_if<Struct>()
                   ->get_field("color"));
    live.call("close-gradient-stop-picker");
    EXPECT_EQ(live.shown(), "picker ");
    EXPECT_EQ(live.field("edited-property", "name"), "background");
  });
}

TEST(WindowManager, ClosingThePickerForgetsTheEditUnlessATableIsOpen) {
  on_fresh_thread([] {
    Live live;
    live.run("open-table");
    EXPECT_EQ(live.shown(), "table ");
    EXPECT_EQ(live.calls, std::vector<std::string>{"get-property-value-table(Store, rows)"});
    EXPECT_EQ(text(live.get("TableData", "container")), "Store");
    // A colour cell of the table opens the picker over it; closing the picker
    // returns to the table with its edit intact.
    live.run("open-data-picker");
    live.call("show-gradient-stop-picker");
    EXPECT_EQ(live.shown(), "picker table stop ");
    live.call("close-color-picker");
    EXPECT_EQ(live.shown(), "table ");
    EXPECT_EQ(live.mode(), "preview-data");
    // Without the table, closing the picker closes everything and forgets.
    live.call("hide-floating-widgets");
    live.run("open-property-picker");
    live.call("close-color-picker");
    EXPECT_EQ(live.shown(), "");
    EXPECT_EQ(live.mode(), "element-property");
    EXPECT_EQ(live.field("edited-element", "source-uri"), "");
    EXPECT_EQ(live.field("edited-property", "name"), "");
    EXPECT_EQ(*live.get("PickerData", "is-brush").get_if<bool>(), false);
    EXPECT_EQ(live.get("PickerData", "brush-mode"), Value::enumeration("BrushMode", "color"));
    // The simulation-data side of the edit is never forgotten.
    EXPECT_EQ(text(live.manager("edited-container")), "Main");
  });
}

TEST(WindowManager, SimulationDataValuesAreSentAsJsonStringsOnce) {
  on_fresh_thread([] {
    Live live;
    live.run("open-data-picker");
    EXPECT_EQ(live.shown(), "picker ");
    EXPECT_EQ(live.mode(), "preview-data");
    EXPECT_EQ(live.field("edited-preview-data", "name"), "tint");
    live.simulation_data_answer = "No preview loaded";
    live.call("apply-picker-brush");
    ASSERT_EQ(live.calls.size(), 2u);
    EXPECT_TRUE(live.calls[0].starts_with("as-tarno-brush(Value::Enumeration")) << live.calls[0];
    EXPECT_EQ(live.calls[1],
              "set-json-preview-data(Main, tint, \"@linear-gradient(90deg, red 0%, lime 100%)\", "
              "Value::Bool(true))");
    EXPECT_EQ(text(live.manager("preview-data-error")), "No preview loaded");
    EXPECT_EQ(text(live.manager("picker-brush-code")), "@linear-gradient(90deg, red 0%, lime 100%)");
    // The same text again is applied but marked unchanged; the last text is
    // shared with plain strings, which go between quotes unescaped.
    live.simulation_data_answer = "";
    live.call("apply-picker-brush");
    EXPECT_EQ(live.calls[3],
              "set-json-preview-data(Main, tint, \"@linear-gradient(90deg, red 0%, lime 100%)\", "
              "Value::Bool(false))");
    EXPECT_EQ(text(live.manager("preview-data-error")), "");
    live.call("apply-preview-data-string", {Value::string("say \"hi\"")});
    live.call("apply-preview-data-string", {Value::string("say \"hi\"")});
    ASSERT_EQ(live.calls.size(), 6u);
    EXPECT_EQ(live.calls[4], "set-json-preview-data(Main, tint, \"say \"hi\"\", Value::Bool(true))");
    EXPECT_EQ(live.calls[5], "set-json-preview-data(Main, tint, \"say \"hi\"\", Value::Bool(false))");
    EXPECT_EQ(text(live.manager("last-sent-value")), "\"say \"hi\"\"");
  });
}

TEST(WindowManager, WithATableOpenValuesGoToItsCurrentCell) {
  on_fresh_thread([] {
    Live live;
    live.record("set-property-value-table");
    live.run("open-table");
    live.run("open-data-picker");
    live.calls.clear();
    // The value goes into the table editor's current cell, which writes its
    // whole table back; nothing goes to the edited value itself.
    live.call("apply-picker-brush");
    ASSERT_EQ(live.calls.size(), 3u) << ::testing::PrintToString(live.calls);
    EXPECT_TRUE(live.calls[0].starts_with("as-tarno-brush(")) << live.calls[0];
    EXPECT_TRUE(live.calls[1].starts_with("set-property-value-table(Store, rows, ")) << live.calls[1];
    // The table was taken, so it is loaded again.
    EXPECT_EQ(live.calls[2], "get-property-value-table(Store, rows)");
    live.call("apply-preview-data-string", {Value::string("x")});
    ASSERT_EQ(live.calls.size(), 5u) << ::testing::PrintToString(live.calls);
    EXPECT_TRUE(live.calls[3].starts_with("set-property-value-table(Store, rows, ")) << live.calls[3];
    // Nothing was sent as a simulation-data value, so nothing counts as last sent.
    EXPECT_EQ(text(live.manager("last-sent-value")), "");
  });
}

TEST(WindowManager, APropertyPickerAfterADataEditStopsApplyingBrushes) {
  on_fresh_thread([] {
    Live live;
    live.run("open-data-picker");
    live.run("open-property-picker");
    EXPECT_EQ(live.mode(), "element-property");
    live.call("apply-picker-brush");
    EXPECT_TRUE(live.calls.empty());
    // Strings still go to the simulation data, whatever the mode.
    live.call("apply-preview-data-string", {Value::string("x")});
    EXPECT_EQ(live.calls, std::vector<std::string>{"set-json-preview-data(Main, tint, \"x\", Value::Bool(true))"});
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::ui
