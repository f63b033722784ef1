// The simulation data panel alone in a window, fed through `Api` the way the
// engine feeds it: one group per container, the placeholder before the first
// load, values written back as JSON with the engine's answer in the status
// line, and table values handed to the table editor.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/model.h"
#include "lsp/preview/ui/tests/live_window.h"
#include "lsp/preview/ui/tests/ui_harness.h"

namespace tarno_lsp::preview::ui {
namespace {

using i_tarno_core::items::AccessibleRole;
using i_tarno_core::string::SharedString;
using i_tarno_core::testing::on_fresh_thread;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;
using testing::Harness;
using Rows = i_tarno_core::model::VecModel<Value>;

constexpr const char* kDataViewHarness = R"tarno(
import { Api, StatusLineApi, WindowGlobal } from "api.tarno";
import { PreviewDataView } from "preview-data-view.tarno";
import { TableData } from "table-data.tarno";
import { WindowManager } from "window-manager.tarno";
export { Api, StatusLineApi, TableData }
export component Harness inherits Window {
    in-out property <bool> shown: true;
    out property <bool> table-editor: WindowManager.showing-table-editor;
    PreviewDataView {
        width: 280px;
        height: 100%;
        show-simulation-data <=> root.shown;
    }
}
)tarno";

struct Entry {
  std::string name;
  int edit_mode = 0;
  bool has_setter = true;
};

Value container(const std::string& id, const std::string& name, const std::vector<Entry>& entries) {
  std::vector<Value> rows;
  for (const Entry& entry : entries)
    rows.push_back(Value(Struct{{"name", Value::string(entry.name)},
                                {"has-getter", Value::boolean(true)},
                                {"has-setter", Value::boolean(entry.has_setter)},
                                {"edit-mode", Value::number(entry.edit_mode)}}));
  return Value(Struct{{"container-id", Value::string(id)},
                      {"container-name", Value::string(name)},
                      {"properties", Value(Rows::make(std::move(rows)))}});
}

std::string data_view_status(const Harness& harness) {
  const auto value = *harness.instance().get_global_property("StatusLineApi", "help-text");
  return std::string(value.get_if<SharedString>()->as_str());
}

TEST(PreviewDataView, WaitsForTheFirstLoadThenShowsOneGroupPerContainer) {
  on_fresh_thread([] {
    Harness harness(kDataViewHarness, 280, 600);
    Api api = harness.api();
    EXPECT_EQ(harness.texts(), (std::vector<std::string>{"Simulation Data", "Waiting for preview to load"}));
    api.set_preview_data(Rows::make({container("<MAIN>", "", {{"title"}, {"count"}}), container("Theme", "Theme", {})}));
    harness.advance();
    EXPECT_EQ(harness.texts(),
              (std::vector<std::string>{"Simulation Data", "User Properties", "title", "count", "Theme",
                                        "No \"in\", \"in-out\", or \"out\" property declared."}));
  });
}

// A group with entries starts open, one without them closed; a click toggles it.
TEST(PreviewDataView, GroupsOpenAndCloseFromTheirHeader) {
  on_fresh_thread([] {
    Harness harness(kDataViewHarness, 280, 600);
    Api api = harness.api();
    api.set_preview_data(Rows::make({container("<MAIN>", "Main", {{"title"}}), container("Theme", "Theme", {})}));
    harness.advance();
    auto y_of = [&](const char* text) { return harness.find(AccessibleRole::text, text)->rect.y; };
    const float theme_open = y_of("Theme");
    harness.click(Harness::centre(harness.find(AccessibleRole::text, "Main")->rect));
    harness.advance(300);
    EXPECT_LT(y_of("Theme"), theme_open);
    harness.click(Harness::centre(harness.find(AccessibleRole::text, "Main")->rect));
    harness.advance(300);
    EXPECT_EQ(y_of("Theme"), theme_open);
  });
}

// Each value is edited with the property panel's editor of its kind. The first
// write to an entry is reported as the first; the engine's answer goes to the
// status line, and an empty answer clears it.
TEST(PreviewDataView, ValuesAreWrittenAsJson) {
  on_fresh_thread([] {
    Harness harness(kDataViewHarness, 280, 600);
    Api api = harness.api();
    Value blank = Value(api.invoke_get_property_value()("", ""));
    api.on_get_property_value([&](std::string, std::string name) {
      Value value = blank;
      auto& fields = *value.get_if<Struct>();
      fields.set_field("kind", Value::enumeration("PropertyValueKind", name == "title" ? "String" : "Integer"));
      fields.set_field("value-string", Value::string("Hello"));
      fields.set_field("display-string", Value::string(name == "title" ? "Hello" : "3"));
      return *value.get_if<Struct>();
    });
    // The string editor writes its text as a literal, which the engine makes.
    api.on_string_to_code([](std::string text, bool, std::string, std::string, std::string) {
      return "\"" + text + "\"";
    });
    std::vector<std::string> writes;
    std::string answer;
    api.on_set_json_preview_data([&](std::string container, std::string name, std::string json, bool first) {
      writes.push_back(container + " " + name + " " + json + (first ? " first" : ""));
      return answer;
    });
    api.set_preview_data(Rows::make({container("<MAIN>", "Main", {{"title"}, {"count"}})}));
    harness.advance();
    auto fields = [&] {
      std::vector<testing::Shown> out;
      for (auto& item : testing::shown_items(harness.instance()))
        if (item.role == AccessibleRole::text_input) out.push_back(item);
      return out;
    };
    auto enter = [&](std::size_t field, const std::string& text) {
      auto list = fields();
      ASSERT_GT(list.size(), field);
      harness.click(Harness::centre(list[field].rect));
      // Replace what the field holds, then commit.
      for (int i = 0; i < 8; ++i) harness.type("\x08");
      harness.type(text);
      harness.type("\n");
    };
    enter(0, "Hi");
    enter(0, "Hey");
    answer = "Could not convert JSON value for property count";
    enter(1, "12");
    EXPECT_EQ(data_view_status(harness), "Could not convert JSON value for property count");
    answer = "";
    enter(1, "4");
    EXPECT_EQ(data_view_status(harness), "");
    // Leaving the first field after Return does not hand its text on again.
    EXPECT_EQ(writes, (std::vector<std::string>{"<MAIN> title \"Hi\" first", "<MAIN> title \"Hey\"",
                                                "<MAIN> count 12 first", "<MAIN> count 4"}));
  });
}

// In the whole window the engine's reason for refusing a value is read in the
// console's bar, which is always there: the canvas and the console keep their
// places while a text comes and goes, and the next accepted value takes it away.
TEST(PreviewDataView, TheWindowsStatusLineShowsWhyAValueWasRefused) {
  on_fresh_thread([] {
    // Text measured, so that an empty line and a shown one differ in size.
    testing::LiveWindow live(1000, 700, testing::HarnessWindowAdapter::make());
    Api api = live.ui.api();
    Value blank = Value(api.invoke_get_property_value()("", ""));
    api.on_get_property_value([&](std::string, std::string) {
      Value value = blank;
      auto& fields = *value.get_if<Struct>();
      fields.set_field("kind", Value::enumeration("PropertyValueKind", "Integer"));
      fields.set_field("display-string", Value::string("3"));
      return *value.get_if<Struct>();
    });
    std::string answer = "Could not convert JSON value for property count";
    api.on_set_json_preview_data([&](std::string, std::string, std::string, bool) { return answer; });
    live.ui.set_show_simulation_data(true);
    api.set_preview_data(Rows::make({container("<MAIN>", "Main", {{"count"}})}));
    live.settle();
    const auto canvas = live.rect("preview-view := ");
    const auto console = live.rect("console := ");
    ASSERT_GT(canvas.width, 0);
    auto shown = [&](const std::string& text) {
      std::optional<testing::Shown> found;
      for (auto& item : testing::shown_items(live.ui.instance()))
        if (item.label == text) found = item;
      return found;
    };
    auto enter = [&](const char* text) {
      std::optional<testing::Shown> field;
      for (auto& item : testing::shown_items(live.ui.instance()))
        if (item.role == AccessibleRole::text_input) field = item;
      ASSERT_TRUE(field);
      live.click(Harness::centre(field->rect));
      live.type("\x08\x08");
      live.type(text);
      live.type("\n");
      live.advance();
    };
    enter("12");
    std::optional<testing::Shown> line = shown(answer);
    ASSERT_TRUE(line) << "the reason is not on screen";
    // In the bar, right of its title, whole.
    EXPECT_GE(line->rect.y, console.y);
    EXPECT_LE(line->rect.y + line->rect.height, console.y + 28);
    EXPECT_GT(line->rect.x, 60);
    EXPECT_LE(line->rect.x + line->rect.width, console.x + console.width);
    EXPECT_GT(line->rect.width, 200);
    auto same = [](const tarno_interpreter::HighlightedRect& a, const tarno_interpreter::HighlightedRect& b) {
      return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    EXPECT_TRUE(same(live.rect("preview-view := "), canvas));
    EXPECT_TRUE(same(live.rect("console := "), console));
    // Beside a long newest message both keep a share of the bar, side by side.
    const std::string newest(200, 'm');
    api.push_log_message({"", newest, 0, 0, LogMessageLevel::Warning});
    live.advance();
    std::optional<testing::Shown> message = shown(newest);
    line = shown(answer);
    ASSERT_TRUE(message && line);
    EXPECT_GT(message->rect.width, 200);
    EXPECT_GT(line->rect.width, 200);
    EXPECT_LE(message->rect.x + message->rect.width, line->rect.x);
    EXPECT_TRUE(same(live.rect("preview-view := "), canvas));
    // While the engine builds it says so, and the reason shows again after.
    api.set_status_text("Updating Preview...");
    live.advance();
    EXPECT_TRUE(shown("Updating Preview..."));
    EXPECT_FALSE(shown(answer));
    api.set_status_text("");
    live.advance();
    EXPECT_TRUE(shown(answer));
    answer = "";
    enter("4");
    EXPECT_FALSE(shown("Could not convert JSON value for property count"));
    EXPECT_TRUE(same(live.rect("preview-view := "), canvas));
    EXPECT_TRUE(same(live.rect("console := "), console));
  });
}

// A boolean is toggled with the property panel's check box, a JSON value is
// handed on at every keystroke; a read-only entry's editor takes nothing.
TEST(PreviewDataView, BooleansAndJsonValuesAreWrittenThroughTheirEditors) {
  on_fresh_thread([] {
    Harness harness(kDataViewHarness, 280, 600);
    Api api = harness.api();
    Value blank = Value(api.invoke_get_property_value()("", ""));
    api.on_get_property_value([&](std::string, std::string name) {
      Value value = blank;
      auto& fields = *value.get_if<Struct>();
      const bool flag = name != "config";
      fields.set_field("kind", Value::enumeration("PropertyValueKind", flag ? "Boolean" : "Code"));
      fields.set_field("code", Value::string(flag ? "false" : ""));
      return *value.get_if<Struct>();
    });
    std::vector<std::string> writes;
    api.on_set_json_preview_data([&](std::string, std::string name, std::string json, bool first) {
      writes.push_back(name + " " + json + (first ? " first" : ""));
      return std::string();
    });
    api.set_preview_data(
        Rows::make({container("<MAIN>", "Main", {{"flag"}, {"locked", 0, false}, {"config", 1}})}));
    harness.advance();
    std::vector<testing::Shown> boxes, fields;
    for (auto& item : testing::shown_items(harness.instance())) {
      if (item.role == AccessibleRole::checkbox) boxes.push_back(item);
      if (item.role == AccessibleRole::text_input) fields.push_back(item);
    }
    ASSERT_EQ(boxes.size(), 2u);
    ASSERT_EQ(fields.size(), 1u);
    harness.click(Harness::centre(boxes[0].rect));
    harness.click(Harness::centre(boxes[1].rect));
    harness.click(Harness::centre(fields[0].rect));
    harness.type("[1]");
    EXPECT_EQ(writes, (std::vector<std::string>{"flag true first", "config [ first", "config [1", "config [1]"}));
  });
}

// A value committed in the panel goes on following the design: the engine's answer to
// each read depends on the design's properties (here the harness's), and the design
// changes them by itself after the commit. A field the user types in meanwhile keeps
// its text.
TEST(PreviewDataView, ACommittedValueFollowsTheDesignAfterwards) {
  on_fresh_thread([] {
    constexpr const char* kDesignHarness = R"tarno(
import { Api, StatusLineApi } from "api.tarno";
import { PreviewDataView } from "preview-data-view.tarno";
export { Api }
export component Harness inherits Window {
    in-out property <int> level: 4;
    in-out property <bool> flag: false;
    in-out property <string> caption: "a";
    PreviewDataView {
        width: 280px;
        height: 100%;
    }
}
)tarno";
    Harness harness(kDesignHarness, 280, 800);
    Api api = harness.api();
    Value blank = Value(api.invoke_get_property_value()("", ""));
    api.on_get_property_value([&](std::string, std::string name) {
      Value value = blank;
      auto& fields = *value.get_if<Struct>();
      const Value design = harness.get(name == "note" ? "caption" : name);
      if (name == "level") {
        fields.set_field("kind", Value::enumeration("PropertyValueKind", "Integer"));
        fields.set_field("value-int", design);
        fields.set_field("code", Value::string(std::to_string(static_cast<int>(design.number_or(0)))));
      } else if (name == "flag") {
        fields.set_field("kind", Value::enumeration("PropertyValueKind", "Boolean"));
        fields.set_field("value-bool", design);
        fields.set_field("code", Value::string(design == Value::boolean(true) ? "true" : "false"));
      } else {
        fields.set_field("kind", Value::enumeration("PropertyValueKind", name == "caption" ? "String" : "Code"));
        fields.set_field("value-string", design);
        fields.set_field("code", Value::string("\"" + harness.text("caption") + "\""));
      }
      return *value.get_if<Struct>();
    });
    api.on_string_to_code([](std::string text, bool, std::string, std::string, std::string) {
      return "\"" + text + "\"";
    });
    // The engine stores what the panel writes into the design.
    api.on_set_json_preview_data([&](std::string, std::string name, std::string json, bool) {
      if (name == "level") harness.instance().set_property(name, Value::number(std::stoi(json)));
      if (name == "flag") harness.instance().set_property(name, Value::boolean(json == "true"));
      if (name == "caption" || name == "note") harness.instance().set_property("caption", Value::string(json.substr(1, json.size() - 2)));
      return std::string();
    });
    api.set_preview_data(Rows::make({container("<MAIN>", "Main", {{"level"}, {"flag"}, {"caption"}, {"note", 1}})}));
    harness.advance();
    auto shown = [&](AccessibleRole role) {
      std::vector<testing::Shown> out;
      for (auto& item : testing::shown_items(harness.instance()))
        if (item.role == role) out.push_back(item);
      return out;
    };
    auto field_text = [&](std::size_t field) {
      auto fields = shown(AccessibleRole::text_input);
      if (fields.size() <= field) return std::string("no field");
      return testing::accessible_text(*fields[field].item, i_tarno_core::items::AccessibleTextProperty::value)
          .value_or("no text");
    };
    // The box is named after its entry: its state is what follows the value.
    auto box_text = [&] {
      auto boxes = shown(AccessibleRole::checkbox);
      return boxes.empty() ? std::string("no box")
                           : testing::accessible_text(*boxes[0].item, i_tarno_core::items::AccessibleTextProperty::checked)
                                 .value_or("none");
    };
    auto enter = [&](std::size_t field, const std::string& text) {
      auto fields = shown(AccessibleRole::text_input);
      ASSERT_GT(fields.size(), field);
      harness.click(Harness::centre(fields[field].rect));
      for (int i = 0; i < 8; ++i) harness.type("\x08");
      harness.type(text);
      harness.type("\n");
    };

    enter(0, "20");
    EXPECT_EQ(harness.get("level"), Value::number(20));
    enter(1, "b");
    EXPECT_EQ(harness.text("caption"), "b");
    harness.click(Harness::centre(shown(AccessibleRole::checkbox)[0].rect));
    EXPECT_EQ(harness.get("flag"), Value::boolean(true));

    // The design moves on by itself while the user types in the caption's field.
    harness.click(Harness::centre(shown(AccessibleRole::text_input)[1].rect));
    harness.type("xy");  // over the selected text
    harness.instance().set_property("level", Value::number(87));
    harness.instance().set_property("flag", Value::boolean(false));
    harness.advance();
    EXPECT_EQ(field_text(0), "87");
    EXPECT_EQ(box_text(), "false");
    EXPECT_EQ(field_text(1), "xy");
    harness.type("\n");
    EXPECT_EQ(harness.text("caption"), "xy");

    harness.instance().set_property("caption", Value::string("c"));
    harness.instance().set_property("level", Value::number(5));
    harness.advance();
    EXPECT_EQ(field_text(1), "c");
    EXPECT_EQ(field_text(0), "5");
    // The JSON editor (after the caption's hidden context field), not focused,
    // shows the design's value too.
    EXPECT_EQ(field_text(3), "\"c\"");
  });
}

// A number given in another unit than the design holds the value in reaches the
// design converted to it; the field then shows the design's number in its unit.
// A text that is no number is marked, not sent.
TEST(PreviewDataView, ANumberInAnotherUnitIsConverted) {
  on_fresh_thread([] {
    constexpr const char* kUnitHarness = R"tarno(
import { Api } from "api.tarno";
import { PreviewDataView } from "preview-data-view.tarno";
export { Api }
export component Harness inherits Window {
    in-out property <float> size: 10;
    in-out property <float> delay: 100;
    PreviewDataView {
        width: 280px;
        height: 100%;
    }
}
)tarno";
    Harness harness(kUnitHarness, 280, 800);
    Api api = harness.api();
    Value blank = Value(api.invoke_get_property_value()("", ""));
    auto strings = [](std::vector<std::string> texts) {
      std::vector<Value> values;
      for (auto& text : texts) values.push_back(Value::string(text));
      return Value(Rows::make(std::move(values)));
    };
    api.on_get_property_value([&](std::string, std::string name) {
      Value value = blank;
      auto& fields = *value.get_if<Struct>();
      const bool length = name == "size";
      fields.set_field("kind", Value::enumeration("PropertyValueKind", "Float"));
      fields.set_field("value-float", harness.get(name));
      fields.set_field("visual-items", length ? strings({"px", "cm", "mm", "in", "pt", "phx", "rem"}) : strings({"s", "ms"}));
      fields.set_field("value-int", Value::number(length ? 0 : 1));
      fields.set_field("code", Value::string("x"));
      return *value.get_if<Struct>();
    });
    std::vector<std::string> writes;
    api.on_set_json_preview_data([&](std::string, std::string name, std::string json, bool) {
      writes.push_back(name + " " + json);
      char* end = nullptr;
      const double number = std::strtod(json.c_str(), &end);
      if (json.empty() || *end != '\0') return std::string("Input is not valid JSON");
      harness.instance().set_property(name, Value::number(number));
      return std::string();
    });
    api.on_design_unit_size([](const std::string& unit) { return unit == "rem" ? 20.0f : 0.0f; });
    api.set_preview_data(Rows::make({container("<MAIN>", "Main", {{"delay"}, {"size"}})}));
    harness.advance();
    auto shown = [&](AccessibleRole role) {
      std::vector<testing::Shown> out;
      for (auto& item : testing::shown_items(harness.instance()))
        if (item.role == role) out.push_back(item);
      return out;
    };
    auto pick = [&](std::size_t box, const std::string& unit) {
      auto boxes = shown(AccessibleRole::combobox);
      ASSERT_GT(boxes.size(), box);
      harness.click(Harness::centre(boxes[box].rect));
      harness.advance();
      for (const auto& item : harness.popup_items())
        if (item.label == unit) {
          harness.click(Harness::centre(item.rect));
          return;
        }
      ADD_FAILURE() << "no unit " << unit;
    };
    auto value = [](const testing::Shown& item) {
      return testing::accessible_text(*item.item, i_tarno_core::items::AccessibleTextProperty::value).value_or("none");
    };

    // A text that is no number is not sent when the field is left.
    auto fields = shown(AccessibleRole::text_input);
    ASSERT_EQ(fields.size(), 2u);
    harness.click(Harness::centre(fields[1].rect));
    harness.type("abc");
    harness.click(Harness::centre(fields[0].rect));
    harness.click({270, 790});
    EXPECT_EQ(value(shown(AccessibleRole::text_input)[1]), "abc");
    EXPECT_TRUE(writes.empty());
    harness.click(Harness::centre(fields[1].rect));
    harness.type("10\n");

    pick(1, "in");
    harness.advance();
    pick(0, "s");
    harness.advance();
    EXPECT_EQ(writes, (std::vector<std::string>{"size 10", "size 960", "delay 100000"}));
    EXPECT_EQ(harness.get("size"), Value::number(960));
    // Back in the units the values are held in.
    auto boxes = shown(AccessibleRole::combobox);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(value(boxes[0]), "ms");
    EXPECT_EQ(value(boxes[1]), "px");
    fields = shown(AccessibleRole::text_input);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(value(fields[0]), "100000");
    EXPECT_EQ(value(fields[1]), "960");
    // A font size is the design's, which sets its own.
    pick(1, "rem");
    harness.advance();
    EXPECT_EQ(writes.back(), "size 19200");
  });
}

TEST(PreviewDataView, ATableValueOpensTheTableEditor) {
  on_fresh_thread([] {
    Harness harness(kDataViewHarness, 280, 600);
    Api api = harness.api();
    std::vector<std::string> loads;
    api.on_get_property_value_table([&](std::string container, std::string name) {
      loads.push_back(container + "/" + name);
      return Record{};
    });
    api.set_preview_data(Rows::make({container("Store", "Store", {{"items", 2}})}));
    harness.advance();
    ASSERT_TRUE(harness.press("Edit"));
    EXPECT_EQ(loads, std::vector<std::string>{"Store/items"});
    EXPECT_EQ(harness.get("table-editor"), Value::boolean(true));
  });
}

TEST(PreviewDataView, TheCloseButtonSwitchesThePanelOff) {
  on_fresh_thread([] {
    Harness harness(kDataViewHarness, 280, 600);
    harness.click({280 - 8 - 12, 14});
    EXPECT_EQ(harness.get("shown"), Value::boolean(false));
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::ui
