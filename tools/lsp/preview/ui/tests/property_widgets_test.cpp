// The property editors on their own, headless: a harness places the value
// widget and the property row as the panel does, writes every request the
// widget raises into a log, and the engine's side is played through `Api`.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/context/tarno_context.h"
#include "core/model/model.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/window/window_event.h"
#include "lsp/preview/ui/api.h"
#include "lsp/preview/ui/tests/ui_harness.h"
#include "lsp/preview/ui/ui_sources.h"

namespace tarno_lsp::preview::ui {
namespace {

using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::window::WindowEvent;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;

constexpr const char* kReturn = "\n";
constexpr const char* kTab = "\t";
constexpr const char* kDown = "\xEF\x9C\x81";  // U+F701

Value kind(const char* name) { return Value::enumeration("PropertyValueKind", name); }
Value strings(std::vector<std::string> rows) {
  std::vector<Value> values;
  for (const auto& row : rows) values.push_back(Value::string(row));
  return Value(tarno_interpreter::ModelValue(i_tarno_core::model::VecModel<Value>::make(std::move(values))));
}

struct ValueWindow : testing::PlatformWindow {
  Api api{instance};

  ValueWindow() : PlatformWindow(testing::case_definition("value-harness.tarno", "ValueHarness")) {
    adapter->window().dispatch_event({WindowEvent::Resized{{400, 300}}});
    advance();
  }

  Value get(std::string_view name) const { return *instance.get_property(name); }
  void set(std::string_view name, Value value) {
    ASSERT_TRUE(instance.set_property(name, std::move(value)));
    advance();
  }
  // A value with the given fields over the record's defaults.
  Struct record(std::initializer_list<std::pair<std::string, Value>> fields) const {
    Struct value = *get("value").get_if<Struct>();
    for (const auto& [name, field] : fields) value.set_field(name, field);
    return value;
  }
  void show(std::initializer_list<std::pair<std::string, Value>> fields) { set("value", Value(record(fields))); }
  Struct shown() const { return *get("value").get_if<Struct>(); }
  std::string field(std::string_view name) const {
    const Value* value = shown().get_field(name);
    if (const auto* text = value->get_if<i_tarno_core::string::SharedString>()) return std::string(text->as_str());
    return "";
  }
  std::string log() {
    std::string text(get("log").get_if<i_tarno_core::string::SharedString>()->as_str());
    (void)instance.set_property("log", Value::string(""));
    return text;
  }

  void click(float x, float y) { pointer.click({x, y}, decltype(pointer)::Button::left, 10); }
  // The first field of the widget takes the focus, as by Tab into it; clicking
  // the place under the widget gives the focus away again.
  void enter() { key("\t"); }
  void leave() { click(200, 270); }
  void type(const std::string& text) {
    for (char c : text) key(std::string(1, c));
    advance();
  }
};

// Lengths, durations, percentages and plain numbers: what the field shows,
// which unit a commit carries, and the two calls in their order.
struct FloatCase {
  const char* name;
  double number;
  const char* code;
  std::vector<std::string> units;
  int unit, default_unit;
  const char* typed;
  const char* tests;
  const char* commit;
};

class FloatWidgetCases : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatWidgetCases, TypingTestsEveryKeyAndReturnCommits) {
  const FloatCase& c = GetParam();
  on_fresh_thread([&] {
    ValueWindow h;
    h.show({{"kind", kind("Float")}, {"value-float", Value::number(c.number)}, {"code", Value::string(c.code)},
            {"visual-items", strings(c.units)}, {"value-int", Value::number(c.unit)},
            {"default-selection", Value::number(c.default_unit)}});
    h.enter();
    h.type(c.typed);
    EXPECT_EQ(h.log(), c.tests);
    h.key(kReturn);
    EXPECT_EQ(h.log(), c.commit);
  });
}

const std::vector<std::string> kLengthUnits = {"px", "cm", "mm", "in", "pt", "phx", "rem"};

INSTANTIATE_TEST_SUITE_P(
    Units, FloatWidgetCases,
    ::testing::Values(
        FloatCase{"LengthWithItsUnit", 10, "10px", kLengthUnits, 0, 0, "20", "test-float(2,px);test-float(20,px);",
                  "display(20px);float(20,px);"},
        FloatCase{"LengthWrittenInCentimetres", 2, "2cm", kLengthUnits, 1, 0, "3", "test-float(3,cm);",
                  "display(3cm);float(3,cm);"},
        FloatCase{"UnboundDurationTakesTheDefaultUnit", 0, "", {"s", "ms"}, 0, 1, "5", "test-float(5,ms);",
                  "display(5ms);float(5,ms);"},
        FloatCase{"PercentageHasOneUnit", 50, "50%", {"%"}, 0, 0, "7", "test-float(7,%);", "display(7%);float(7,%);"},
        FloatCase{"PlainFloatHasNoUnit", 1, "1", {}, 0, 0, "1.5", "test-float(1,);test-float(1.,);test-float(1.5,);",
                  "display(1.5);float(1.5,);"},
        FloatCase{"UnitOutsideTheListSendsTheNumberAlone", 4, "4px", {"px", "cm"}, 7, 0, "4", "test-float(4,);",
                  "display(4);float(4,);"}),
    [](const ::testing::TestParamInfo<FloatCase>& info) { return std::string(info.param.name); });

TEST(FloatWidget, AnEmptyTextCommitsWithoutADisplayText) {
  on_fresh_thread([] {
    ValueWindow h;
    h.show({{"kind", kind("Float")}, {"value-float", Value::number(3)}, {"code", Value::string("3")}});
    h.enter();
    h.key("\x08");
    h.log();
    h.key(kReturn);
    EXPECT_EQ(h.log(), "float(,);");
  });
}

TEST(FloatWidget, PickingAUnitCommitsAtOnce) {
  on_fresh_thread([] {
    ValueWindow h;
    h.show({{"kind", kind("Float")}, {"value-float", Value::number(10)}, {"code", Value::string("")},
            {"visual-items", strings(kLengthUnits)}});
    h.enter();
    h.key(kTab);
    EXPECT_EQ(h.log(), "");
    h.key(kDown);
    EXPECT_EQ(h.log(), "display(10cm);float(10,cm);");
  });
}

// A value that arrives while the user types does not overwrite the text; after
// the focus has left, the field shows the value.
TEST(FloatWidget, AValueFromOutsideWaitsForTheFocusToLeave) {
  on_fresh_thread([] {
    ValueWindow h;
    h.set("test-answer", Value::boolean(false));
    h.show({{"kind", kind("Float")}, {"value-float", Value::number(1)}, {"code", Value::string("1")}});
    h.enter();
    h.type("9");
    h.show({{"value-float", Value::number(0.1)}});
    h.leave();
    // The rejected text was not committed on the way out.
    EXPECT_EQ(h.log(), "test-float(9,);");
    h.show({{"value-float", Value::number(0.25)}});
    h.enter();
    h.log();
    h.key(kReturn);
    EXPECT_EQ(h.log(), "display(0.25);float(0.25,);");
  });
}

TEST(IntegerWidget, OnlyDigitsAreTypedAndTheTextIsTheCode) {
  on_fresh_thread([] {
    ValueWindow h;
    h.show({{"kind", kind("Integer")}, {"value-int", Value::number(-7)}, {"code", Value::string("-7")}});
    h.enter();
    h.type("a-.");
    EXPECT_EQ(h.log(), "");
    h.type("42");
    EXPECT_EQ(h.log(), "test-code(4);test-code(42);");
    h.leave();
    EXPECT_EQ(h.log(), "display(42);code(42);");
  });
}

TEST(IntegerWidget, LeavingAnUnchangedFieldCommitsNothing) {
  on_fresh_thread([] {
    ValueWindow h;
    h.show({{"kind", kind("Integer")}, {"value-int", Value::number(16777217)}});
    h.enter();
    h.leave();
    EXPECT_EQ(h.log(), "");
  });
}

TEST(BooleanWidget, EachToggleCommitsTheDisplayTextThenTheValue) {
  on_fresh_thread([] {
    ValueWindow h;
    // The default record is a boolean.
    h.key(kTab);
    h.key(" ");
    EXPECT_EQ(h.log(), "display(true);bool(true);");
    EXPECT_TRUE(*h.shown().get_field("value-bool")->get_if<bool>());
    EXPECT_EQ(h.field("display-string"), "true");
    h.key(" ");
    EXPECT_EQ(h.log(), "display(false);bool(false);");
    h.leave();
    h.set("enabled", Value::boolean(false));
    h.enter();
    h.key(" ");
    EXPECT_EQ(h.log(), "");
  });
}

TEST(EnumWidget, APickCommitsTheEnumerationNameAndTheValue) {
  on_fresh_thread([] {
    ValueWindow h;
    h.show({{"kind", kind("Enum")}, {"value-string", Value::string("TextHorizontalAlignment")},
            {"visual-items", strings({"left", "center", "right"})}, {"value-int", Value::number(1)}});
    h.key(kTab);
    h.key(kDown);
    EXPECT_EQ(h.log(), "display(TextHorizontalAlignment.right);enum(TextHorizontalAlignment.right);");
    // The engine answers with the old value again: the box goes back to it, and
    // a step from there commits from there.
    h.show({{"value-int", Value::number(0)}});
    h.key(kDown);
    EXPECT_EQ(h.log(), "display(TextHorizontalAlignment.center);enum(TextHorizontalAlignment.center);");
  });
}

// A pick stays shown while no new value comes, as in the simulation data, which does not
// read its value back after a write: the value holds the picked entry, and the next step
// goes on from there.
TEST(EnumWidget, APickStaysShownUntilANewValueComes) {
  on_fresh_thread([] {
    ValueWindow h;
    h.show({{"kind", kind("Enum")}, {"value-string", Value::string("Mood")},
            {"visual-items", strings({"happy", "sad", "calm"})}, {"value-int", Value::number(0)}});
    h.key(kTab);
    h.key(kDown);
    EXPECT_EQ(h.log(), "display(Mood.sad);enum(Mood.sad);");
    EXPECT_EQ(*h.shown().get_field("value-int")->get_if<double>(), 1);
    EXPECT_EQ(h.field("display-string"), "Mood.sad");
    h.key(kDown);
    EXPECT_EQ(h.log(), "display(Mood.calm);enum(Mood.calm);");
  });
}

TEST(CodeWidget, NotSetOffersNothingAndAnyCodeOffersResetAndCode) {
  on_fresh_thread([] {
    ValueWindow h;
    h.show({{"kind", kind("Code")}, {"code", Value::string("")}});
    h.key(kTab);
    h.key(" ");
    EXPECT_EQ(h.log(), "");
    // Any text is code, even a space. Reset comes first, then Code.
    h.show({{"code", Value::string(" ")}});
    h.key(kTab);
    h.key(" ");
    EXPECT_EQ(h.log(), "reset-action;");
    h.key(kTab);
    h.key(kReturn);
    EXPECT_EQ(h.log(), "code-action;");
    h.leave();
    h.set("enabled", Value::boolean(false));
    h.enter();
    h.key(" ");
    EXPECT_EQ(h.log(), "");
  });
}

// The engine's code for a string: the text in angle brackets, marked when translated.
void answer_string_to_code(Api& api) {
  api.on_string_to_code([](std::string text, bool translatable, std::string context, std::string plural,
                           std::string expression) {
    return (translatable ? "tr" + (context.empty() ? std::string() : "[" + context + "]") : std::string()) + "<" +
           text + ">" + plural + expression;
  });
}

TEST(StringWidget, TheTextIsTestedAndCommittedAsTheEnginesCode) {
  on_fresh_thread([] {
    ValueWindow h;
    answer_string_to_code(h.api);
    h.show({{"kind", kind("String")}, {"value-string", Value::string("ab")}, {"code", Value::string("\"ab\"")}});
    h.enter();
    h.type("a\"\\");
    EXPECT_EQ(h.log(), "test-string(<a>);test-string(<a\">);test-string(<a\"\\>);");
    h.key(kReturn);
    EXPECT_EQ(h.log(), "display(\"a\"\\\");string(<a\"\\>,plain);");
  });
}

TEST(StringWidget, TranslationDetailsGoIntoTheCode) {
  on_fresh_thread([] {
    ValueWindow h;
    answer_string_to_code(h.api);
    h.show({{"kind", kind("String")}, {"value-string", Value::string("hi")}, {"is-translatable", Value::boolean(true)},
            {"tr-context", Value::string("ctx")}, {"tr-plural", Value::string("his")}, {"code", Value::string("x")}});
    h.enter();
    h.key(kReturn);
    // The plural form of the source is dropped.
    EXPECT_EQ(h.log(), "display(\"hi\");string(tr[ctx]<hi>,tr);");
    // The indicator opens the details; unchecking Translatable commits a plain string.
    h.click(8, 16);
    h.advance(300);
    h.leave();
    h.log();
    h.enter();
    h.key(kTab);
    h.key(" ");
    EXPECT_EQ(h.log(), "display(\"hi\");string(<hi>,plain);");
  });
}

// A context typed and left, by Tab or a click elsewhere, is handed on as Return hands
// it on; the field does not take what is typed for the value it shows.
TEST(StringWidget, AContextTypedAndLeftIsCommitted) {
  on_fresh_thread([] {
    ValueWindow h;
    answer_string_to_code(h.api);
    h.show({{"kind", kind("String")}, {"value-string", Value::string("hi")}, {"is-translatable", Value::boolean(true)},
            {"tr-context", Value::string("ctx")}, {"code", Value::string("x")}});
    h.click(8, 16);
    h.advance(300);
    // The text, Translatable, then the context, its text selected.
    h.enter();
    h.key(kTab);
    h.key(kTab);
    h.type("menu");
    EXPECT_EQ(h.log(), "test-string(tr[m]<hi>);test-string(tr[me]<hi>);test-string(tr[men]<hi>);"
                       "test-string(tr[menu]<hi>);");
    h.key(kTab);
    EXPECT_EQ(h.log(), "display(\"hi\");string(tr[menu]<hi>,tr);");
  });
}

TEST(StringWidget, WithoutTranslationTheIndicatorIsHidden) {
  on_fresh_thread([] {
    ValueWindow h;
    answer_string_to_code(h.api);
    h.set("allow-translation", Value::boolean(false));
    h.show({{"kind", kind("String")}, {"value-string", Value::string("hi")}, {"is-translatable", Value::boolean(true)},
            {"code", Value::string("x")}});
    h.click(8, 16);
    h.advance(300);
    h.enter();
    h.key(kReturn);
    EXPECT_EQ(h.log(), "display(\"hi\");string(tr<hi>,tr);");
  });
}

// A kind change replaces the editor: the half-typed text is gone.
TEST(PropertyValueWidget, AKindChangeReplacesTheEditor) {
  on_fresh_thread([] {
    ValueWindow h;
    h.show({{"kind", kind("Integer")}, {"value-int", Value::number(1)}});
    h.enter();
    h.type("5");
    h.show({{"kind", kind("Code")}, {"code", Value::string("a + b")}});
    h.log();
    h.key(kReturn);
    EXPECT_EQ(h.log(), "");
    h.enter();
    h.key(" ");
    EXPECT_EQ(h.log(), "reset-action;");
  });
}

// The engine's colour conversions, as far as the brush editor needs them.
void answer_colors(Api& api) {
  testing::answer_colors(api);
  api.on_is_css_color([](std::string text) { return text == "red" || text == "Colors.red"; });
}

Value color(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return tarno_interpreter::ValueConversion<Color>::to_value(Color{r, g, b, a});
}

// Three, four and six hex digits keep the opacity, eight set it; no colour reverts.
struct HexCase {
  const char* typed;
  const char* commit;
};

TEST(InlineBrushWidget, TheHexFieldCommitsAColourLiteral) {
  const HexCase cases[] = {
      {"FFF", "brush(#ffffff80);"},     {"FFFF", "brush(#ffffff80);"}, {"FFFFFF", "brush(#ffffff80);"},
      {"00FF00FF", "brush(#00ff00);"}, {"00FF0080", "brush(#00ff0080);"}, {"G00000", ""},
  };
  for (const HexCase& c : cases) {
    SCOPED_TRACE(c.typed);
    on_fresh_thread([&] {
      ValueWindow h;
      answer_colors(h.api);
      h.show({{"kind", kind("Color")}, {"code", Value::string("#ff000080")},
              {"value-brush", color(255, 0, 0, 128)}});
      h.enter();
      h.type(std::string(9, '\x08'));
      h.type(c.typed);
      h.key(kReturn);
      EXPECT_EQ(h.log(), c.commit);
    });
  }
}

TEST(InlineBrushWidget, ANinthHexDigitRestoresTheColour) {
  on_fresh_thread([] {
    ValueWindow h;
    answer_colors(h.api);
    h.show({{"kind", kind("Color")}, {"code", Value::string("#123456")}, {"value-brush", color(0x12, 0x34, 0x56, 255)}});
    h.enter();
    h.type(std::string(9, '\x08'));
    h.type("ABCDEF123");
    h.key(kReturn);
    EXPECT_EQ(h.log(), "brush(#123456);");
  });
}

TEST(InlineBrushWidget, TheOpacityFieldClampsAndCommits) {
  const HexCase cases[] = {{"150", "brush(#ff0000);"}, {"1000", "brush(#ff0000);"}, {"25", "brush(#ff000040);"},
                           {"0", "brush(#ff000000);"}};
  for (const HexCase& c : cases) {
    SCOPED_TRACE(c.typed);
    on_fresh_thread([&] {
      ValueWindow h;
      answer_colors(h.api);
      h.show({{"kind", kind("Brush")}, {"code", Value::string("#ff000080")},
              {"value-brush", color(255, 0, 0, 128)}});
      h.enter();
      h.key(kTab);
      h.type(std::string(4, '\x08'));
      h.type(c.typed);
      h.key(kReturn);
      EXPECT_EQ(h.log(), c.commit);
    });
  }
}

// A value that cannot be written, as a simulation-data entry without a setter, takes
// no digits: nothing typed stands in its fields as if it were the colour.
TEST(InlineBrushWidget, ADisabledValueTakesNoTyping) {
  on_fresh_thread([] {
    ValueWindow h;
    answer_colors(h.api);
    h.set("enabled", Value::boolean(false));
    h.show({{"kind", kind("Color")}, {"code", Value::string("#123456")}, {"value-brush", color(0x12, 0x34, 0x56, 255)}});
    // Neither the hex field nor, after it, the opacity field takes the keyboard.
    h.click(16 + 60, 16);
    h.type(std::string(9, '\x08'));
    h.type("ABCDEF");
    h.key(kReturn);
    EXPECT_EQ(h.log(), "");
    h.enter();
    h.key(kTab);
    h.type(std::string(4, '\x08'));
    h.type("25");
    h.key(kReturn);
    EXPECT_EQ(h.log(), "");
  });
}

// The empty value, a gradient and a named colour only open the picker.
TEST(InlineBrushWidget, TheSwatchesAskForThePicker) {
  on_fresh_thread([] {
    ValueWindow h;
    answer_colors(h.api);
    h.show({{"kind", kind("Brush")}, {"code", Value::string("")}});
    h.click(16 + 16, 16);
    EXPECT_EQ(h.log(), "picker;");
    h.show({{"code", Value::string("@linear-gradient(90deg, red 0%, blue 100%)")},
            {"brush-kind", Value::enumeration("BrushKind", "linear")}});
    h.click(16 + 16, 16);
    EXPECT_EQ(h.log(), "picker;");
    // A named colour is a row that opens the picker wherever it is clicked.
    h.show({{"kind", kind("Color")}, {"code", Value::string("red")}, {"value-string", Value::string("red")},
            {"brush-kind", Value::enumeration("BrushKind", "solid")}, {"value-brush", color(255, 0, 0, 255)}});
    h.click(300, 16);
    EXPECT_EQ(h.log(), "picker;");
    // Nothing there to type into.
    h.enter();
    h.type("12");
    h.key(kReturn);
    EXPECT_EQ(h.log(), "");
  });
}

// A row of the panel, with the selected element and the engine's answers.
struct Row {
  ValueWindow h;
  std::vector<std::string> calls;

  explicit Row(std::initializer_list<std::pair<std::string, Value>> fields, const char* name = "width") {
    answer_colors(h.api);
    answer_string_to_code(h.api);
    h.api.on_set_code_binding([this](std::string uri, std::int32_t version, std::int32_t offset, std::string property,
                                     std::string code) {
      calls.push_back(fmt::format("set {} {} {} {} {}", uri, version, offset, property, code));
    });
    h.api.on_test_code_binding([this](std::string, std::int32_t, std::int32_t, std::string, std::string code) {
      calls.push_back("test " + code);
      return code != "bad";
    });
    h.set("element", tarno_interpreter::ValueConversion<ElementInformation>::to_value(
                         ElementInformation{"Main", "", 40, "file:///a.tarno", 3, "Rectangle"}));
    show(fields, name);
    h.set("show-row", Value::boolean(true));
  }
  void show(std::initializer_list<std::pair<std::string, Value>> fields, const char* name = "width") {
    h.set("information", Value(Struct{{"name", Value::string(name)},
                                      {"type-name", Value::string("length")},
                                      {"value", Value(h.record(fields))},
                                      {"display-priority", Value::number(0)}}));
  }
  std::vector<std::string> take() { return std::exchange(calls, {}); }
};

using Calls = std::vector<std::string>;

TEST(PropertyInformationWidget, ANumberWithItsUnitBecomesTheBinding) {
  on_fresh_thread([] {
    Row row({{"kind", kind("Float")}, {"value-float", Value::number(10)}, {"code", Value::string("10px")},
             {"visual-items", strings(kLengthUnits)}});
    row.h.enter();
    row.h.type("12");
    row.h.key(kReturn);
    EXPECT_EQ(row.take(), (Calls{"test 1px", "test 12px", "set file:///a.tarno 3 40 width 12px"}));
  });
}

TEST(PropertyInformationWidget, BooleansAndStringsBecomeTheirCode) {
  on_fresh_thread([] {
    Row row({{"kind", kind("Boolean")}, {"value-bool", Value::boolean(true)}, {"code", Value::string("true")}},
            "visible");
    row.h.enter();
    row.h.key(" ");
    EXPECT_EQ(row.take(), (Calls{"set file:///a.tarno 3 40 visible false"}));
    row.h.leave();
    row.show({{"kind", kind("String")}, {"value-string", Value::string("hi")}, {"is-translatable", Value::boolean(true)},
              {"code", Value::string("@tr(\"hi\")")}},
             "text");
    row.h.enter();
    row.h.key(kReturn);
    // The flag is dropped; the code is the string editor's.
    EXPECT_EQ(row.take(), (Calls{"set file:///a.tarno 3 40 text tr<hi>"}));
  });
}

// Buttons at the right end of the header: value, code, revert.
constexpr float kValueButton = 304, kCodeButton = 332, kRevertButton = 360, kHeaderY = 12;

TEST(PropertyInformationWidget, CodeValuesAreEditedAsText) {
  on_fresh_thread([] {
    Row row({{"kind", kind("Code")}, {"code", Value::string("a + b")}});
    // The value button is off for code: the row stays in the code field.
    row.h.click(kValueButton, kHeaderY);
    row.h.enter();
    row.h.type("bad");
    EXPECT_EQ(row.take(), (Calls{"test b", "test ba", "test bad"}));
    // A rejected text stays, uncommitted, when the field is left; Return sends it anyway.
    row.h.leave();
    EXPECT_EQ(row.take(), Calls{});
    row.h.enter();
    row.h.type("c");
    row.h.key(kReturn);
    EXPECT_EQ(row.take(), (Calls{"test c", "set file:///a.tarno 3 40 width c"}));
  });
}

TEST(PropertyInformationWidget, TheCodeButtonShowsTheBindingUntilTheKindChanges) {
  on_fresh_thread([] {
    Row row({{"kind", kind("Float")}, {"value-float", Value::number(5)}, {"code", Value::string("5px")},
             {"visual-items", strings(kLengthUnits)}});
    row.h.click(kCodeButton, kHeaderY);
    row.h.enter();
    row.h.type("x");
    row.h.key(kReturn);
    EXPECT_EQ(row.take(), (Calls{"test x", "set file:///a.tarno 3 40 width x"}));
    // The engine answers with the new listing, still a float: still the code
    // field. An integer brings the value editor back.
    row.show({{"kind", kind("Float")}, {"value-float", Value::number(6)}, {"code", Value::string("x")}});
    row.h.leave();
    row.show({{"kind", kind("Integer")}, {"value-int", Value::number(6)}, {"code", Value::string("6")}});
    row.h.enter();
    row.h.type("7");
    row.h.key(kReturn);
    EXPECT_EQ(row.take(), (Calls{"test 7", "set file:///a.tarno 3 40 width 7"}));
  });
}

TEST(PropertyInformationWidget, RevertRemovesTheBindingWhenThereIsOne) {
  on_fresh_thread([] {
    Row row({{"kind", kind("Integer")}, {"value-int", Value::number(0)}, {"code", Value::string("")}});
    row.h.click(kRevertButton, kHeaderY);
    EXPECT_EQ(row.take(), Calls{});
    row.show({{"kind", kind("Integer")}, {"value-int", Value::number(3)}, {"code", Value::string("3")}});
    row.h.click(kRevertButton, kHeaderY);
    EXPECT_EQ(row.take(), (Calls{"set file:///a.tarno 3 40 width "}));
  });
}

TEST(PropertyInformationWidget, ADoubleClickBesideTheNameShowsTheBinding) {
  on_fresh_thread([] {
    Row row({{"kind", kind("Integer")}, {"value-int", Value::number(3)}, {"code", Value::string("3")}});
    std::vector<std::string> asked, shown;
    row.h.api.on_property_declaration_ranges([&](std::string name) {
      asked.push_back(name);
      Struct range{{"start", Value::number(17)}, {"end", Value::number(20)}};
      Struct definition{{"expression-range", Value(range)}};
      return Struct{{"defined-at", Value(definition)}};
    });
    row.h.api.on_show_document_offset_range([&](std::string uri, std::int32_t start, std::int32_t end, bool focus) {
      shown.push_back(fmt::format("{} {} {} {}", uri, start, end, focus));
    });
    row.h.click(200, kHeaderY);
    EXPECT_TRUE(shown.empty());
    row.h.click(200, kHeaderY);
    EXPECT_EQ(asked, std::vector<std::string>{"width"});
    EXPECT_EQ(shown, std::vector<std::string>{"file:///a.tarno 17 17 true"});
  });
}

TEST(PropertyInformationWidget, TheBrushEditorOpensThePickerForTheProperty) {
  on_fresh_thread([] {
    Row row({{"kind", kind("Brush")}, {"code", Value::string("")}}, "background");
    row.h.click(16 + 8 + 16, 28 + 16);
    auto manager = [&](const char* name) { return *row.h.instance.get_global_property("WindowManager", name); };
    EXPECT_TRUE(*manager("showing-color-picker").get_if<bool>());
    const Struct edited = *manager("edited-property").get_if<Struct>();
    EXPECT_EQ(std::string(edited.get_field("name")->get_if<i_tarno_core::string::SharedString>()->as_str()),
              "background");
  });
}

TEST(JsonWidget, EveryEditIsHandedOnAndALeftRejectedTextIsDropped) {
  on_fresh_thread([] {
    ValueWindow h;
    h.set("show-json", Value::boolean(true));
    h.show({{"code", Value::string("1")}});
    // The text edit takes the keys at the start of the text.
    h.enter();
    h.type("ba");
    EXPECT_EQ(h.log(), "json(b1);json(ba1);");
    h.type("d");
    EXPECT_EQ(h.log(), "json(bad1);");
    // A value from outside waits; leaving shows it and drops the rejected text.
    h.show({{"code", Value::string("2")}});
    h.leave();
    h.enter();
    h.type("3");
    EXPECT_EQ(h.log(), "json(23);");
    h.leave();
    h.set("enabled", Value::boolean(false));
    h.enter();
    h.type("4");
    EXPECT_EQ(h.log(), "");
  });
}

// The text edit fills the widget beside its indicator's column, as its red overlay does:
// a click near either end of the box reaches it.
TEST(JsonWidget, TheTextEditFillsTheWidth) {
  for (const float x : {16.f + 30, 380.f - 30}) {
    SCOPED_TRACE(x);
    on_fresh_thread([&] {
      ValueWindow h;
      h.set("show-json", Value::boolean(true));
      h.show({{"code", Value::string("1")}});
      h.click(x, 100);
      h.type("5");
      EXPECT_NE(h.log(), "");
    });
  }
}

TEST(MultiValueWidget, TheButtonAsksForTheEditorWritableOrNot) {
  on_fresh_thread([] {
    ValueWindow h;
    h.set("show-multi", Value::boolean(true));
    for (bool writable : {true, false}) {
      h.set("data", Value(Struct{{"name", Value::string("rows")}, {"has-getter", Value::boolean(true)},
                                 {"has-setter", Value::boolean(writable)}, {"edit-mode", Value::number(1)}}));
      h.leave();
      h.enter();
      h.key(" ");
      EXPECT_EQ(h.log(), "edit(box,rows);");
    }
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::ui
