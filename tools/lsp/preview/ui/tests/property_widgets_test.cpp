// The property editors on their own, headless: a harness places the value
// widget and the property row as the panel does, writes every request the
// widget raises into a log, and the engine's side is played through `Api`.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context/tarno_context.h"
#include "core/model/model.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/window/window_event.h"
#include "lsp/preview/ui/api.h"
#include "lsp/preview/ui/ui_sources.h"

namespace tarno_lsp::preview::ui {
namespace {

using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestPlatformState;
using i_tarno_core::testing::TestWindowAdapter;
using i_tarno_core::window::WindowEvent;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;

constexpr const char* kReturn = "\n";
constexpr const char* kTab = "\t";
constexpr const char* kDown = "\xEF\x9C\x81";  // U+F701

std::string read_case(const std::string& name) {
  std::ifstream in(std::string(TARNO_PREVIEW_UI_CASES) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Built beside the editing UI's sources, so its imports are theirs.
const tarno_interpreter::ComponentDefinition& harness_definition() {
  static const tarno_interpreter::ComponentDefinition definition = [] {
    auto result = tarno_interpreter::build_from_source(read_case("value-harness.tarno"),
                                                       ui_path("value-harness.tarno"), ui_configuration());
    std::string words;
    for (const auto& diagnostic : result.diagnostics)
      if (diagnostic.level == i_tarno_compiler::DiagnosticLevel::Error ||
          diagnostic.level == i_tarno_compiler::DiagnosticLevel::Warning)
        words += diagnostic.to_string() + "\n";
    if (result.has_errors() || !words.empty()) {
      ADD_FAILURE() << words;
      std::abort();
    }
    return result.components.at("ValueHarness");
  }();
  return definition;
}

Value kind(const char* name) { return Value::enumeration("PropertyValueKind", name); }
Value strings(std::vector<std::string> rows) {
  std::vector<Value> values;
  for (const auto& row : rows) values.push_back(Value::string(row));
  return Value(tarno_interpreter::ModelValue(i_tarno_core::model::VecModel<Value>::make(std::move(values))));
}

struct Harness {
  std::shared_ptr<TestPlatformState> state = TestPlatform::install();
  std::shared_ptr<TestWindowAdapter> adapter = TestWindowAdapter::make();
  tarno_interpreter::ComponentInstance instance = harness_definition().create(adapter);
  Api api{instance};

  Harness() {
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
    if (const auto* text = value->get_if<tarno_interpreter::SharedString>()) return std::string(text->as_str());
    return "";
  }
  std::string log() {
    std::string text(get("log").get_if<tarno_interpreter::SharedString>()->as_str());
    (void)instance.set_property("log", Value::string(""));
    return text;
  }

  void advance(int milliseconds = 0) {
    state->now += std::chrono::milliseconds(milliseconds);
    i_tarno_core::context::current_context()->update_timers_and_animations();
    adapter->inner().ensure_tree_instantiated();
  }
  void click(float x, float y) {
    adapter->window().dispatch_event({WindowEvent::PointerMoved{{x, y}}});
    adapter->window().dispatch_event({WindowEvent::PointerPressed{{x, y}}});
    advance(10);
    adapter->window().dispatch_event({WindowEvent::PointerReleased{{x, y}}});
    advance();
  }
  // The first field of the widget takes the focus, as by Tab into it; clicking
  // the place under the widget gives the focus away again.
  void enter() { key("\t"); }
  void leave() { click(200, 270); }
  void type(const std::string& text) {
    for (char c : text) key(std::string(1, c));
    advance();
  }
  void key(const std::string& key) {
    adapter->window().dispatch_event({WindowEvent::KeyPressed{key}});
    adapter->window().dispatch_event({WindowEvent::KeyReleased{key}});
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
    Harness h;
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
    Harness h;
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
    Harness h;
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
    Harness h;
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
    Harness h;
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
    Harness h;
    h.show({{"kind", kind("Integer")}, {"value-int", Value::number(16777217)}});
    h.enter();
    h.leave();
    EXPECT_EQ(h.log(), "");
  });
}

TEST(BooleanWidget, EachToggleCommitsTheDisplayTextThenTheValue) {
  on_fresh_thread([] {
    Harness h;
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
    Harness h;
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

TEST(CodeWidget, NotSetOffersNothingAndAnyCodeOffersResetAndCode) {
  on_fresh_thread([] {
    Harness h;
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
    Harness h;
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
    Harness h;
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

TEST(StringWidget, WithoutTranslationTheIndicatorIsHidden) {
  on_fresh_thread([] {
    Harness h;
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
    Harness h;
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

}  // namespace
}  // namespace tarno_lsp::preview::ui
