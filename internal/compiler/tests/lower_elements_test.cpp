// The per-component lowerings that need no widget library component: timers,
// accessibility defaults and the style's default properties.
#include <gtest/gtest.h>

#include <string>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "compiler/expression_tree/pretty_print.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/apply_default_properties_from_style.h"
#include "compiler/passes/lower_accessibility.h"
#include "compiler/passes/lower_platform.h"
#include "compiler/passes/lower_popups.h"
#include "compiler/passes/lower_states.h"
#include "compiler/passes/lower_text_input_interface.h"
#include "compiler/passes/lower_timers.h"
#include "compiler/tests/compile_driver.h"
#include "compiler/tests/object_model_util.h"

namespace i_tarno_compiler {
namespace {

using testing::id_or_type;

// "name: expression (priority N)" for each of `shown` the element binds.
std::string bindings(const Element& element, std::initializer_list<std::string_view> shown) {
  // Lines follow the order of `shown`, and names without a binding are skipped. Of the priorities
  // only the maximum is marked, as ` (default)`, so a binding written in the source can be told
  // from one that a lowering filled in.
  std::string out;
  for (std::string_view name : shown)
    if (const BindingExpression* binding = element.binding(name))
      out += fmt::format("{}.{}: {}{}\n", id_or_type(element), name, pretty_print_to_string(binding->expression),
                         binding->priority == BindingExpression::kMaxPriority ? " (default)" : "");
  return out;
}

std::string tree_bindings(const ComponentRc& component, std::initializer_list<std::string_view> shown) {
  std::string out;
  // The int is the state handed down from parent to child; nothing here needs one, so 0 is passed
  // along. An element that uses another component is printed as one element, without the tree of
  // that component: in the accessibility cases `w` appears but the `inner` of Wrapper does not.
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    out += bindings(*element, shown);
    return 0;
  });
  return out;
}

// The source also serves as the trace text, so a failing case shows the program it compiled.
struct LoweringCase {
  const char* source;
  const char* expected;
};

// The callback is a plain function that takes a source and returns one string. Every case is
// compiled afresh, and the comparison is exact, so an unexpected extra line fails as surely as a
// missing one.
void check_lowering(std::span<const LoweringCase> cases, std::string (*lower_and_describe)(std::string)) {
  for (const LoweringCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(lower_and_describe(c.source), c.expected);
  }
}

// ---- Timers

std::string lower_timers(std::string source) {
  auto compiled = testing::compile_source(std::move(source));
  // The source must compile without diagnostics first; whatever the returned string ends with then
  // comes from the pass alone.
  EXPECT_EQ(testing::describe_diagnostics(compiled), "");
  const auto app = compiled.component("App");
  passes::lower_timers(app, compiled.diag);
  std::string out;
  for (const Timer& timer : app->timers) {
    // The timer refers to its element weakly, and the element has left the tree by now. The list
    // of optimized elements printed below still owns it, so the lock succeeds.
    const auto element = timer.element.lock();
    // The last two numbers count the change callbacks added for `running` and `interval`; the
    // cases expect one of each per timer.
    out += fmt::format("timer {}: {} {} {}; callbacks running {} interval {}\n", id_or_type(*element),
                       timer.interval.name(), timer.running.name(), timer.triggered.name(),
                       element->change_callbacks["running"].size(), element->change_callbacks["interval"].size());
  }
  for (const OptimizedElement& optimized : app->optimized_elements)
    out += fmt::format("optimized {} from {}\n", id_or_type(*optimized.element),
                       id_or_type(*optimized.former_parent.lock()));
  return out + tree_bindings(app, {"clicked"}) + testing::describe_diagnostics(compiled);
}

TEST(LowerTimers, TimersBecomeRecordsAndCallsAssignRunning) {
  // `start()` and `stop()` turn into assignments of true and false to `running`, while `restart()`
  // becomes a RestartTimer call. A timer without an interval yields only the error: it gets no
  // record and is not listed as optimized.
  const LoweringCase cases[] = {
      {R"tarno(
export component App {
    r := Rectangle {
        t1 := Timer { interval: 1s; }
        t2 := Timer { interval: 2s; running: false; }
    }
    TouchArea { clicked => { t1.start(); t2.stop(); t1.restart(); } }
}
)tarno",
       "timer t1: interval running triggered; callbacks running 1 interval 1\n"
       "timer t2: interval running triggered; callbacks running 1 interval 1\n"
       "optimized t1 from r\n"
       "optimized t2 from r\n"
       "TouchArea.clicked: { t1.running  = true; t2.running  = false; RestartTimer((Weak), ); }\n"},
      {R"tarno(
export component App {
    Timer { }
}
)tarno",
       "3:5: error: Timer must have a binding set for its 'interval' property\n"},
  };
  check_lowering(cases, lower_timers);
}

TEST(LowerTimers, AComponentInheritingTimerIsAnError) {
  // The interval is set, so the only thing left to complain about is the inheritance.
  auto compiled = testing::compile_source("export component App inherits Timer { interval: 1s; }\n");
  passes::lower_timers(compiled.component("App"), compiled.diag);
  EXPECT_EQ(testing::describe_diagnostics(compiled), "1:31: error: A component cannot inherit from Timer\n");
  // The error must not leave a half-made record behind.
  EXPECT_TRUE(compiled.component("App")->timers.empty());
}

// ---- Accessibility

std::string lower_accessibility(std::string source) {
  auto compiled = testing::compile_source(std::move(source));
  EXPECT_EQ(testing::describe_diagnostics(compiled), "");
  const auto app = compiled.component("App");
  passes::lower_accessibility_properties(app, compiled.diag);
  std::string out;
  recurse_elem_including_sub_components<int>(app, 0, [&](const ElementRc& element, const int&) {
    // Elements with nothing recorded get no line, so the absence of one in the expected text is
    // itself a check, as with the role `none`.
    if (element->accessibility_props.properties.empty()) return 0;
    out += id_or_type(*element) + ":";
    // `(elsewhere)` would mark a recorded reference that points at a different element from the
    // one holding it. No case expects it.
    for (const auto& [name, reference] : element->accessibility_props.properties)
      out += fmt::format(" {}{}", name, reference.element() == element ? "" : "(elsewhere)");
    out += "\n";
    return 0;
  });
  // Only role, label and value are printed as bindings. Other properties, such as
  // `accessible-description`, show up solely in the recorded names above.
  return out + tree_bindings(app, {"accessible-role", "accessible-label", "accessible-value"}) +
         testing::describe_diagnostics(compiled);
}

TEST(LowerAccessibility, DefaultsRolesAndRecordedProperties) {
  // Each expected text has three parts: recorded names, bindings, errors. A label without a role
  // is an error and records nothing, whereas a role that is not constant is an error but is still
  // recorded. `l` prints no role or label binding because its base has them, and its two-way link
  // has no expression of its own, hence `<invalid>`.
  const LoweringCase cases[] = {
      {R"tarno(
export component App {
    t := Text { text: "hi"; }
    i := Image { }
}
)tarno",
       "t: accessible-label accessible-role\n"
       "i: accessible-role\n"
       "t.accessible-role: AccessibleRole.text (default)\n"
       "t.accessible-label: t.text (default)\n"
       "i.accessible-role: AccessibleRole.image (default)\n"},
      // A user value stays; the other defaults are added.
      {R"tarno(
export component App {
    ti := TextInput { accessible-value: "secret"; }
}
)tarno",
       "ti: accessible-action-set-selection-offsets accessible-action-set-value accessible-enabled "
       "accessible-read-only accessible-role accessible-value\n"
       "ti.accessible-role: AccessibleRole.text-input (default)\n"
       "ti.accessible-value: \"secret\"\n"},
      // The role `none`: defaults still added, nothing recorded, no error.
      {R"tarno(
export component App {
    t := Text { accessible-role: none; accessible-description: "x"; }
}
)tarno",
       "t.accessible-role: AccessibleRole.none\n"
       "t.accessible-label: t.text (default)\n"},
      {R"tarno(
export component App {
    r := Rectangle { accessible-label: "x"; }
}
)tarno",
       "r.accessible-label: \"x\"\n"
       "3:40: error: The `accessible-label` property can only be set in combination to `accessible-role`\n"},
      {R"tarno(
export component App {
    in property <AccessibleRole> role;
    r := Rectangle { accessible-role: root.role; accessible-label: "x"; }
}
)tarno",
       "r: accessible-label accessible-role\n"
       "r.accessible-role: root.role\n"
       "r.accessible-label: \"x\"\n"
       "4:39: error: The `accessible-role` property must be a constant expression\n"},
      // With a role, what the element or its base binds with a value is
      // recorded: a base's binding and a two-way link count.
      {R"tarno(
component Labelled inherits Rectangle {
    accessible-label: "from base";
    accessible-role: text;
}
export component App {
    in-out property <string> shared;
    l := Labelled { accessible-value <=> root.shared; accessible-description: "d"; }
    Labelled { }
}
)tarno",
       "l: accessible-description accessible-label accessible-role accessible-value\n"
       "Labelled: accessible-label accessible-role\n"
       "l.accessible-value: <invalid>\n"},
      // A use of a component whose role is `none` is no node either, and may
      // name itself for the component to hand the name on.
      {R"tarno(
component Wrapper {
    accessible-role: none;
    inner := Text { accessible-label: root.accessible-label; }
}
export component App {
    w := Wrapper { accessible-label: "x"; }
}
)tarno",
       "w.accessible-label: \"x\"\n"},
      // The placeholder of a repeated element is skipped; the root of its
      // component is handled.
      {R"tarno(
export component App {
    for n in 2: Text { text: n; }
}
)tarno",
       ""},
  };
  check_lowering(cases, lower_accessibility);
}

TEST(LowerAccessibility, StateAssignedLabelGetsTheTextAsInnermostFallback) {
  auto compiled = testing::compile_source(R"tarno(
export component App {
    t := Text { text: "hi"; }
}
)tarno");
  // The compiled text has no label binding yet, so the test can install one by hand and run the
  // builtin defaults on this single element.
  const auto text = find_element_by_id(compiled.component("App")->root_element, "t");
  // As state lowering leaves a label that only states assign.
  Expression chain =
      Expression::Condition{Expression::BoolLiteral{true}, Expression::StringLiteral{"pressed"},
                            Expression::StringLiteral{""}, ConditionLocation{ConditionLocation::StateChange{}}};
  BindingExpression binding(std::move(chain));
  binding.priority = 1;
  // The flag says that only states assign this label, so the else branch at the end of the chain
  // is open for the default. In the expected output `t.text` takes that place while `pressed`
  // stays.
  binding.from_state = true;
  text->set_binding("accessible-label", binding);
  passes::apply_builtin(text);
  EXPECT_EQ(bindings(*text, {"accessible-label"}), "t.accessible-label: if (true) { \"pressed\" } else { t.text }\n");
  // Without the state flag the label counts as set.
  binding.from_state = false;
  // The local binding still ends in its original else branch, so the flag is the only difference
  // from the first run.
  text->set_binding("accessible-label", binding);
  passes::apply_builtin(text);
  EXPECT_EQ(bindings(*text, {"accessible-label"}), "t.accessible-label: if (true) { \"pressed\" } else { \"\" }\n");
}

// ---- Style defaults

std::string apply_style_defaults(std::string source, std::string style) {
  CompilerConfiguration config;
  config.style = style;
  auto compiled = testing::compile_source(std::move(source), config);
  EXPECT_EQ(testing::describe_diagnostics(compiled), "");
  // Fetches one global from the style's own file. `run` drives the loader's import to its end
  // before the result is read.
  auto import = [&](std::string name) {
    auto component = compiled.loader->run(compiled.loader->import_component("style-base.tarno", name, compiled.diag));
    // The ASSERT_ macros need a function that returns void and this lambda returns the component,
    // so the check is an EXPECT_ that names the missing global.
    EXPECT_TRUE(component && *component) << name;
    return *component;
  };
  const auto metrics = import("StyleMetrics");
  const auto palette = import("Palette");
  // Defaults are applied to every component of the document, not just App: a component such as
  // MyText gets its colour on its own root, and its uses then need none.
  for (const auto& component : compiled.document()->components)
    passes::apply_default_properties_from_style(component, metrics, palette);
  // Both globals' roots print as "root": count which one the defaults read.
  std::size_t palette_reads = 0;
  std::size_t metrics_reads = 0;
  // The counting runs after the defaults are in place. References are told apart by the identity
  // of the element they point to.
  for (const auto& component : compiled.document()->components)
    i_tarno_compiler::visit_all_expressions_dyn(component, [&](Expression& expression, TypeCallable) {
      visit_recursive(expression, [&](const Expression& node) {
        const auto* reference = node.as<Expression::PropertyReference>();
        if (!reference) return;
        // The comparison adds 1 when the reference points to that global's root and 0 otherwise.
        palette_reads += reference->reference.element() == palette->root_element;
        metrics_reads += reference->reference.element() == metrics->root_element;
      });
    });
  std::string out = fmt::format("{} palette reads, {} metrics reads\n", palette_reads, metrics_reads);
  for (const auto& component : compiled.document()->components)
    out += tree_bindings(component, {"color", "text-cursor-width", "selection-background-color",
                                     "selection-foreground-color", "default-color", "background",
                                     "default-font-family"});
  return out;
}

TEST(StyleDefaults, BuiltinsGetTheStylesColoursWhereNothingIsSet) {
  const char* source = R"tarno(
component MyText inherits Text { }
export component App inherits Window {
    Text { }
    Text { color: red; }
    MyText { }
    TextInput { }
    StyledText { }
}
)tarno";
  // The nine palette reads are one each for the MyText root, the window background and the plain
  // Text, three for TextInput and three for StyledText. The one metrics read is the cursor width.
  // The Text with `color: red` keeps its value, and the use of MyText prints nothing.
  EXPECT_EQ(apply_style_defaults(source, "fluent"),
            "9 palette reads, 1 metrics reads\n"
            "root.color: (root.foreground/* as brush */) (default)\n"
            "root.background: (root.background/* as brush */) (default)\n"
            "Text.color: (root.foreground/* as brush */) (default)\n"
            "Text.color: ((4294901760/* as color */)/* as brush */)\n"
            "TextInput.color: root.foreground (default)\n"
            "TextInput.text-cursor-width: root.text-cursor-width (default)\n"
            "TextInput.selection-background-color: (root.selection-background/* as color */) (default)\n"
            "TextInput.selection-foreground-color: (root.selection-foreground/* as color */) (default)\n"
            "StyledText.selection-background-color: (root.selection-background/* as color */) "
            "(default)\n"
            "StyledText.selection-foreground-color: (root.selection-foreground/* as color */) "
            "(default)\n"
            "StyledText.default-color: (root.foreground/* as brush */) (default)\n");
}

TEST(StyleDefaults, WindowsGetTheDefaultFontFamilyOnlyWhereTheStyleHasOne) {
  const char* source = "export component App inherits Window { }\n";
  // The window background comes from the palette in both styles. The font family is the single
  // metrics read, and under `cosmic` that read disappears together with its line.
  EXPECT_EQ(apply_style_defaults(source, "material"),
            "1 palette reads, 1 metrics reads\n"
            "root.background: (root.background/* as brush */) (default)\n"
            "root.default-font-family: (root.default-font-family/* as string */) (default)\n");
  EXPECT_EQ(apply_style_defaults(source, "cosmic"),
            "1 palette reads, 0 metrics reads\n"
            "root.background: (root.background/* as brush */) (default)\n");
}

}  // namespace
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {
namespace {

// ---- Platform and the text-input interface

std::string lower_platform(std::string source, CompilerConfiguration config) {
  auto compiled = testing::compile_source(std::move(source), std::move(config));
  EXPECT_EQ(testing::describe_diagnostics(compiled), "");
  const auto app = compiled.component("App");
  // Both passes run on the same component: the first rewrites the uses of Platform, the second
  // those of TextInputInterface.
  passes::lower_platform(app, *compiled.loader);
  passes::lower_text_input_interface(app);
  return tree_bindings(app, {"os", "style", "separator", "mock", "focused", "clicked"});
}

TEST(LowerPlatform, PlatformMembersBecomeBuiltinsAndConstants) {
  const char* source = R"tarno(
export component App {
    out property <OperatingSystemType> os: Platform.os;
    out property <string> style: Platform.style-name;
    out property <string> separator: Platform.decimal-separator;
    out property <bool> mock: Platform.uses-mock-data;
    out property <bool> focused: TextInputInterface.text-input-focused;
    TouchArea { clicked => { Platform.open-url("https://example.invalid"); TextInputInterface.text-input-focused = true; } }
}
)tarno";
  CompilerConfiguration config;
  config.style = "fluent-dark";
  // The style is configured as `fluent-dark`, but the program sees `fluent`. Reads of the
  // operating system and the separator become calls made at run time, while style name and mock
  // flag become literals. Assigning `text-input-focused` becomes a call as well.
  EXPECT_EQ(lower_platform(source, config),
            "root.os: DetectOperatingSystem()\n"
            "root.style: \"fluent\"\n"
            "root.separator: DecimalSeparator()\n"
            "root.mock: false\n"
            "root.focused: TextInputFocused()\n"
            "TouchArea.clicked: { OpenUrl(\"https://example.invalid\", ); SetTextInputFocused(true, ); }\n");
  // The configuration was passed by value, so the same object can be changed and used again; the
  // literal follows the flag.
  config.uses_mock_data = true;
  EXPECT_EQ(lower_platform("export component App { out property <bool> mock: Platform.uses-mock-data; }\n", config),
            "root.mock: true\n");
}

// In the whole pipeline a platform read is found through the globals the
// document uses, also where only another global reads it.
TEST(LowerPlatform, ThePipelineRewritesReadsInTheRootAndInUsedGlobals) {
  // App never reads `Platform.os` itself, only through Settings, so that read is rewritten only if
  // the pass reaches the globals in use.
  const char* source = R"tarno(
global Settings {
    out property <OperatingSystemType> os: Platform.os;
}
export component App {
    out property <OperatingSystemType> from-global: Settings.os;
    out property <string> separator: Platform.decimal-separator;
}
)tarno";
  const std::string lowered = testing::describe_lowered(testing::lower_source(source));
  EXPECT_NE(lowered.find("DetectOperatingSystem()"), std::string::npos) << lowered;
  EXPECT_NE(lowered.find("DecimalSeparator()"), std::string::npos) << lowered;
  // No textual use of Platform may remain, neither in the root nor in Settings.
  EXPECT_EQ(lowered.find("Platform."), std::string::npos) << lowered;
}

TEST(LowerPlatform, OneColourSchemeSuffixLeavesTheStyleName) {
  using passes::style_name_without_scheme;
  // Only the last suffix is cut, and only once: `odd-dark-light` keeps its `-dark`. A name without
  // a suffix comes back unchanged, and one that is nothing but a suffix becomes empty.
  EXPECT_EQ(style_name_without_scheme("fluent-dark"), "fluent");
  EXPECT_EQ(style_name_without_scheme("material-light"), "material");
  EXPECT_EQ(style_name_without_scheme("cosmic"), "cosmic");
  EXPECT_EQ(style_name_without_scheme("odd-dark-light"), "odd-dark");
  EXPECT_EQ(style_name_without_scheme("-dark"), "");
}

}  // namespace
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {
namespace {

// ---- Deep trees

// A chain of 20 000 nested rectangles with a text at the bottom: every
// per-component lowering walks it with a stack of its own.
TEST(LowerElements, TwentyThousandLevelsDeep) {
  // Compiling a small flat component supplies real elements and types; the depth is then added to
  // the object tree directly, so the parser never meets it.
  auto compiled = testing::compile_source(
      "export component App { property <bool> on; Rectangle { } Text { text: \"bottom\"; } Timer { interval: 1s; } }\n");
  ASSERT_EQ(testing::describe_diagnostics(compiled), "");
  const auto app = compiled.component("App");
  const auto root = app->root_element;
  const ElementType rectangle = root->children[0]->base_type;
  // This empties the root and keeps its former children in source order: 0 is the Rectangle, 1 the
  // Text, 2 the Timer.
  std::vector<ElementRc> leaves = std::exchange(root->children, {});
  ElementRc parent = root;
  for (int depth = 0; depth < 20000; ++depth) {
    auto element = std::make_shared<Element>();
    element->base_type = rectangle;
    element->enclosing_component = app;
    Element::make_rc(element);
    parent->children.push_back(element);
    parent = element;
  }
  // The Text and the Timer move below the last rectangle, so a pass has to come all the way down
  // to find anything to lower.
  parent->children = {leaves[1], leaves[2]};

  SymbolCounters counters;
  ForwardedReferenceCache cache;
  // States are lowered before accessibility, since the default label has to fit into the
  // conditions that state lowering leaves behind, as the test of the state-assigned label shows.
  passes::lower_states(app, *compiled.loader->type_register, {counters, cache}, compiled.diag);
  passes::lower_text_input_interface(app);
  passes::lower_popups(app, *compiled.loader->type_register, compiled.diag);
  passes::lower_timers(app, compiled.diag);
  passes::lower_accessibility_properties(app, compiled.diag);
  passes::lower_platform(app, *compiled.loader);
  EXPECT_EQ(testing::describe_diagnostics(compiled), "");
  EXPECT_EQ(app->timers.size(), 1u);
  // The timer has left its parent, so the Text is the only child at the bottom.
  EXPECT_EQ(parent->children.size(), 1u);
  // The two properties are the default role and label that a Text with a `text` binding gets.
  EXPECT_EQ(parent->children.front()->accessibility_props.properties.size(), 2u);
  // Released iteratively, from the top, so that destruction does not recurse
  // 20 000 levels either.
  ElementRc next = std::exchange(root->children, {}).front();
  while (next) {
    // The children are taken out before `next` moves on, so the element released has none left to
    // destroy in turn. Meanwhile the local vector keeps the following element alive. The loop runs
    // 20 001 times, once per rectangle and once for the Text.
    std::vector<ElementRc> children = std::exchange(next->children, {});
    next = children.empty() ? nullptr : children.front();
  }
}

}  // namespace
}  // namespace i_tarno_compiler
