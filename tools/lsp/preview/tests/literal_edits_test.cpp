// Keystrokes inside one string literal reach the design without a build, and what they
// give is what a build of the same text gives: the picture, the public values, and the
// positions that picking, highlighting and the editing panels read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/context/tarno_context.h"
#include "core/testing/test_platform.h"
#include "editor-preview/document_cache.h"
#include "lsp/preview/engine/compile.h"
#include "lsp/preview/engine/dispatcher.h"
#include "lsp/preview/engine/literal_edits.h"
#include "lsp/preview/engine/load.h"
#include "lsp/preview/state/preview_state.h"
#include "lsp/preview/tests/design_host.h"
#include "lsp/preview/tests/engine_fixture.h"
#include "renderers/software/tests/software_window.h"

namespace tarno_lsp::preview {
namespace {

namespace protocol = i_tarno_live_preview::protocol;
using engine_testing::kMain;
using engine_testing::kOther;
using testing::SentToLsp;
using engine_testing::RecordingUi;
using i_tarno_core::testing::on_fresh_thread;
using Pixel = i_tarno_renderer_software::PremultipliedRgbaColor;

// The size that the designs below give their Window, so the picture covers the whole design.
constexpr unsigned kWidth = 240;
constexpr unsigned kHeight = 200;

// The engine with its design drawn by the software renderer.
struct DrawnEngine : engine_testing::DrawnEngineBase {
  DrawnEngine() : DrawnEngineBase(kWidth, kHeight, 1) {}
  // Sends the whole text under a new version, as an editor does for a keystroke, and returns once
  // the engine has settled. Whatever is read afterwards therefore belongs to this text.
  void type(const std::string& url, std::string text) {
    lsp_to_preview(protocol::lsp_to_preview::SetContents{{url, ++version}, std::move(text)});
    settle();
  }
  // Counts the keystrokes taken without a build so far. With nothing kept the answer is 0, so a
  // rebuild() starts the count over.
  std::size_t taken() const {
    auto edits = kept_build().literal_edits;
    return edits ? edits->edits_without_building() : 0;
  }
  // A build of what is shown from scratch: nothing kept for literal edits.
  void rebuild() {
    // Dropped before the reload, so that the build cannot draw on anything kept from earlier
    // keystrokes and can serve as the reference.
    kept_build().literal_edits.reset();
    reload_preview();
    settle();
  }
};

// What the shown design gives, to be compared with another build's.
struct Shown {
  // Row by row, kWidth pixels to a row; empty when no design was shown.
  std::vector<Pixel> pixels;
  // One "name=value" for each public property or callback, with "-" where no value can be read.
  std::vector<std::string> values;
  // For each offset asked: the rectangles highlighted and the ranges of the elements found.
  std::vector<std::string> positions;

  // Compares picture, values and positions together, so two results are equal only if all three
  // agree.
  bool operator==(const Shown&) const = default;
};

// Covers strings, numbers and booleans; a value of another kind reads "?".
std::string text_of(const tarno_interpreter::Value& value) {
  if (const auto* text = value.get_if<i_tarno_core::string::SharedString>()) return std::string(text->as_str());
  if (const auto* number = value.get_if<double>()) return std::to_string(*number);
  if (const auto* flag = value.get_if<bool>()) return *flag ? "true" : "false";
  return "?";
}

// Takes down everything observable about the current design. The text has to be the one last
// typed, because the offsets to ask about are chosen from it and then looked up in the engine's
// own documents. Without an instance the result stays empty, which the caller has to tell apart
// from a real picture.
Shown shown(DrawnEngine& engine, const std::string& text) {
  Shown result;
  std::optional<tarno_interpreter::ComponentInstance> instance = component_instance();
  if (!instance) return result;
  // Repeaters and conditional elements have to exist before the drawing and the position queries,
  // or both would miss them.
  engine.window->window().inner().ensure_tree_instantiated();
  result.pixels.resize(static_cast<std::size_t>(kWidth) * kHeight);
  engine.window->software().render<Pixel>(result.pixels, kWidth);
  for (const auto& member : instance->definition().properties_and_callbacks()) {
    auto value = instance->get_property(member.name);
    result.values.push_back(member.name + "=" + (value ? text_of(*value) : "-"));
  }
  const auto path = *i_tarno_editor_preview::source_path_of_url(kMain);
  // Every element's type name, and a few places inside bindings.
  for (std::size_t at = 0; at < text.size(); ++at) {
    // A capital letter at the start of the text or after a blank. This also hits words such as
    // "Window" or a capital inside a string, which only adds one more offset to compare.
    const bool element_start = (text[at] >= 'A' && text[at] <= 'Z') && (at == 0 || text[at - 1] == ' ');
    // Every seventeenth offset is asked as well, so that places within bindings and literals are
    // covered without querying each character.
    if (!element_start && at % 17 != 0) continue;
    const auto offset = static_cast<std::uint32_t>(at);
    std::string line = std::to_string(offset) + ":";
    for (const auto& rect : instance->component_positions(path, offset))
      line += fmt::format(" [{},{} {}x{}]", rect.x, rect.y, rect.width, rect.height);
    for (const auto& [element, index] : instance->element_node_at_source_code_position(path, offset)) {
      // Ranges and line numbers are what goes stale if a keystroke changes a literal's length and
      // the nodes after it are not moved along.
      const auto range = element->debug[index].node.text_range();
      const auto& file = element->debug[index].node.source_file();
      const auto [line_number, column] = file->line_column(range.start, i_tarno_compiler::ColumnUnit::Utf8);
      line += fmt::format(" <{}..{} {}:{} {}>", range.start, range.end, line_number, column,
                          element->debug[index].node.text().size());
    }
    // Where the editing panels find the element's bindings, in the documents they read.
    const std::shared_ptr<i_tarno_editor_preview::DocumentCache> cache = document_cache();
    // Looked up for element starts only. This reads the document cache rather than the running
    // instance, so the two have to agree with the typed text independently.
    const auto* document = cache && element_start ? cache->get_document(kMain) : nullptr;
    if (document != nullptr)
      if (auto written =
              i_tarno_editor_preview::DocumentCache::element_at_document_and_offset(document->components, offset))
        for (const auto& [name, binding] : written->element_handle()->bindings)
          if (binding.span) line += fmt::format(" @{}+{}", binding.span->span.offset, binding.span->span.length);
    // Added even when nothing was found, so an element that is missing in one of two results shows
    // up as a difference.
    result.positions.push_back(std::move(line));
  }
  return result;
}

// Replaces the first occurrence only, so a case's literal has to be written with enough context to
// be found first. If it is not found the test fails but goes on with the text unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// One design and the literal edited in it. Both typed texts are made from the original design, not
// from one another, so the second keystroke replaces the whole content of the first.
struct LiteralCase {
  const char* name;
  std::string text;
  // The literal typed in, as written in `text`, and the two texts typed in turn.
  std::string literal;
  // The lengths mostly differ, which shifts all that follows: from "hello world" to "hello worlds,
  // all of them" the rest of the file moves by 14 characters.
  std::string first;
  // Chosen so that the picture changes again. In ComparedAndChosen, "ab" makes the blue Rectangle
  // visible and "abcd" hides it, while the Text reads "other" both times.
  std::string second;
  // Whether the second keystroke is taken without a build.
  bool without_building;
  // Whether the second text shows otherwise than the first.
  bool shows_otherwise = true;
};

// Found by GoogleTest through the argument's type, so a failure prints the case's name instead of
// the bytes of the struct.
void PrintTo(const LiteralCase& c, std::ostream* out) { *out << c.name; }

const std::string kHeader = "import { Button } from \"std-widgets.tarno\";\n";

// Strings, lengths, durations and colours are to be taken without a build where only the value
// changes. ANegativeNumberInAnExpression moves x from 100 - 25 * 2 = 50 to 100 - 45 * 2 = 10, and
// ADurationInSeconds shows 2500, then 12000. The cases with false have to build: in AQuoteTyped
// the literal turns into an expression, in AUnitThatChanges the unit goes from phx back to px, and
// AHeight edits a child of a layout, unlike the freely placed Rectangle of ALength.
std::vector<LiteralCase> literal_cases() {
  return {
      {"APlainText", "export component Main inherits Window { width: 240px; height: 200px;\n"
                     "  VerticalLayout { Text { text: \"hello\"; } Rectangle { background: red; height: 20px; } }\n}\n",
       "\"hello\"", "\"hello world\"", "\"hello worlds, all of them\"", true},
      {"ConcatenatedWithAProperty",
       "export component Main inherits Window { width: 240px; height: 200px; in property <int> count: 3;\n"
       "  VerticalLayout { Text { text: \"count \" + root.count; } Text { text: \"after\"; } }\n}\n",
       "\"count \"", "\"counted \"", "\"n\"", true},
      {"APropertyReadByTwoElements",
       "export component Main inherits Window { width: 240px; height: 200px;\n"
       "  out property <string> label: \"abc\";\n"
       "  VerticalLayout { Text { text: root.label; } Text { text: root.label + \"!\"; } }\n}\n",
       "\"abc\"", "\"abcd\"", "\"a much longer label\"", true},
      {"InsideAComponentShownTwice",
       "component Card inherits Rectangle { in property <string> t; Text { text: \"card \" + t; } }\n"
       "export component Main inherits Window { width: 240px; height: 200px;\n"
       "  VerticalLayout { Card { t: \"one\"; } Card { t: \"two\"; } Text { text: \"end\"; } }\n}\n",
       "\"card \"", "\"cards \"", "\"\"", true},
      {"PassedToAComponent",
       "component Card inherits Rectangle { in property <string> t; Text { text: t; } }\n"
       "export component Main inherits Window { width: 240px; height: 200px;\n"
       "  VerticalLayout { Card { t: \"one\"; } Card { t: \"two\"; } }\n}\n",
       "\"two\"", "\"twos\"", "\"t\"", true},
      {"ComparedAndChosen",
       "export component Main inherits Window { width: 240px; height: 200px;\n"
       "  property <string> name: \"abc\";\n"
       "  out property <bool> same: name == \"abc\";\n"
       "  VerticalLayout { Text { text: same ? \"same\" : \"other\"; } Rectangle { visible: name == \"ab\"; "
       "background: blue; height: 30px; } }\n}\n",
       "\"abc\";\n  out", "\"ab\";\n  out", "\"abcd\";\n  out", true},
      {"InAWidget",
       kHeader + "export component Main inherits Window { width: 240px; height: 200px;\n"
                 "  VerticalLayout { Button { text: \"press\"; } Button { text: \"other\"; } }\n}\n",
       "\"press\"", "\"pressed\"", "\"pre\"", true},
      {"AnEscape",
       "export component Main inherits Window { width: 240px; height: 200px;\n"
       "  VerticalLayout { Text { text: \"a\\\\b\"; } Text { text: \"after\"; } }\n}\n",
       "\"a\\\\b\"", "\"a\\\\bc\"", "\"a\\\\b\\\"c\"", true},
      // Not taken without a build, and still right.
      {"ATranslatedText",
       "export component Main inherits Window { width: 240px; height: 200px;\n"
       "  VerticalLayout { Text { text: @tr(\"hello\"); } }\n}\n",
       "\"hello\"", "\"hello you\"", "\"hello all\"", false},
      {"PathCommands",
       "export component Main inherits Window { width: 240px; height: 200px;\n"
       "  Path { width: 100px; height: 100px; stroke: black; stroke-width: 2px; commands: \"M 0 0 L 10 10\"; }\n}\n",
       "\"M 0 0 L 10 10\"", "\"M 0 0 L 10 100\"", "\"M 0 0 L 100 100\"", false},
      {"ATemplate",
       "export component Main inherits Window { width: 240px; height: 200px; in property <int> n: 2;\n"
       "  VerticalLayout { Text { text: \"n is \\{n}\"; } }\n}\n",
       "\"n is \\{n}\"", "\"n was \\{n}\"", "\"n wasn't \\{n}\"", false},
      {"InACodeBlock",
       "export component Main inherits Window { width: 240px; height: 200px;\n"
       "  VerticalLayout { Text { text: { \"no effect\"; \"shown\" } } }\n}\n",
       "\"shown\"", "\"shown here\"", "\"shown there\"", false},
      {"AQuoteTyped",
       "export component Main inherits Window { width: 240px; height: 200px;\n"
       "  VerticalLayout { Text { text: \"ab\"; } Text { text: \"cd\"; } }\n}\n",
       "\"ab\"", "\"abc\"", "\"abc\" + \"d\"", false},
      {"ALength",
       "export component Main inherits Window { width: 240px; height: 200px;\n"
       "  Rectangle { x: 20px; y: 10px; width: 30px; height: 30px; background: red; } Text { text: \"x\"; }\n}\n",
       "x: 20px", "x: 25px", "x: 5px", true},
      {"ALengthGrowingAtItsEnd",
       "export component Main inherits Window { width: 240px; height: 200px;\n"
       "  Rectangle { x: 5px; y: 4px; width: 50px; height: 30px; background: green; }\n}\n",
       "width: 50px", "width: 5px", "width: 150px", true},
      {"AnIntegerProperty",
       "export component Main inherits Window { width: 240px; height: 200px;\n"
       "  out property <int> n: 7;\n"
       "  VerticalLayout { Text { text: n; } Text { text: n / 2 > 3 ? \"big\" : \"small\"; } }\n}\n",
       "n: 7", "n: 7.7", "n: 12", true},
      {"ANegativeNumberInAnExpression",
       "export component Main inherits Window { width: 240px; height: 200px;\n"
       "  Rectangle { x: 100px + -20px * 2; y: 10px; width: 30px; height: 30px; background: blue; }\n}\n",
       "20px", "25px", "45px", true},
      {"ADurationInSeconds",
       "export component Main inherits Window { width: 240px; height: 200px;\n"
       "  out property <duration> d: 2s;\n"
       "  Text { text: d / 1ms; }\n}\n",
       "2s", "2.5s", "12s", true},
      {"AColour",
       "export component Main inherits Window { width: 240px; height: 200px;\n"
       "  Rectangle { width: 50px; height: 50px; background: #ff0000; } Text { y: 60px; text: \"after\"; }\n}\n",
       "#ff0000", "#ff00ff", "#0f0", true},
      {"AHeight",
       "export component Main inherits Window { width: 240px; height: 200px;\n"
       "  VerticalLayout { Rectangle { background: red; height: 20px; } Text { text: \"x\"; } }\n}\n",
       "20px", "25px", "30px", false},
      {"AUnitThatChanges",
       "export component Main inherits Window { width: 240px; height: 200px;\n"
       "  Rectangle { width: 50px; height: 50px; background: red; }\n}\n",
       "width: 50px", "width: 50phx", "width: 60px", false},
      {"AnAnimationsDuration",
       "export component Main inherits Window { width: 240px; height: 200px; in property <bool> on;\n"
       "  Rectangle { width: on ? 50px : 20px; height: 50px; background: red; animate width { duration: 100ms; } }\n}\n",
       "100ms", "150ms", "200ms", false, false},
  };
}

class TypedLiterals : public ::testing::TestWithParam<LiteralCase> {};

// Types first, second and first again into one literal, then compares each result with a build
// from scratch. The keystroke counts show which way was taken, the comparisons that the way makes
// no difference.
TEST_P(TypedLiterals, GiveWhatABuildOfTheSameTextGives) {
  const LiteralCase& c = GetParam();
  on_fresh_thread([&] {
    DrawnEngine engine;
    engine.type(kMain, c.text);
    // The text is sent before the preview is asked for, so the component is built from it.
    lsp_to_preview(protocol::lsp_to_preview::ShowPreview{{kMain, std::nullopt}});
    engine.settle();
    ASSERT_TRUE(component_instance());

    const std::string first = replaced(c.text, c.literal, c.first);
    const std::string second = replaced(c.text, c.literal, c.second);
    // The first keystroke in the literal builds.
    engine.type(kMain, first);
    // An assertion, because the counts of 1 and 2 expected below are only meaningful from 0.
    ASSERT_EQ(engine.taken(), 0u);
    const Shown after_first = shown(engine, first);
    // The next ones in the same literal, there and back, need not.
    engine.type(kMain, second);
    // A case that has to build leaves the count at 0 here and after the next keystroke.
    EXPECT_EQ(engine.taken(), c.without_building ? 1u : 0u);
    const Shown typed = shown(engine, second);
    // Makes sure the comparisons have something to see. AnAnimationsDuration is exempt: nothing
    // switches "on", so the width never animates and its duration leaves no trace in the picture.
    if (c.shows_otherwise) {
      EXPECT_FALSE(typed.pixels == after_first.pixels) << "the keystroke does not show";
    }
    engine.type(kMain, first);
    EXPECT_EQ(engine.taken(), c.without_building ? 2u : 0u);
    const Shown typed_back = shown(engine, first);
    // Going back must leave no remains of the second text, neither in the picture nor in the
    // shifted positions.
    EXPECT_TRUE(typed_back == after_first) << "the first text, typed again";

    // Each as a build from scratch gives it.
    engine.rebuild();
    // From here on each reference comes from a build that had nothing kept.
    const Shown built_first = shown(engine, first);
    // Without a design both sides could be empty and the comparisons below would pass for nothing.
    ASSERT_FALSE(built_first.pixels.empty());
    // Compared part by part, so that a failure names what differs. The pixels go through
    // EXPECT_TRUE, which keeps 240 * 200 = 48000 of them out of the message.
    EXPECT_EQ(typed_back.values, built_first.values);
    EXPECT_EQ(typed_back.positions, built_first.positions);
    EXPECT_TRUE(typed_back.pixels == built_first.pixels) << "the picture differs from a build's";
    // After the rebuild nothing is kept, so this is once more a first keystroke, which builds. Its
    // result is checked too, since later keystrokes start from such a build.
    engine.type(kMain, second);
    const Shown second_built_for_keystrokes = shown(engine, second);
    engine.rebuild();
    const Shown built_second = shown(engine, second);
    EXPECT_EQ(typed.values, built_second.values);
    EXPECT_EQ(typed.positions, built_second.positions);
    EXPECT_TRUE(typed.pixels == built_second.pixels) << "the picture differs from a build's";
    EXPECT_TRUE(second_built_for_keystrokes == built_second);
  });
}

// The case names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, TypedLiterals, ::testing::ValuesIn(literal_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// An import that changes with the keystroke is read again: the text is built.
TEST(LiteralEditsAndImports, AnImportChangedMeanwhileIsBuilt) {
  on_fresh_thread([] {
    DrawnEngine engine;
    const std::string main = "import { Other } from \"other.tarno\";\n"
                             "export component Main inherits Window { out property <string> seen: Other.word;\n"
                             "  Text { text: \"a\"; } }\n";
    // The import is sent first, so it can be resolved when the main file is built.
    engine.type(kOther, "export global Other { out property <string> word: \"first\"; }");
    engine.type(kMain, main);
    lsp_to_preview(protocol::lsp_to_preview::ShowPreview{{kMain, std::nullopt}});
    engine.settle();
    engine.type(kMain, replaced(main, "\"a\"", "\"ab\""));
    engine.type(kMain, replaced(main, "\"a\"", "\"abc\""));
    // The first keystroke built and the second was taken without a build: the literal is now one
    // whose next keystroke would normally need none.
    ASSERT_EQ(engine.taken(), 1u);

    // Both change before the next build.
    lsp_to_preview(protocol::lsp_to_preview::SetContents{{kOther, ++engine.version},
                                                         "export global Other { out property <string> word: \"second\"; }"});
    // The import's text above was sent without settling, so this keystroke, in the same literal as
    // before, arrives while that change is still pending.
    engine.type(kMain, replaced(main, "\"a\"", "\"abcd\""));
    // Still 1: the keystroke alone would have raised it to 2.
    EXPECT_EQ(engine.taken(), 1u);
    std::optional<tarno_interpreter::ComponentInstance> instance = component_instance();
    ASSERT_TRUE(instance);
    auto seen = instance->get_property("seen");
    ASSERT_TRUE(seen);
    // Updating just the literal would have left the import's old value, "first", in the design.
    EXPECT_EQ(text_of(*seen), "second");
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
