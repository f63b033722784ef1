// Documents that grow without end through the preview engine: each doubles at every
// level, so a short text asks for exponential work. The preview stops the work at a
// budget, says so in its console (and as a diagnostic where the place in the text is
// known), stays responsive, and shows the next valid text at once.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/context/tarno_context.h"
#include "core/context/ui_turn.h"
#include "interpreter/step_budget.h"
#include "lsp/preview/engine/load.h"
#include "lsp/preview/state/preview_state.h"
#include "lsp/preview/tests/engine_fixture.h"
#include "renderers/software/tests/software_window.h"

namespace tarno_lsp::preview {
namespace {

namespace protocol = i_tarno_live_preview::protocol;
using engine_testing::kMain;
using testing::SentToLsp;
using engine_testing::RecordingUi;
using i_tarno_core::testing::on_fresh_thread;
using Pixel = i_tarno_renderer_software::PremultipliedRgbaColor;

constexpr unsigned kWidth = 120;
constexpr unsigned kHeight = 80;

// The engine with its design drawn by the software renderer.
struct DrawnEngine : engine_testing::DrawnEngineBase {
  DrawnEngine() : DrawnEngineBase(kWidth, kHeight, 0) {}
  // The text as the editor sends it, built, shown and drawn.
  void type(std::string text) {
    lsp_to_preview(protocol::lsp_to_preview::SetContents{{kMain, ++version}, std::move(text)});
    if (version == 1) lsp_to_preview(protocol::lsp_to_preview::ShowPreview{{kMain, std::nullopt}});
    if (in_turns) {
      type_in_turns();
      return;
    }
    settle();
    window->window().inner().ensure_tree_instantiated();
    render();
    settle();
  }
  void render() {
    std::vector<Pixel> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    window->software().render<Pixel>(pixels, kWidth);
  }
  // As the desktop event loop goes: each turn fires the timers due at its start and again
  // after each task it runs, then draws the frame.
  void type_in_turns() {
    for (int turn = 0; turn < 12; ++turn) {
      i_tarno_core::context::begin_ui_turn();
      for (int update = 0; update < 3; ++update) {
        platform->now += std::chrono::milliseconds(20);
        i_tarno_core::context::update_timers_and_animations();
        engine_testing::drain_with_builds(*platform);
      }
      window->window().inner().ensure_tree_instantiated();
      render();
    }
  }
  // Whether the engine runs in turns of the event loop, each with its frame's steps.
  bool in_turns = false;
  // The messages of the last diagnostics sent for the main file, with their lines.
  std::vector<std::string> diagnostics() const {
    for (auto message = lsp->sent.rbegin(); message != lsp->sent.rend(); ++message) {
      const auto* sent = std::get_if<protocol::preview_to_lsp::Diagnostics>(&*message);
      if (sent == nullptr || sent->uri != kMain) continue;
      std::vector<std::string> out;
      for (const auto& diagnostic : sent->diagnostics)
        out.push_back(fmt::format("{}: {}", diagnostic.range.start.line + 1, diagnostic.message));
      return out;
    }
    return {};
  }
};

// `component L0 inherits Rectangle {}` and each Lk made of two L(k-1), up to `levels`.
std::string doubling_components(int levels) {
  std::string text = "component L0 inherits Rectangle { }\n";
  for (int k = 1; k <= levels; ++k) text += fmt::format("component L{} inherits Rectangle {{ L{} {{ }} L{} {{ }} }}\n", k, k - 1, k - 1);
  return text;
}

// fk(x) = f(k-1)(x) + f(k-1)(x), for k up to `levels`.
std::string doubling_functions(int levels) {
  std::string text = "    in property <int> start: 1;\n    pure function f0(x: int) -> int { return x; }\n";
  for (int k = 1; k <= levels; ++k)
    text += fmt::format("    pure function f{}(x: int) -> int {{ return self.f{}(x) + self.f{}(x); }}\n", k, k - 1, k - 1);
  return text;
}

// ck(x) => c(k-1)(x) + c(k-1)(x), for k up to `levels`.
std::string doubling_callbacks(int levels) {
  std::string text = "    callback c0(int) -> int;\n    c0(x) => { return x; }\n";
  for (int k = 1; k <= levels; ++k)
    text += fmt::format("    callback c{}(int) -> int;\n    c{}(x) => {{ return self.c{}(x) + self.c{}(x); }}\n", k, k, k - 1, k - 1);
  return text;
}

// sk: s(k-1) + s(k-1), for k up to `levels`.
std::string doubling_strings(int levels) {
  std::string text = "    in property <string> s0: \"ab\";\n";
  for (int k = 1; k <= levels; ++k) text += fmt::format("    property <string> s{}: self.s{} + self.s{};\n", k, k - 1, k - 1);
  return text;
}

// struct Sk { l: S(k-1), r: S(k-1) }, for k up to `levels`.
std::string doubling_structs(int levels) {
  std::string text = "struct S0 { a: int }\n";
  for (int k = 1; k <= levels; ++k) text += fmt::format("struct S{} {{ l: S{}, r: S{} }}\n", k, k - 1, k - 1);
  return text;
}

// pk: p(k-1) + 1, for k up to `levels`.
std::string property_chain(int levels) {
  std::string text = "    in property <int> p0: 1;\n";
  for (int k = 1; k <= levels; ++k) text += fmt::format("    property <int> p{}: self.p{} + 1;\n", k, k - 1);
  return text;
}

// `component N0 inherits VerticalLayout { Rectangle { } }` and each Nk holding N(k-1).
std::string nested_layouts(int levels) {
  std::string text = "component N0 inherits VerticalLayout { Rectangle { } }\n";
  for (int k = 1; k <= levels; ++k) text += fmt::format("component N{} inherits VerticalLayout {{ N{} {{ }} }}\n", k, k - 1);
  return text;
}

// `component G0 inherits GridLayout { padding: 1px; Rectangle { } }` and each Gk a grid
// with a padding around G(k-1).
std::string nested_grid_layouts(int levels) {
  std::string text = "component G0 inherits GridLayout { padding: 1px; Rectangle { } }\n";
  for (int k = 1; k <= levels; ++k)
    text += fmt::format("component G{} inherits GridLayout {{ padding: 1px; G{} {{ }} }}\n", k, k - 1);
  return text;
}

std::string window_with(const std::string& members, const std::string& body) {
  return "export component Main inherits Window {\n    width: 120px;\n    height: 80px;\n" + members + body + "}\n";
}

struct Case {
  const char* name;
  std::string text;
  // A console line that holds this, or none.
  std::string console;
  // A diagnostic "line: message" that starts with this, or none.
  std::string diagnostic;
  // Whether the console line is there exactly once.
  bool once = false;
  // Run in turns of the event loop with this budget of steps a frame (small, to reach it
  // with small documents), then read the root's property `total` in a turn of its own:
  // the bindings put off by a frame were evaluated in the next ones.
  std::size_t frame_steps = 0;
  std::optional<double> total = std::nullopt;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  // 2^15 - 1 items in one instance of L14: the compiler refuses it where it passes the budget.
  out.push_back({"ComponentsThatDouble", doubling_components(14) + window_with("", "    L14 { }\n"), "",
                 "15: One instance of 'L14' makes 30001 items or more here, more than the 30000 a document may have"});
  // 30,000 items in a row and the window's own: the first row is already past the budget.
  out.push_back({"RowsOfComponents",
                 doubling_components(13) +
                     "component Big inherits Rectangle { L13 { } L12 { } L11 { } L9 { } L7 { } L4 { } L3 { } L1 { } L0 { } L0 { } L0 { } }\n" +
                     window_with("", "    for i in 80000: Big { }\n"),
                 "The document would have more than 30000 items: the rows, branches and popups past them are left out", ""});
  out.push_back({"BranchesOfComponents",
                 doubling_components(13) +
                     "component Big inherits Rectangle { L13 { } L12 { } L11 { } L9 { } L7 { } L4 { } L3 { } L1 { } L0 { } L0 { } L0 { } }\n" +
                     window_with("", "    if true: Big { }\n"),
                 "The document would have more than 30000 items: the rows, branches and popups past them are left out", ""});
  // A model of a billion rows: the rows stop at the budget, and so do their slots.
  out.push_back({"RowsOfABillionModel", window_with("", "    for i in 1000000000: Rectangle { }\n"),
                 "The document would have more than 30000 items: the rows, branches and popups past them are left out", ""});
  // 1,500 states of one property: each state's condition wraps those after it, built in
  // time linear in the states.
  {
    std::string states;
    for (int i = 0; i < 1500; ++i) states += fmt::format("        s{} when n == {}: {{ r.x: {}px; }}\n", i, i, i);
    out.push_back({"StatesOfOneProperty",
                   window_with("    in-out property <int> n: 1499;\n    r := Rectangle { }\n",
                               "    states [\n" + states + "    ]\n"),
                   "", ""});
  }
  // Each of four rows opens a popup of 8,192 items at once: the fourth is past the budget.
  out.push_back({"PopupsOfComponents",
                 doubling_components(12) +
                     "component P inherits Rectangle { p := PopupWindow { L12 { } } init => { p.show(); } }\n" +
                     window_with("", "    for i in 4: P { }\n"),
                 "The document would have more than 30000 items: the rows, branches and popups past them are left out",
                 ""});
  out.push_back({"FunctionsThatDouble", window_with(doubling_functions(30), "    Text { text: root.f30(root.start); }\n"),
                 "The evaluation of the binding of 'text' of a SimpleText in 'Main' was stopped after 1000000 steps: it gives the "
                 "default value",
                 ""});
  out.push_back({"CallbacksThatDouble",
                 window_with(doubling_callbacks(30), "    init => { debug(root.c30(1)); }\n"),
                 "The evaluation of the init code of 'Main' was stopped after 1000000 steps: it gives the default value",
                 ""});
  // Init code of a row: the component the compiler made of it is named as the user knows it.
  out.push_back({"CallbacksThatDoubleInARow",
                 window_with(doubling_callbacks(30), "    for i in 1: row := Rectangle { init => { debug(root.c30(1)); } }\n"),
                 "The evaluation of the init code of an element of 'Main' was stopped after 1000000 steps: it gives the "
                 "default value",
                 ""});
  // A timer the compiler takes out of the tree: its handler is named as the user wrote it.
  out.push_back({"TimerHandlerThatDoubles",
                 window_with(doubling_functions(30) + "    in-out property <int> n;\n",
                             "    Timer { interval: 10ms; triggered => { root.n = root.f30(root.start); } }\n"),
                 "The evaluation of the handler of 'triggered' in 'Main' was stopped after 1000000 steps: it gives the "
                 "default value",
                 ""});
  // Eight bindings that each take about a quarter of a frame's steps, read by one: a frame
  // evaluates some, the others are put off to the next frames, and the sum is right at last.
  {
    std::string members = doubling_functions(10);
    std::string sum = "0";
    for (int i = 0; i < 8; ++i) {
      members += fmt::format("    out property <int> r{}: root.f10(root.start + {});\n", i, i);
      sum += fmt::format(" + root.r{}", i);
    }
    members += "    out property <int> total: " + sum + ";\n";
    out.push_back({"BindingsThatDoubleInOneFrame", window_with(members, "    Text { text: root.total; }\n"),
                   "was stopped: the evaluations of one frame took 20000 steps; it gives the default value until the "
                   "next frame",
                   "", false, 20'000, 1024.0 * 36});
  }
  // A timer due at each update of a turn, its handler more than a third of the frame's
  // steps: the frame's budget ends the second or third run of the turn.
  out.push_back({"TimerHandlersThatDoubleInOneFrame",
                 window_with(doubling_functions(12) + "    in-out property <int> n;\n",
                             "    Timer { interval: 1ms; triggered => { root.n = root.f12(root.start); } }\n"),
                 "The evaluation of the handler of 'triggered' in 'Main' was stopped: the evaluations of one frame "
                 "took 20000 steps; it gives the default value until the next frame",
                 "", false, 20'000});
  // Texts joined twice at every level up to 1 MiB: a hundred joins, but each counts a step
  // per 256 bytes it copies, so the 7 MiB copied pass the frame's steps in every frame.
  {
    std::string members = "    in property <string> part: \"" + std::string(8192, 'y') +
                          "\";\n    pure function g0(x: string) -> string { return x + x; }\n";
    for (int k = 1; k <= 6; ++k)
      members += fmt::format("    pure function g{}(x: string) -> string {{ return self.g{}(x) + self.g{}(x); }}\n", k,
                             k - 1, k - 1);
    out.push_back({"TextsJoinedInOneFrame", window_with(members, "    Text { text: root.g6(root.part); }\n"),
                   "The evaluation of the binding of 'text' of a SimpleText in 'Main' was stopped: the evaluations of "
                   "one frame took 20000 steps",
                   "", false, 20'000});
  }
  // The editing UI's palette works out the global's public values: the view of them gives
  // up after its steps instead of following 2^24 references.
  out.push_back({"GlobalStringsThatDouble",
                 [] {
                   std::string text = "global G {\n    in-out property <string> s0: \"ab\";\n";
                   for (int k = 1; k <= 24; ++k)
                     text += fmt::format("    out property <string> s{}: G.s{} + G.s{};\n", k, k - 1, k - 1);
                   return text + "}\n" + window_with("", "    Text { text: G.s24; }\n");
                 }(),
                 "A joined text of 2097152 bytes was refused", ""});
  // 2^30 fields in the default value; the types themselves are met once each.
  out.push_back({"StructTypesThatDouble", doubling_structs(30) + window_with("    property <S30> value;\n", ""), "",
                 "35: A value of this property's type holds 10001 fields or more, more than the 10000 a value may "
                 "have"});
  // A value of a structure past the budget made without a property of its type: the
  // structure is refused where it is declared, before any of its values is made.
  {
    const std::string past = "15: A value of 'S14' holds more than the 10000 fields a value may have";
    out.push_back({"StructLiteralsInAnArray",
                   doubling_structs(17) + window_with("    property <[S17]> values: [{}, {}, {}];\n", ""), "", past});
    out.push_back({"StructOfALocalVariable",
                   doubling_structs(17) + window_with("    init => { let v: S17 = {}; debug(v.l.r.l.a); }\n", ""), "", past});
    out.push_back({"StructOfAFunctionsResult",
                   doubling_structs(17) + window_with("    function f() -> S17 { return {}; }\n    init => { debug(self.f().l.a); }\n", ""),
                   "", past});
    out.push_back({"StructOfACallbacksArgument",
                   doubling_structs(17) + window_with("    callback c(S17);\n    init => { self.c({}); }\n", ""), "", past});
    out.push_back({"StructOfAFieldsDefault",
                   doubling_structs(17) + "struct Big { x: S17 = {} }\n" + window_with("    property <int> n;\n", ""), "", past});
  }
  // Values within the budget each, many times over: the literals share a budget of the
  // fields they leave to their defaults, and the defaults of a structure's properties (made
  // when an instance is, and read to fold constants) are made once for each structure.
  {
    std::string literals;
    for (int i = 0; i < 4; ++i) literals += i == 0 ? "{}" : ", {}";
    out.push_back({"StructLiteralsLeftToTheirDefaults",
                   doubling_structs(13) + window_with("    property <[S13]> values: [" + literals + "];\n", ""), "",
                   "18: Converting the structure values of this file makes more than 25000 fields"});
    // A structure converted to another whose fields differ at every level is rebuilt down to
    // its leaves, in every binding that converts it.
    std::string converted = "struct A0 { a: int, x: int }\nstruct B0 { a: int }\n";
    for (int k = 1; k <= 10; ++k)
      converted += fmt::format("struct A{0} {{ l: A{1}, r: A{1} }}\nstruct B{0} {{ l: B{1}, r: B{1} }}\n", k, k - 1);
    std::string bindings = "    in property <A10> a;\n";
    for (int i = 0; i < 12; ++i) bindings += fmt::format("    property <B10> b{}: root.a;\n", i);
    out.push_back({"StructuresConvertedInManyBindings", converted + window_with(bindings, ""), "",
                   "33: Converting the structure values of this file makes more than 25000 fields"});
    std::string properties;
    for (int i = 0; i < 2000; ++i) properties += fmt::format("    in property <S13> p{};\n", i);
    out.push_back({"PropertiesOfALargeStructure",
                   doubling_structs(13) + window_with(properties, "    Text { text: root.p7.l.r.l.r.l.r.l.r.l.r.l.r.l.a; }\n"),
                   "", ""});
    std::string reads = "    in property <S13> p;\n";
    for (int i = 0; i < 1000; ++i) reads += fmt::format("    property <bool> q{}: root.p == root.p;\n", i);
    out.push_back({"ReadsOfALargeStructure", doubling_structs(13) + window_with(reads, "    Text { text: root.q7 ? \"a\" : \"b\"; }\n"),
                   "", ""});
  }
  out.push_back({"StringsThatDouble", window_with(doubling_strings(24), "    Text { text: root.s24; }\n"),
                 "A joined text of 2097152 bytes was refused: texts the program makes have at most 1048576 bytes; it "
                 "gives the empty text",
                 ""});
  const std::string placeholders = [] {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "{0}";
    return text;
  }();
  out.push_back({"TranslationWithManyPlaceholders",
                 window_with("    in property <string> long: \"" + std::string(6000, 'x') + "\";\n",
                             "    Text { text: @tr(\"" + placeholders + "\", root.long); }\n"),
                 "A translated text of more than 1048576 bytes was refused: texts the program makes have at most "
                 "1048576 bytes; it gives the empty text",
                 ""});
  // The walk from the Text down the chain passes its limit at p47, which the user wrote.
  out.push_back({"ChainOfBindings", window_with(property_chain(300), "    Text { text: root.p300; }\n"), "",
                 "51: The dependency chain of property 'p47' is deeper than 256 bindings; simplify the bindings, or "
                 "report a compiler bug"});
  // The chain of the layouts' own bindings: the element is named, not a property the user never wrote.
  out.push_back({"NestedLayoutsPastTheChain", nested_layouts(260) + window_with("", "    N260 { }\n"), "",
                 "1: The layout of this element depends on a chain deeper than 256 bindings; nest fewer layouts, or "
                 "report a compiler bug"});
  // Past the chain's limit the analysis stops at its one report instead of meeting the
  // limit again from each of the grids above it, each through a path as long as the nesting.
  out.push_back({"NestedGridLayoutsPastTheChain", nested_grid_layouts(300) + window_with("", "    G300 { }\n"), "",
                 "1: The layout of this element depends on a chain deeper than 256 bindings; nest fewer layouts, or "
                 "report a compiler bug"});
  // 250 nested layouts build, in memory linear in the depth.
  out.push_back({"NestedLayouts", nested_layouts(250) + window_with("", "    N250 { }\n"), "", ""});
  // Shapes whose work grew faster than the text and now grows with it: nothing to say,
  // and the next text shows.
  out.push_back({"PopupsFromEveryRow",
                 window_with("", "    for i in 3000: Rectangle { p := PopupWindow { Rectangle { width: 4px; height: 4px; } } "
                                 "init => { p.show(); } }\n"),
                 "", ""});
  // Popups nested 20 deep, each showing itself again from its init code: each show makes
  // a new instance, which shows itself again, and counts its steps, so the init code that
  // began it stops at its budget in a few hundred shows, not at the instances' budget.
  {
    std::string nested = "Rectangle { width: 4px; height: 4px; }";
    for (int level = 0; level < 20; ++level)
      nested = fmt::format("p{} := PopupWindow {{ init => {{ self.show(); }} {} }}", level, nested);
    out.push_back({"PopupsThatShowThemselvesFromInit",
                   window_with("", "    Rectangle { " + nested + " }\n    init => { p19.show(); }\n"),
                   "The evaluation of the init code of 'Main' was stopped after 1000000 steps: it gives the default value",
                   "", true});
  }
  {
    std::string nested = "Rectangle { }";
    for (int level = 0; level < 60; ++level) nested = "ScrollView { " + nested + " }";
    out.push_back({"NestedScrollViews",
                   "import { ScrollView } from \"std-widgets.tarno\";\n" + window_with("", "    " + nested + "\n"), "", ""});
  }
  {
    std::string commands = "M 0 40";
    for (int arc = 0; arc < 2500; ++arc) commands += fmt::format(" A 10 10 0 0 1 {:.2f} {}", (arc + 1) * 0.048, arc % 2 == 0 ? 20 : 60);
    out.push_back({"PathOfArcs",
                   window_with("", "    Path { width: 120px; height: 80px; stroke: red; stroke-width: 2px; commands: \"" +
                                       commands + "\"; }\n"),
                   "", ""});
  }
  // A line 10^30 px wide between points 10^38 px away: the pieces of its stroke cut at the
  // window's sides lie far below the window, past the rows an integer counts.
  out.push_back({"PathStrokedFarPastTheWindow",
                 window_with("", "    Path { width: 120px; height: 80px; stroke: red; stroke-width: 1" + std::string(30, '0') +
                                     "px; commands: \"M -1e38 -1e38 L 1e38 1e38\"; }\n"),
                 "", ""});
  // Styled texts whose paragraphs or spans would grow with the square of the text: lists
  // nested past the indentation kept, and spans nested over many lines past the spans kept.
  {
    std::string lists;
    for (int level = 0; level < 33; ++level) lists += "- ";
    out.push_back({"MarkdownListsNestedPastTheIndentation",
                   window_with("", "    StyledText { width: 120px; height: 80px; text: @markdown(\"" + lists + "x\"); }\n"),
                   "", "4: Lists nested more than 32 deep are indented as those 32 deep"});
    std::string nested = std::string(1000, '*') + "a";
    for (int line = 0; line < 200; ++line) nested += "\\nb";
    nested += std::string(1000, '*');
    out.push_back({"MarkdownSpansNestedOverManyLines",
                   window_with("", "    StyledText { width: 120px; height: 80px; text: @markdown(\"" + nested + "\"); }\n"),
                   "", "4: The text has more than 100000 styled spans: the rest are left out"});
    // 8,000 links in one paragraph: the style of each stretch between them is found once.
    std::string links;
    for (int i = 0; i < 8000; ++i) links += "[a](b) ";
    out.push_back({"ParagraphOfManyLinks",
                   window_with("", "    StyledText { width: 120px; height: 80px; text: @markdown(\"" + links + "\"); }\n"),
                   "", ""});
  }
  // An SVG whose filter would pass the drawing budget even drawn as one pixel: refused
  // when loaded, said once, instead of a frame of minutes.
  out.push_back({"SvgOfSlowFilters",
                 window_with("", "    Image { width: 100px; height: 80px; source: @image-url(\"data:image/svg+xml,"
                                 "%3Csvg xmlns='http://www.w3.org/2000/svg' width='100' height='100'%3E%3Cfilter id='f'%3E"
                                 "%3CfeTurbulence numOctaves='10000000'/%3E%3C/filter%3E"
                                 "%3Crect width='100' height='100' filter='url(%23f)'/%3E%3C/svg%3E\"); }\n"),
                 "Error loading SVG: the document's filters take too long to draw, even as a single pixel", "", true});
  // 200 SVG circles up to 20,000 px square, each rasterised only where the window shows it.
  out.push_back({"SvgsFarLargerThanTheWindow",
                 window_with("", "    for i in 200: Image { width: (i + 1) * 100px; height: (i + 1) * 100px; "
                                 "source: @image-url(\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' "
                                 "width='10' height='10'%3E%3Ccircle cx='5' cy='5' r='5' fill='red'/%3E%3C/svg%3E\"); }\n"),
                 "", ""});
  // 2,000 texts at font sizes of 1 to 2,000 px, one over the other: the large glyphs are
  // kept as the coverage runs of what the window shows of them.
  out.push_back({"TextsAtHugeFontSizes",
                 window_with("", "    for i in 2000: Text { text: \"Hello\"; font-size: (i + 1) * 1px; color: #203060; }\n"),
                 "", ""});
  // 1,000 texts at font sizes to 2,000 px with opaque strokes up to 500 px wide, half of
  // them at half opacity, all of a translucent colour: the strokes are kept as coverage
  // runs of what the window shows, as the fills are.
  out.push_back({"StrokedTranslucentTexts",
                 window_with("", "    for i in 1000: Text { text: \"Hello\"; font-size: (i + 1) * 2px; color: #20306080; "
                                 "stroke: #c03030; stroke-width: mod(i, 500) * 1px; opacity: mod(i, 2) == 0 ? 0.5 : 1; }\n"),
                 "", ""});
  // The same with translucent strokes, so that nothing hides anything: every glyph's
  // tiles that show are rasterised, once, and drawn.
  out.push_back({"TextsInTranslucentStrokes",
                 window_with("", "    for i in 1000: Text { text: \"Hello\"; font-size: (i + 1) * 2px; color: #20306080; "
                                 "stroke: #c0303080; stroke-width: mod(i, 500) * 1px; opacity: mod(i, 2) == 0 ? 0.5 : 1; }\n"),
                 "", ""});
  // 300 texts at one huge size and stroke width in both styles, moved, spaced and wrapped:
  // the glyphs' tiles are rasterised once for all of them.
  out.push_back({"StrokedTextsAtOneSize",
                 window_with("", "    for i in 300: Text { x: mod(i, 20) * 7px - 300px; y: mod(i, 13) * 5px - 400px; "
                                 "text: \"Wool well\"; font-size: 900px; letter-spacing: mod(i, 3) * 40px; wrap: word-wrap; "
                                 "width: 1200px; color: #20306080; stroke: mod(i, 2) == 0 ? #c03030 : #3060c080; "
                                 "stroke-width: 120px; stroke-style: mod(i, 3) == 0 ? TextStrokeStyle.center : "
                                 "TextStrokeStyle.outside; }\n"),
                 "", ""});
  // 50 radial, linear and conic gradients of 3,000 stops: each pixel of a radial or conic
  // one looks its colour up in a table made once, of a linear one finds its stops through
  // an index of their positions.
  {
    // From 0 to 100 %, or as angles from 0 to 360 degrees.
    const auto stops = [](bool angles) {
      std::string text;
      for (int stop = 0; stop < 3000; ++stop)
        text += fmt::format(", #{:02x}{:02x}{:02x} {:.2f}{}", stop % 256, (stop * 7) % 256, 255 - stop % 256,
                            angles ? stop * 0.12 : stop / 30.0, angles ? "deg" : "%");
      return text;
    };
    out.push_back({"GradientsOfManyStops",
                   window_with("", "    for i in 50: Rectangle { background: @radial-gradient(circle" + stops(false) + "); }\n"), "",
                   ""});
    out.push_back({"LinearGradientsOfManyStops",
                   window_with("", "    for i in 50: Rectangle { background: @linear-gradient(i * 7deg" + stops(false) + "); }\n"),
                   "", ""});
    out.push_back({"ConicGradientsOfManyStops",
                   window_with("", "    for i in 50: Rectangle { background: @conic-gradient(from i * 7deg" + stops(true) +
                                       "); }\n"),
                   "", ""});
  }
  // 200 translucent SVG images 100,000 px square over the window, each rasterised where
  // the window shows it and blended four pixels at a time.
  out.push_back({"TranslucentSvgsOfHugeSize",
                 window_with("", "    for i in 200: Image { x: -50000px + mod(i, 20) * 1px; y: -50000px; width: 100000px; "
                                 "height: 100000px; opacity: 0.5; source: @image-url(\"data:image/svg+xml,%3Csvg "
                                 "xmlns='http://www.w3.org/2000/svg' width='10' height='10'%3E%3Ccircle cx='5' cy='5' r='5' "
                                 "fill='red' fill-opacity='0.5'/%3E%3C/svg%3E\"); }\n"),
                 "", ""});
  // 2,000 window-sized rectangles of a 100,000 px radius with a border.
  out.push_back({"RectanglesOfHugeRadius",
                 window_with("", "    for i in 2000: Rectangle { border-radius: 100000px; border-width: 3px; "
                                 "border-color: #3050a0; background: #c0303010; }\n"),
                 "", ""});
  // 300 equal translucent rectangles whose shadows are blurred 100 px, and 100 window-sized
  // ones of distinct shadows blurred 20 to 200 px: equal shadows are worked out once and
  // blended again from then on.
  out.push_back({"EqualBlurredShadows",
                 window_with("", "    for i in 300: Rectangle { width: 90px; height: 60px; x: 15px; y: 10px; "
                                 "border-radius: 8px; background: #ffffff10; drop-shadow-blur: 100px; "
                                 "drop-shadow-offset-x: 10px; drop-shadow-color: #00000040; }\n"),
                 "", ""});
  out.push_back({"DistinctBlurredShadows",
                 window_with("", "    for i in 100: Rectangle { border-radius: mod(i, 7) * 10px; background: #ffffff10; "
                                 "drop-shadow-blur: (20 + mod(i * 37, 181)) * 1px; drop-shadow-offset-x: mod(i, 13) * 1px - "
                                 "6px; drop-shadow-color: #203060c0; }\n"),
                 "", ""});
  // A file of the kernel's that says it is empty and gives bytes without end, used twice:
  // refused before it is read, an error of the build at its first reference.
  out.push_back({"ImageFromTheKernel",
                 window_with("", "    Image { source: @image-url(\"/proc/self/pagemap\"); }\n"
                                 "    Image { source: @image-url(\"/proc/self/pagemap\"); }\n"),
                 "", "4: Cannot load image /proc/self/pagemap: the file is empty"});
  // A text of 2,000 characters given back at each of its boundaries: 4 MB made in one call.
  out.push_back({"TextReplacedAtEveryBoundary",
                 window_with("    in property <string> s: \"" + std::string(2000, 'a') + "\";\n",
                             "    Text { text: root.s.replace-all(\"\", root.s); }\n"),
                 "A replaced text of 4004000 bytes was refused: texts the program makes have at most 1048576 bytes; "
                 "it gives the empty text",
                 ""});
  // Upper case of a text of 512 KiB triples it.
  out.push_back({"TextInUpperCaseOfThreeTimesItsSize",
                 window_with([] {
                   std::string text = "    in property <string> s0: \"\xce\x90\";\n";
                   for (int k = 1; k <= 18; ++k) text += fmt::format("    property <string> s{}: self.s{} + self.s{};\n", k, k - 1, k - 1);
                   return text;
                 }(), "    Text { text: root.s18.to-uppercase(); }\n"),
                 "A case-mapped text of 1572864 bytes was refused", ""});
  // Builtins that read a text of 64 KiB whole, 4,096 times in one evaluation: each call
  // costs the steps its bytes do, so the evaluation stops where a gigabyte would be read.
  {
    std::string text = "    in property <string> s0: \"ab\";\n";
    for (int k = 1; k <= 15; ++k) text += fmt::format("    property <string> s{}: self.s{} + self.s{};\n", k, k - 1, k - 1);
    text += "    in property <string> t: self.s15;\n";
    const std::string stopped =
        "The evaluation of the binding of 'text' of a SimpleText in 'Main' was stopped after 1000000 steps";
    const struct {
      const char* name;
      const char* body;
    } reads[] = {
        {"CharacterCountsOfALongText", "return root.s15.character-count + x;"},
        {"UpperCasesOfALongText", "return root.s15.to-uppercase().is-empty ? x : x + 1;"},
        {"NumbersReadFromALongText", "return root.s15.to-float() > 0 ? x : x + 1;"},
        {"PrefixesOfALongText", "return root.s15.starts-with(root.t) ? x : x + 1;"},
        {"ReplacementsInALongText", "return root.s15.replace-all(\"a\", \"c\").is-empty ? x : x + 1;"},
        {"ComparisonsOfLongTexts", "return root.s15 == root.t ? x : x + 1;"},
        {"OrderOfLongTexts", "return root.s15 < root.t ? x : x + 1;"},
    };
    for (const auto& read : reads) {
      std::string members = text + fmt::format("    pure function f0(x: int) -> int {{ {} }}\n", read.body);
      for (int k = 1; k <= 12; ++k)
        members += fmt::format("    pure function f{}(x: int) -> int {{ return self.f{}(x) + self.f{}(x); }}\n", k, k - 1, k - 1);
      out.push_back({read.name, window_with(members, "    Text { text: root.f12(1); }\n"), stopped, ""});
    }
  }
  // 100 nine-slice images of 3 px tiled over the window, each of their middle parts
  // repeated hundreds of times.
  out.push_back({"NineSliceImagesTiledOverTheWindow",
                 window_with("", "    for i in 100: Image { width: 120px; height: 80px; horizontal-tiling: repeat; "
                                 "vertical-tiling: repeat; source: @image-url(\"data:image/svg+xml,%3Csvg "
                                 "xmlns='http://www.w3.org/2000/svg' width='3' height='3'%3E%3Crect width='3' height='3' "
                                 "fill='red'/%3E%3C/svg%3E\", nine-slice(1 1 1 1)); }\n"),
                 "", ""});
  // A text of 60 KB shown by 400 texts: their shaped lines, some 40 bytes a byte of text,
  // would take a gigabyte; those past the budget of text kept shaped are left out unshaped.
  out.push_back({"ALongTextShownManyTimes",
                 window_with("    in property <string> s: \"" + [] {
                   std::string text;
                   for (int i = 0; i < 10000; ++i) text += "ab cd ";
                   return text;
                 }() + "\";\n",
                             "    for i in 400: Text { x: mod(i, 100) * 1px; text: root.s; }\n"),
                 "The texts shown have more than 4194304 bytes: the rest of them are left out", "", true});
  // Two structures of 4,096 fields compared 4,096 times: each comparison costs the fields it meets.
  {
    std::string members = "    in property <S12> v;\n    in property <S12> w;\n"
                          "    pure function f0(x: int) -> int { return root.v == root.w ? x : x + 1; }\n";
    for (int k = 1; k <= 12; ++k)
      members += fmt::format("    pure function f{}(x: int) -> int {{ return self.f{}(x) + self.f{}(x); }}\n", k, k - 1, k - 1);
    out.push_back({"ComparisonsOfLargeStructures", doubling_structs(12) + window_with(members, "    Text { text: root.f12(1); }\n"),
                   "The evaluation of the binding of 'text' of a SimpleText in 'Main' was stopped after 1000000 steps", ""});
  }
  // 16,384 insertions at the front of an array of 3,000 rows: each moves the rows after it,
  // and costs the steps of their moves.
  {
    std::string rows = "1";
    for (int i = 1; i < 3000; ++i) rows += ", 1";
    std::string members = "    in-out property <[int]> a: [" + rows + "];\n    function g0() { root.a.insert(0, 2); }\n";
    for (int k = 1; k <= 14; ++k) members += fmt::format("    function g{}() {{ self.g{}(); self.g{}(); }}\n", k, k - 1, k - 1);
    out.push_back({"InsertionsAtTheFrontOfAnArray",
                   window_with(members, "    init => { root.g14(); }\n    Text { text: root.a.length; }\n"),
                   "The evaluation of the init code of 'Main' was stopped after 1000000 steps", ""});
    members = "    in-out property <[int]> a: [" + rows + "];\n    function g0() { root.a.remove(0); root.a.push(2); }\n";
    for (int k = 1; k <= 14; ++k) members += fmt::format("    function g{}() {{ self.g{}(); self.g{}(); }}\n", k, k - 1, k - 1);
    out.push_back({"RemovalsAtTheFrontOfAnArray",
                   window_with(members, "    init => { root.g14(); }\n    Text { text: root.a.length; }\n"),
                   "The evaluation of the init code of 'Main' was stopped after 1000000 steps", ""});
  }
  return out;
}

class Budgets : public ::testing::TestWithParam<Case> {};

TEST_P(Budgets, StopTheRunawayWorkSaySoAndShowTheNextText) {
  const Case& budget = GetParam();
  on_fresh_thread([&] {
    DrawnEngine engine;
    std::optional<tarno_interpreter::eval::FrameStepBudgetForTesting> frame;
    if (budget.frame_steps != 0) frame.emplace(budget.frame_steps);
    engine.in_turns = budget.frame_steps != 0;
    engine.type(budget.text);
    if (budget.total) {
      i_tarno_core::context::begin_ui_turn();
      std::optional<tarno_interpreter::ComponentInstance> shown = *borrow()->component_instance;
      ASSERT_TRUE(shown);
      auto total = shown->get_property("total");
      ASSERT_TRUE(total);
      EXPECT_EQ(total->number_or(-1), *budget.total);
    }
    if (!budget.console.empty()) {
      EXPECT_THAT(engine.ui->console, ::testing::Contains(::testing::HasSubstr(budget.console)));
      if (budget.once) {
        EXPECT_THAT(engine.ui->console, ::testing::Contains(::testing::HasSubstr(budget.console)).Times(1));
      }
    }
    if (budget.diagnostic.empty())
      EXPECT_THAT(engine.diagnostics(), ::testing::IsEmpty());
    else
      EXPECT_THAT(engine.diagnostics(), ::testing::Contains(::testing::StartsWith(budget.diagnostic)));
    // The preview goes on: the next valid text is built and shown.
    engine.type("export component Next inherits Window { width: 40px; height: 30px; }");
    std::optional<tarno_interpreter::ComponentInstance> instance = *borrow()->component_instance;
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->definition().name(), "Next");
  });
}

INSTANTIATE_TEST_SUITE_P(Documents, Budgets, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A component past the budget in an imported file is an error there, which stops the
// build of the file that uses it before the doubled work.
TEST(Budgets, AnImportedComponentPastTheBudgetIsAnErrorInItsFile) {
  on_fresh_thread([] {
    DrawnEngine engine;
    std::string other = doubling_components(14);
    for (std::size_t at = other.find("component L14"); at != std::string::npos; at = std::string::npos)
      other.insert(at, "export ");
    borrow_mut()->source_code[engine_testing::kOther] = {1, other};
    engine.type("import { L14 } from \"other.tarno\";\n" + window_with("", "    L14 { }\n"));
    // As with any failed import, the file that uses it shows the import's errors alone.
    EXPECT_THAT(engine.diagnostics(), ::testing::IsEmpty());
    EXPECT_FALSE(*borrow()->component_instance);
    std::vector<std::string> in_other;
    for (const auto& message : engine.lsp->sent) {
      const auto* sent = std::get_if<protocol::preview_to_lsp::Diagnostics>(&message);
      if (sent == nullptr || sent->uri != engine_testing::kOther) continue;
      in_other.clear();
      for (const auto& diagnostic : sent->diagnostics) in_other.push_back(diagnostic.message);
    }
    EXPECT_THAT(in_other, ::testing::Contains(::testing::StartsWith("One instance of 'L14' makes 30001 items")));
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
