// Binding analysis through the full pipeline: source in, loop and depth
// messages with their positions and the marks left on properties out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/layout/layout.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/binding_analysis/analysis_state.h"
#include "compiler/passes/binding_analysis/binding_analysis.h"
#include "compiler/passes/binding_analysis/property_path.h"
#include "compiler/tests/compile_driver.h"
#include "compiler/types/builtin_structs.h"

namespace i_tarno_compiler::testing {
namespace {

struct AnalysisCase {
  std::string source;
  std::string expected;
};

std::string analysis_messages(const std::string& source, CompilerConfiguration config = {}) {
  return describe_diagnostics(lower_source(source, "binding_analysis", std::move(config)));
}

TEST(BindingAnalysis, LoopsAreReportedWithTheirChainAndNotes) {
  const AnalysisCase cases[] = {
      // The chain starts at the path entered again; the message stands at
      // the first binding in the file, the others get notes.
      {R"(export component A inherits Window {
    r := Rectangle {
        property <int> a: self.b;
        property <int> b: self.c;
        property <int> c: self.a;
    }
})",
       "3:27: error: The binding for the property 'a' is part of a binding loop (r.a -> r.c -> r.b -> r.a)\n"
       "5:27: note: 'c' is part of the binding loop reported for 'a' at line 3\n"
       "4:27: note: 'b' is part of the binding loop reported for 'a' at line 3\n"},
      {R"(export component A inherits Window {
    r := Rectangle {
        property <int> a: a;
    }
})",
       "3:27: error: The binding for the property 'a' is part of a binding loop (r.a -> r.a)\n"},
      // A loop is met again from every root in it, but reported once.
      {R"(export component A inherits Window {
    property <int> a: b;
    property <int> b: a;
    property <int> c: a + b;
})",
       "2:23: error: The binding for the property 'a' is part of a binding loop (root.a -> root.b -> root.a)\n"
       "3:23: note: 'b' is part of the binding loop reported for 'a' at line 2\n"},
      {R"(export component A inherits Window {
    property <int> a: 1;
    property <int> b: a + a;
})",
       ""},
  };
  for (const AnalysisCase& c : cases) EXPECT_EQ(analysis_messages(c.source), c.expected) << c.source;
}

TEST(BindingAnalysis, ABindingWalkedOnManyInstancesFindsTheLoopsOfEach) {
  CompilerConfiguration config;
  config.inline_all_elements = false;
  // `w` is walked once on each instance, in order, and only the instances
  // that feed it back loop: the third walk of a binding reads what the
  // earlier ones read, on its own instance.
  const std::string source = R"(component Inner inherits Rectangle {
    in property <int> v;
    out property <int> w: v + 1;
}
export component A inherits Window {
    a := Inner { v: 1; }
    b := Inner { v: 2; }
    c := Inner { v: c.w; }
    d := Inner { v: 3; }
    e := Inner { v: e.w; }
    out property <int> total: a.w + b.w + c.w + d.w + e.w;
})";
  EXPECT_EQ(analysis_messages(source, config),
            "3:27: error: The binding for the property 'w' is part of a binding loop (root.w -> c.v -> root.w)\n"
            "8:21: note: 'v' is part of the binding loop reported for 'w' at line 3\n"
            "3:27: error: The binding for the property 'w' is part of a binding loop (root.w -> e.v -> root.w)\n"
            "10:21: note: 'v' is part of the binding loop reported for 'w' at line 3\n");
}

std::string chain_of(int count) {
  std::string source = "export component A inherits Window {\n";
  for (int i = 0; i < count; ++i)
    source += i + 1 < count ? fmt::format("    property <int> p{}: p{};\n", i, i + 1)
                            : fmt::format("    property <int> p{}: 1;\n", i);
  source += "    property <int> q0: p0;\n}\n";
  return source;
}

TEST(BindingAnalysis, DependencyChainsAreBoundedAt256Properties) {
  EXPECT_EQ(analysis_messages(chain_of(255)), "");
  // p0 is the root: with 256 properties below it the last one is refused,
  // once, and a second chain into it from q0 stays silent.
  EXPECT_EQ(analysis_messages(chain_of(257)),
            "258:26: error: The dependency chain of property 'p256' is deeper than 256 bindings; simplify the bindings, "
            "or report a compiler bug\n");
}

// The document lowered up to the analysis, which the test runs itself after
// adding what layout lowering would have made.
struct BeforeAnalysis {
  CompiledSource compiled;
  ComponentRc component;
  ElementRc element(std::string_view id) const { return find_element_by_id(component->root_element, id); }
  std::string analyse(CompilerConfiguration config = {}) {
    BuildDiagnostics before = std::move(compiled.diag);
    compiled.diag = {};
    passes::binding_analysis(*compiled.document_mut(), config, compiled.diag);
    return describe_diagnostics(compiled);
  }
};

BeforeAnalysis lower_before_analysis(std::string source, std::string_view component) {
  BeforeAnalysis lowered{lower_source(std::move(source), "inline_all"), nullptr};
  EXPECT_FALSE(lowered.compiled.diag.has_errors()) << describe_diagnostics(lowered.compiled);
  lowered.component = lowered.compiled.component(component);
  return lowered;
}

// A window whose content is sized from the window: the window's size comes
// from the content's layout info, which reads the content's width.
BeforeAnalysis window_sized_by_its_content() {
  BeforeAnalysis lowered = lower_before_analysis(R"(export component W inherits Window {
    c := Rectangle { width: root.width; }
})",
                                                 "W");
  const ElementRc& root = lowered.component->root_element;
  const Type length = Type::simple(TypeKind::LogicalLength);
  // The default geometry gave the window a layout info of its children; the
  // loop replaces its horizontal one.
  NamedReference horizontal =
      root->layout_info_prop ? root->layout_info_prop->first : create_new_prop(root, "layoutinfo-h", length);
  NamedReference vertical =
      root->layout_info_prop ? root->layout_info_prop->second : create_new_prop(root, "layoutinfo-v", length);
  root->set_binding(horizontal.name(), Expression(Expression::PropertyReference{NamedReference::make(lowered.element("c"), "width")}));
  root->layout_info_prop = {horizontal, vertical};
  return lowered;
}

TEST(BindingAnalysis, ALoopThroughTheWindowLayoutIsAWarningUnlessTheSwitchMakesItAnError) {
  const std::string chain = std::getenv("TARNO_FULL_BINDING_LOOP_CHAIN")
                                ? "root.layoutinfo-h -> c.width -> root.layoutinfo-h"
                                : "c.width -> root -> c.width";
  // The window sums its children's layout info, so the hint and the note
  // name the way out.
  const std::string hint =
      "Compute 'width' without depending on a size or a position the layout produces, or set an 'x' or a 'y' on "
      "'c', so its parent stops sizing itself from it\n";
  const std::string note =
      "2:10: note: setting an 'x' or a 'y' here takes 'c' out of its parent's size, one way out of the binding loop "
      "reported for 'width' at line 2\n";
  EXPECT_EQ(window_sized_by_its_content().analyse(),
            "2:29: warning: The binding for the property 'width' is part of a binding loop (" + chain + ")\n" + hint +
                "This was allowed in previous version of Tarno, but is deprecated and may cause panic at runtime\n" +
                note);
  CompilerConfiguration strict;
  strict.binding_analysis_switch = true;
  EXPECT_EQ(window_sized_by_its_content().analyse(strict),
            "2:29: error: The binding for the property 'width' is part of a binding loop (" + chain + ")\n" + hint +
                note);
}

TEST(BindingAnalysis, ALoopThroughLayoutInfoHintsAtTheChildThatSizesItsParent) {
  BeforeAnalysis lowered = lower_before_analysis(R"(export component W inherits Window {
    box := Rectangle {
        c := Rectangle { width: box.width; }
    }
})",
                                                 "W");
  // What layout lowering makes of a box sized by its child: the box's width
  // from its layout info, which reads the child's width.
  const ElementRc box = lowered.element("box");
  const Type info_type = Type::structure(get(BuiltinStruct::LayoutInfo));
  NamedReference info = create_new_prop(box, "layoutinfo-h", info_type);
  box->set_binding(info.name(), Expression(Expression::PropertyReference{NamedReference::make(lowered.element("c"), "width")}));
  box->set_binding("width", Expression(Expression::PropertyReference{info}));
  EXPECT_EQ(lowered.analyse(),
            "3:33: error: The binding for the property 'width' is part of a binding loop (box.width -> c.width -> box "
            "-> box.width)\n"
            "Compute 'width' without depending on a size or a position the layout produces, or set an 'x' or a 'y' "
            "on 'c', so its parent stops sizing itself from it\n"
            "3:14: note: setting an 'x' or a 'y' here takes 'c' out of its parent's size, one way out of the binding "
            "loop reported for 'width' at line 3\n");
}

TEST(BindingAnalysis, CellsOfAnAutoNumberedGridCannotSetTheirRowOrColumn) {
  BeforeAnalysis lowered = lower_before_analysis(R"(export component A inherits Window {
    grid := Rectangle {
        a := Rectangle {}
        b := Rectangle {}
        Rectangle {}
    }
})",
                                                 "A");
  GridLayout grid;
  grid.uses_auto = true;
  for (const ElementRc& cell : lowered.element("grid")->children)
    grid.elems.push_back({std::make_shared<GridLayoutCell>(), {cell, {}, std::nullopt, std::nullopt}});
  lowered.element("grid")->debug.front().layout = Layout{grid};
  const auto& cells = lowered.element("grid")->children;
  cells[0]->property_analysis["row"].is_set = true;
  cells[0]->property_analysis["col"].is_set = true;
  // Set from an instance's binding counts as well.
  cells[1]->property_analysis["row"].is_set_in_derived = true;
  cells[2]->property_analysis["col"].is_set = true;
  cells[2]->property_analysis["row"];  // a record that is not set
  EXPECT_EQ(lowered.analyse(),
            "3:14: error: Cannot set property 'row' on 'a' because parent GridLayout uses auto-numbering\n"
            "4:14: error: Cannot set property 'row' on 'b' because parent GridLayout uses auto-numbering\n"
            "3:14: error: Cannot set property 'col' on 'a' because parent GridLayout uses auto-numbering\n"
            "5:9: error: Cannot set property 'col' on '' because parent GridLayout uses auto-numbering\n");
  // Without auto-numbering the grid is never examined.
  std::get<GridLayout>(lowered.element("grid")->debug.front().layout->value).uses_auto = false;
  EXPECT_EQ(lowered.analyse(), "");
}

TEST(BindingAnalysis, TheSummaryKnowsTheWindowsDefaultFontSize) {
  using State = WindowFontSizeFact::State;
  struct FontCase {
    std::string source;
    WindowFontSizeFact expected;
  };
  auto window = [](std::string_view name, std::string_view body) {
    return fmt::format("export component {} inherits Window {{ {} }}\n", name, body);
  };
  const FontCase cases[] = {
      {"export component A { }", {State::NoWindow, 0}},
      {window("A", "default-font-size: 14px;"), WindowFontSizeFact::known_px(14)},
      {window("A", "default-font-size: 12px;") + window("B", "default-font-size: 12px;"),
       WindowFontSizeFact::known_px(12)},
      {window("A", "default-font-size: 12px;") + window("B", "default-font-size: 14px;"), {State::Constant, 0}},
      {window("A", "default-font-size: 12px;") + window("B", "default-font-size: 14px;") + window("C", ""),
       {State::SomeUnset, 0}},
      {window("A", "in property <length> size; default-font-size: size;") + window("B", "") +
           window("C", "default-font-size: 12px;"),
       {State::Varies, 0}},
  };
  for (const FontCase& c : cases) {
    CompiledSource compiled = compile_source(c.source);
    ASSERT_FALSE(compiled.diag.has_errors()) << describe_diagnostics(compiled);
    auto summary = passes::binding_analysis(*compiled.document_mut(), {}, compiled.diag);
    EXPECT_EQ(summary.window_default_font_size, c.expected) << c.source;
  }
}

TEST(BindingAnalysis, AReadOfItselfThroughABindingWithALinkIsItsOwnError) {
  BeforeAnalysis lowered = lower_before_analysis(R"(export component A inherits Window {
    property <int> a: a;
    property <int> b;
})",
                                                 "A");
  const ElementRc& root = lowered.component->root_element;
  root->bindings.at("a").two_way_bindings.push_back({TwoWayBinding::Property{NamedReference::make(root, "b"), {}}});
  EXPECT_EQ(lowered.analyse(), "2:23: error: Property 'a' cannot refer to itself\n");
}

// "element.name" of every property with a flag, one flag per line.
std::string marks(const ComponentRc& component) {
  std::string out;
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    for (const auto& [name, record] : element->property_analysis) {
      const std::string id = (element->id.empty() ? component->id : element->id) + "." + name;
      if (record.is_read) out += id + " read\n";
      if (record.is_read_externally) out += id + " read outside\n";
      if (record.is_set_in_derived) out += id + " set outside\n";
    }
    return 0;
  });
  return out;
}

TEST(BindingAnalysis, ReadsAreMarkedOnInstancesTheirBasesAndLinkedProperties) {
  CompilerConfiguration config;
  config.inline_all_elements = false;
  CompiledSource lowered = lower_source(R"(component Inner inherits Rectangle {
    in property <int> v;
    out property <int> w: v + 1;
}
export component A inherits Window {
    property <int> src: 1;
    i := Inner { v: 3; }
    r := Rectangle { property <int> alias <=> root.src; }
    property <int> total: i.w + src;
    in property <duration> speed;
    moving := Rectangle { x: 10px; animate x { duration: root.speed; } }
})",
                                        "binding_analysis", config);
  EXPECT_EQ(describe_diagnostics(lowered), "");
  // Reading `w` through the instance walks the base's binding on the
  // instance's path, so its `v` is the instance's; reading `src` reads the
  // property linked to it too; an animation's bindings are walked with the
  // binding they animate.
  const std::string a = marks(lowered.component("A"));
  for (const char* expected : {"i.v read\n", "i.w read\n", "root.src read\n", "r.alias read\n", "root.speed read\n"})
    EXPECT_NE(a.find(expected), std::string::npos) << expected << " in\n" << a;
  const std::string inner = marks(lowered.component("Inner"));
  for (const char* expected : {"root.w read outside\n", "root.v set outside\n"})
    EXPECT_NE(inner.find(expected), std::string::npos) << expected << " in\n" << inner;
}

// What the analysis leaves on the bindings of a component: which are constant.
std::string constness(const ComponentRc& component) {
  std::string out;
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    for (const auto& [name, binding] : element->bindings)
      if (binding.analysis && binding.analysis->is_const)
        out += (element->id.empty() ? component->id : element->id) + "." + name + " const\n";
    return 0;
  });
  return out;
}

// A tab widget of `count` tabs, each `tab` with `{k}` its index, and `widget` in the
// widget's body, in the preview's configuration: the diagnostics, then the marks and
// constness of the document's component and the components it uses.
struct TabsAnalysed {
  std::string diagnostics;
  std::string results;
};
TabsAnalysed tab_widget_analysis(std::string_view widget, std::string_view tab, int count) {
  std::string source = "import { TabWidget } from \"std-widgets.tarno\";\n"
                       "export component Main inherits Window {\n    property <int> pick: tw.current-index;\n"
                       "    tw := TabWidget {\n        " +
                       std::string(widget) + "\n";
  for (int k = 0; k < count; ++k) source += "        " + fmt::format(fmt::runtime(tab), fmt::arg("k", k)) + "\n";
  source += "    }\n}\n";
  CompilerConfiguration config;
  config.inline_all_elements = false;
  CompiledSource lowered = lower_source(source, "binding_analysis", config);
  return {describe_diagnostics(lowered), marks(lowered.component("Main")) + constness(lowered.component("Main"))};
}

// How often each line comes, its numbers as "#".
std::map<std::string, std::int64_t> line_counts(const TabsAnalysed& analysed) {
  const std::string text = analysed.diagnostics + analysed.results;
  std::map<std::string, std::int64_t> counts;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line;
    for (std::size_t i = begin; i < end; ++i) {
      const bool digit = text[i] >= '0' && text[i] <= '9';
      if (!digit)
        line += text[i];
      else if (line.empty() || line.back() != '#')
        line += '#';
    }
    ++counts[line];
    begin = end + 1;
  }
  return counts;
}

// Every tab links its button to the widget's current index, which the tabs read: a
// read of it reads what is linked to it. Past the tabs' first reads that is read
// again only where it is not walked yet, and the analysis of 250 tabs is that
// of two tabs and a tab for each tab more: each report, mark and constant per tab.
TEST(BindingAnalysis, ATabWidgetOfManyTabsIsAnalysedAsTwoTabsScaled) {
  struct TabCase {
    std::string widget;
    std::string tab;
    // The diagnostics of two tabs.
    std::string two_tabs;
  };
  const TabCase cases[] = {
      {"", R"(Tab {{ title: "t{k}"; Text {{ text: "x"; }} }})", ""},
      // A loop in each tab, whose walk reads the current index on the way.
      {"",
       R"(Tab {{ title: "t{k}"; Text {{ property <int> n: tw.current-index + self.m; property <int> m: self.n; }} }})",
       "6:53: error: The binding for the property 'n' is part of a binding loop (Text.m -> Text.n -> Text.m)\n"
       "6:98: note: 'm' is part of the binding loop reported for 'n' at line 6\n"
       "7:53: error: The binding for the property 'n' is part of a binding loop (Text.m -> Text.n -> Text.m)\n"
       "7:98: note: 'm' is part of the binding loop reported for 'n' at line 7\n"},
      // Each tab reads whether it is the current one, and the title of another.
      {"", R"(t{k} := Tab {{ title: "t{k}"; Text {{ text: tw.current-index == {k} ? "on" : t0.title; }} }})", ""},
      // The current index itself reads a tab that reads it, in a loop through the links.
      {"current-index: t0.n;", R"(t{k} := Tab {{ property <int> n: tw.current-index + {k}; title: "t" + self.n; }})",
       "5:24: error: The binding for the property 'current-index' is part of a binding loop (t0.n -> tw.current-index "
       "-> t0.n)\n"
       "6:39: note: 'n' is part of the binding loop reported for 'current-index' at line 5\n"},
  };
  for (const TabCase& c : cases) {
    const TabsAnalysed two = tab_widget_analysis(c.widget, c.tab, 2);
    EXPECT_EQ(two.diagnostics, c.two_tabs) << c.tab;
    std::map<std::string, std::int64_t> counts_two = line_counts(two);
    const std::map<std::string, std::int64_t> counts_three = line_counts(tab_widget_analysis(c.widget, c.tab, 3));
    constexpr std::int64_t kMany = 250;
    std::map<std::string, std::int64_t> scaled = counts_two;
    for (const auto& [line, count] : counts_three) scaled[line] += (count - counts_two[line]) * (kMany - 2);
    std::erase_if(scaled, [](const auto& entry) { return entry.second == 0; });
    EXPECT_EQ(line_counts(tab_widget_analysis(c.widget, c.tab, static_cast<int>(kMany))), scaled) << c.tab;
  }
}

TEST(BindingAnalysis, ChainsAsDeepAsTheTextIsLongGoThroughThePipeline) {
  std::string sum = "1";
  for (int i = 0; i < 30000; ++i) sum += " + n";
  std::string ladder;
  // The front end bounds an else-if ladder by its nesting limit of 256.
  for (int i = 0; i < 100; ++i) ladder += fmt::format("if (n == {}) {{ m = {}; }} else ", i, i);
  ladder += "{ m = 0; }";
  const std::string source = "export component A inherits Window {\n    in property <int> n;\n"
                             "    out property <int> m;\n    out property <int> sum: " +
                             sum + ";\n    function pick() { " + ladder + " }\n}\n";
  CompiledSource lowered = lower_source(source);
  EXPECT_FALSE(lowered.diag.has_errors()) << describe_diagnostics(lowered);
}

// Groups of two-way links, with no binding, one or several that read anything, and
// loops through them: the reads of the linked bindings are walked in the order the
// links are gathered, so the loops are reported in that order.
TEST(BindingAnalysis, LinkedBindingsAreWalkedWithTheLinkedProperty) {
  const AnalysisCase cases[] = {
      {R"(export component A inherits Window {
    property <int> p0: 1;
    property <int> p1 <=> p0;
    property <int> p2 <=> p1;
    property <int> q: p2 + p1;
})",
       "root.height read\nroot.p0 read\nroot.p1 read\nroot.p2 read\nroot.width read\nroot.x read\nroot.y read\n"},
      {R"(export component A inherits Window {
    property <int> p0: p2 + 1;
    property <int> p1 <=> p0;
    property <int> p2 <=> p1;
})",
       "2:24: error: The binding for the property 'p0' is part of a binding loop (root.p0 -> root.p1 -> root.p2 -> root.p0)\n3:23: note: 'p1' is part of the binding loop reported for 'p0' at line 2\n4:23: note: 'p2' is part of the binding loop reported for 'p0' at line 2\nroot.height read\nroot.p0 read\nroot.p1 read\nroot.p2 read\nroot.width read\nroot.x read\nroot.y read\n"},
      {R"(export component A inherits Window {
    property <int> s;
    property <int> p0: s;
    property <int> p1 <=> p0;
    property <int> p2 <=> p1;
    property <int> q: p2;
    property <int> t: q;
})",
       "root.height read\nroot.p0 read\nroot.p1 read\nroot.p2 read\nroot.q read\nroot.s read\nroot.width read\nroot.x read\nroot.y read\n"},
      {R"(export component A inherits Window {
    property <int> a: b;
    property <int> b: c;
    property <int> c <=> a;
    property <int> d <=> c;
})",
       "2:23: error: The binding for the property 'a' is part of a binding loop (root.a -> root.c -> root.b -> root.a)\n4:22: note: 'c' is part of the binding loop reported for 'a' at line 2\n3:23: note: 'b' is part of the binding loop reported for 'a' at line 2\nroot.a read\nroot.b read\nroot.c read\nroot.d read\nroot.height read\nroot.width read\nroot.x read\nroot.y read\n"},
      {R"(component Inner inherits Rectangle {
    in-out property <int> v: w + 1;
    in-out property <int> w;
}
export component A inherits Window {
    property <int> a;
    property <int> b;
    i := Inner { v <=> root.a; w <=> root.b; }
    j := Inner { v <=> root.a; }
    k := Inner { v <=> root.b; w <=> root.a; }
    property <int> c: i.v + j.w + k.v;
})",
       "root.a read\nroot.b read\nroot.height read\nroot.layoutinfo-h read\nroot.layoutinfo-v read\nroot.width read\n"
       "root.x read\nroot.y read\ni.height read\ni.v read\ni.width read\ni.x read\ni.y read\nj.height read\nj.w read\n"
       "j.width read\nj.x read\nj.y read\nk.height read\nk.v read\nk.width read\nk.x read\nk.y read\n"},
      {R"(export component A inherits Window {
    r := Rectangle {
        property <int> a: root.c;
        property <int> b: root.d;
    }
    property <int> c <=> r.a;
    property <int> d <=> r.b;
    property <int> e <=> c;
    property <int> f <=> d;
    property <int> g: e + f;
    property <int> h <=> g;
})",
       "3:27: error: The binding for the property 'a' is part of a binding loop (root.c -> r.a -> root.c)\n6:22: note: 'c' is part of the binding loop reported for 'a' at line 3\n3:27: error: The binding for the property 'a' is part of a binding loop (root.c -> root.e -> r.a -> root.c)\n8:22: note: 'e' is part of the binding loop reported for 'a' at line 3\n6:22: note: 'c' is part of the binding loop reported for 'a' at line 3\n4:27: error: The binding for the property 'b' is part of a binding loop (root.d -> r.b -> root.d)\n7:22: note: 'd' is part of the binding loop reported for 'b' at line 4\n4:27: error: The binding for the property 'b' is part of a binding loop (root.d -> root.f -> r.b -> root.d)\n9:22: note: 'f' is part of the binding loop reported for 'b' at line 4\n7:22: note: 'd' is part of the binding loop reported for 'b' at line 4\nroot.c read\nroot.d read\nroot.e read\nroot.f read\nroot.g read\nroot.height read\nroot.layoutinfo-h read\nroot.layoutinfo-v read\nroot.width read\nroot.x read\nroot.y read\nr.a read\nr.b read\nr.height read\nr.width read\nr.x read\nr.y read\n"},
  };
  for (const AnalysisCase& c : cases) {
    CompiledSource lowered = lower_source(c.source, "binding_analysis");
    const std::string told = describe_diagnostics(lowered) + marks(lowered.component("A"));
    EXPECT_EQ(told, c.expected) << c.source;
  }
}

// A chain cut at the limit is reported as the first report of the whole analysis,
// whether the analysis goes on after it or not, with instance summaries or without.
TEST(BindingAnalysis, AnAnalysisEndedAtTheFirstChainTooDeepReportsThatChain) {
  std::string nested = "component C0 {}\n";
  for (int k = 1; k <= 300; ++k) nested += fmt::format("component C{} {{ C{} {{}} }}\n", k, k - 1);
  std::string nested_layouts = "component N0 inherits VerticalLayout { Rectangle { } }\n";
  for (int k = 1; k <= 270; ++k) nested_layouts += fmt::format("component N{} inherits VerticalLayout {{ N{} {{ }} }}\n", k, k - 1);
  std::string inherited = "component C0 { property <int> p: 1; }\n";
  for (int k = 1; k <= 300; ++k) inherited += fmt::format("component C{} inherits C{} {{ p: 1; }}\n", k, k - 1);
  std::string looped = "export component A inherits Window {\n    property <int> a: b;\n    property <int> b: a;\n";
  for (int i = 0; i < 300; ++i) looped += fmt::format("    property <int> p{}: p{};\n", i, i + 1);
  looped += "    property <int> p300: a;\n}\n";
  const std::string documents[] = {nested, nested_layouts + "export component W inherits Window { N270 {} }\n",
                                   inherited, looped, chain_of(257), chain_of(100)};
  auto chain_reports = [](const std::string& source, bool ends, bool summaries) {
    CompilerConfiguration config;
    config.inline_all_elements = false;
    config.debug_info = true;
    config.binding_analysis_ends_at_too_deep_a_chain = ends;
    config.binding_analysis_instance_summaries = summaries;
    CompiledSource lowered = lower_source(source, "binding_analysis", config);
    std::string told;
    for (const Diagnostic& diagnostic : lowered.diag)
      if (passes::tells_of_too_deep_a_chain(diagnostic.message)) told += diagnostic.message + "\n";
    return told;
  };
  for (const std::string& source : documents) {
    SCOPED_TRACE(source.substr(0, 200));
    const std::string whole = chain_reports(source, false, true);
    EXPECT_EQ(whole, chain_reports(source, false, false));
    EXPECT_EQ(chain_reports(source, true, true), whole);
    EXPECT_EQ(chain_reports(source, true, false), whole);
  }
  EXPECT_NE(chain_reports(nested, false, true), "");
  EXPECT_EQ(chain_reports(chain_of(100), false, true), "");
}

// The paths of a document whose components stay apart: o instantiates
// Outer, whose a instantiates Inner.
struct Paths {
  CompiledSource compiled = compile_source(R"(global G { in-out property <int> g; }
component Inner inherits Rectangle { property <int> v; child := Rectangle {} }
component Outer inherits Rectangle { a := Inner {} }
export component A inherits Window { o := Outer {} }
)");
  ElementRc o = find_element_by_id(compiled.component("A")->root_element, "o");
  ElementRc a = find_element_by_id(compiled.component("Outer")->root_element, "a");
  ElementRc inner = compiled.component("Inner")->root_element;
  ElementRc child = find_element_by_id(inner, "child");
  ElementRc global = compiled.component("G")->root_element;
};

std::string describe_path(const passes::PropertyPath& path) {
  std::string text;
  for (const auto& element : path.elements) text += (element->id.empty() ? "<root>" : element->id) + "/";
  const auto element = path.prop.element();
  return text + (element->id.empty() ? "<root>" : element->id) + "." + path.prop.name();
}

TEST(PropertyPath, RelativeKeepsTheInstancesThatContainTheProperty) {
  using passes::PropertyPath;
  Paths doc;
  const PropertyPath deep({doc.o, doc.a}, NamedReference::make(doc.inner, "v"));
  // Globals are never re-rooted.
  const PropertyPath in_global(NamedReference::make(doc.global, "g"));
  EXPECT_EQ(deep.relative(in_global), in_global);
  // `a` lies in Outer, which o instantiates, not in Inner: a is dropped.
  EXPECT_EQ(describe_path(deep.relative(PropertyPath(NamedReference::make(doc.a, "x")))), "o/a.x");
  // Inner's root stands for the element instantiating it, one level up.
  EXPECT_EQ(describe_path(deep.relative(PropertyPath(NamedReference::make(doc.inner, "v")))), "o/a.v");
  EXPECT_EQ(describe_path(deep.relative(PropertyPath(NamedReference::make(doc.child, "x")))), "o/a/child.x");
  // A path with instances keeps its very reference.
  const PropertyPath through_a({doc.a}, NamedReference::make(doc.inner, "v"));
  const PropertyPath from_outer = PropertyPath({}, NamedReference::make(doc.a, "x")).relative(through_a);
  EXPECT_EQ(describe_path(from_outer), "a/root.v");
  EXPECT_TRUE(from_outer.prop == through_a.prop);
}

TEST(PropertyPath, PathsCompareByTheIdentityOfTheirParts) {
  using passes::PropertyPath;
  using passes::PropertyPathHash;
  Paths doc;
  const PropertyPath one({doc.o}, NamedReference::make(doc.a, "v"));
  const PropertyPath two({doc.o}, NamedReference::make(doc.a, "v"));
  EXPECT_EQ(one, two);
  EXPECT_EQ(PropertyPathHash()(one), PropertyPathHash()(two));
  // The instance and the root it instantiates name one property, by two paths.
  EXPECT_FALSE(PropertyPath(NamedReference::make(doc.a, "v")) == PropertyPath(NamedReference::make(doc.inner, "v")));
  EXPECT_FALSE(one == PropertyPath(NamedReference::make(doc.a, "v")));
}

TEST(BindingAnalysisState, AChainOfInstancesHasOneNumberWhateverChainCameBefore) {
  using passes::AnalysisContext;
  using passes::Slot;
  Paths doc;
  AnalysisContext ctx;
  // Chains sharing leading instances, one the reverse of another, one
  // inside another: asked in every order of two, each keeps its number.
  const std::vector<std::vector<ElementRc>> chains = {
      {doc.o}, {doc.o, doc.a}, {doc.a}, {doc.a, doc.o}, {doc.o, doc.a, doc.child}, {doc.o, doc.child}};
  std::vector<std::uint32_t> numbers;
  for (const auto& chain : chains) numbers.push_back(ctx.chain_of(chain));
  for (std::size_t i = 0; i < chains.size(); ++i) {
    EXPECT_NE(numbers[i], 0u) << i;
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(numbers[i], numbers[j]) << i << " " << j;
  }
  for (std::size_t i = 0; i < chains.size(); ++i)
    for (std::size_t j = 0; j < chains.size(); ++j) {
      EXPECT_EQ(ctx.chain_of(chains[i]), numbers[i]) << i << " after " << j;
      EXPECT_EQ(ctx.chain_of(chains[j]), numbers[j]) << j << " after " << i;
    }

  // A path is walked once per chain: a longer chain asked in between does
  // not make a shorter one look new, nor the other way round.
  Slot slot(NamedReference::make(doc.inner, "v"), doc.inner);
  EXPECT_TRUE(ctx.first_visit(chains[1], slot));
  EXPECT_TRUE(ctx.first_visit(chains[4], slot));
  EXPECT_TRUE(ctx.first_visit(chains[0], slot));
  EXPECT_FALSE(ctx.first_visit(chains[1], slot));
  EXPECT_FALSE(ctx.first_visit(chains[4], slot));
  EXPECT_TRUE(ctx.first_visit({}, slot));
  EXPECT_FALSE(ctx.first_visit({}, slot));
}

}  // namespace
}  // namespace i_tarno_compiler::testing
