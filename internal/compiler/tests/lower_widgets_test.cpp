// The widget lowerings that replace builtin widgets by the style's
// implementation components, and what they do with a style that lacks them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "compiler/expression_tree/pretty_print.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/lower_radiogroup.h"
#include "compiler/passes/lower_tabwidget.h"
#include "compiler/passes/lower_tooltips.h"
#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler {
namespace {

namespace fs = std::filesystem;

// A binding with an expression of its own prints just that expression, even if it has two-way
// links too. Without one, the links are what is left to show, as in "<=> tw.current-index".
std::string describe_binding(const BindingExpression& binding) {
  std::string out;
  if (binding.expression.is<Expression::Invalid>()) {
    // Links of another kind than a property are skipped. Several property links follow one another
    // without a separator, and a binding with neither expression nor property link gives the empty
    // string.
    for (const auto& link : binding.two_way_bindings)
      if (const auto* property = std::get_if<TwoWayBinding::Property>(&link.value))
        out += "<=> " + property->property.debug_string();
    return out;
  }
  return pretty_print_to_string(binding.expression);
}

// One line per element: its id and type, then the bindings the lowering
// makes (those named in `shown`), indented by depth.
std::string outline(const ElementRc& root, std::initializer_list<std::string_view> shown) {
  std::string out;
  // The value the visitor returns is handed to the element's children as their depth, so the root
  // prints at 0 and each generation one step further in.
  recurse_elem<std::size_t>(root, 0, [&](const ElementRc& element, const std::size_t& depth) {
    // The empty string padded to depth * 2 makes the indentation. An element without an id prints
    // nothing before " := ", so an unnamed child at depth 1 shows as three spaces and ":=
    // Rectangle": two of indentation and one from the separator.
    out += fmt::format("{:{}}{} := {}{}\n", "", depth * 2, element->id, element->base_type.to_string(),
                       element->repeated ? " (repeated)" : "");
    // Bindings print in the order of `shown`, whatever order the element keeps them in, and a name
    // the element does not bind leaves no line. Reordering the list in a test therefore reorders
    // its expected text.
    for (std::string_view name : shown)
      if (const BindingExpression* binding = element->binding(name))
        out += fmt::format("{:{}}  {}: {}\n", "", depth * 2, name, describe_binding(*binding));
    return depth + 1;
  });
  return out;
}

using Pass = Task<Done> (*)(i_tarno_compiler::Document&, TypeLoader&, BuildDiagnostics&);

// The source compiled, `pass` run on it; the diagnostics then the outline of
// every component.
std::string lower_with(Pass pass, std::string source, std::initializer_list<std::string_view> shown,
                       CompilerConfiguration config = {}) {
  // The source has to compile without a message, so whatever diagnostics the returned text holds
  // come from the pass. The check is an EXPECT because gtest's ASSERT macros return without a
  // value and cannot stand in a function that returns a string.
  auto compiled = testing::compile_source(std::move(source), std::move(config));
  EXPECT_EQ(testing::describe_diagnostics(compiled), "");
  i_tarno_compiler::Document* document = compiled.loader->get_document_mut(compiled.path);
  // The pass only hands back a task; the loader drives it to its end here, before the diagnostics
  // and the tree are read. The task works on references into `compiled`, which must stay alive
  // until then.
  compiled.loader->run(pass(*document, *compiled.loader, compiled.diag));
  // The diagnostics have to come first: the error tests cut the text at the first "root :=" and
  // keep what stands before it.
  std::string out = testing::describe_diagnostics(compiled);
  for (const auto& component : document->components) out += outline(component->root_element, shown);
  return out;
}

// In the tests that share this struct, `expected` holds the diagnostics alone, one per line,
// without the outline that follows them.
struct WidgetCase {
  const char* source;
  const char* expected;
};

// ---- Tooltips


TEST(LowerTooltips, ATooltipBecomesAnAreaWithAPopupHoldingTheStylesContent) {
  // The numbers in the ids count per component: the two tooltips of App get 0 and 1, and Other
  // starts again at 0. The condition of the second tooltip ends up on its area, which is why that
  // line says "(repeated)". With custom content neither the area nor ToolTipImpl has a text; the
  // Text element becomes a child of ToolTipImpl instead.
  EXPECT_EQ(lower_with(passes::lower_tooltips, R"tarno(
export component App {
    Rectangle { Tooltip { text: @markdown("first"); } }
    Rectangle {
        if true: Tooltip { Text { text: "custom"; } }
    }
}
export component Other { Rectangle { Tooltip { text: @markdown("again"); } } }
)tarno",
                       {"text", "x", "y", "width", "height", "close-policy", "show", "hide"}),
            R"(root := Empty
   := Rectangle
    tooltip-popup-overlay-0-area := TooltipArea
      text: ParseMarkdown("first", [], )
      x: 0%
      y: 0%
      width: 100%
      height: 100%
      show: { ShowPopupWindow((Weak), ); }
      hide: { ClosePopupWindow((Weak), ); }
      tooltip-popup-overlay-0 := PopupWindow
        x: tooltip-popup-overlay-0-area.mouse-x
        y: (tooltip-popup-overlay-0-area.mouse-y + tooltip-popup-overlay-0-area.offset)
        width: tooltip-popup-overlay-0-content.preferred-width
        height: tooltip-popup-overlay-0-content.preferred-height
        close-policy: PopupClosePolicy.no-auto-close
        tooltip-popup-overlay-0-content := ToolTipImpl
          text: tooltip-popup-overlay-0-area.text
   := Rectangle
    tooltip-popup-overlay-1-area := TooltipArea (repeated)
      x: 0%
      y: 0%
      width: 100%
      height: 100%
      show: { ShowPopupWindow((Weak), ); }
      hide: { ClosePopupWindow((Weak), ); }
      tooltip-popup-overlay-1 := PopupWindow
        x: tooltip-popup-overlay-1-area.mouse-x
        y: (tooltip-popup-overlay-1-area.mouse-y + tooltip-popup-overlay-1-area.offset)
        width: tooltip-popup-overlay-1-content.preferred-width
        height: tooltip-popup-overlay-1-content.preferred-height
        close-policy: PopupClosePolicy.no-auto-close
        tooltip-popup-overlay-1-content := ToolTipImpl
           := Text
            text: "custom"
root := Empty
   := Rectangle
    tooltip-popup-overlay-0-area := TooltipArea
      text: ParseMarkdown("again", [], )
      x: 0%
      y: 0%
      width: 100%
      height: 100%
      show: { ShowPopupWindow((Weak), ); }
      hide: { ClosePopupWindow((Weak), ); }
      tooltip-popup-overlay-0 := PopupWindow
        x: tooltip-popup-overlay-0-area.mouse-x
        y: (tooltip-popup-overlay-0-area.mouse-y + tooltip-popup-overlay-0-area.offset)
        width: tooltip-popup-overlay-0-content.preferred-width
        height: tooltip-popup-overlay-0-content.preferred-height
        close-policy: PopupClosePolicy.no-auto-close
        tooltip-popup-overlay-0-content := ToolTipImpl
          text: tooltip-popup-overlay-0-area.text
)");
}

TEST(LowerTooltips, MisplacedTooltipsStayAndAreReported) {
  const WidgetCase cases[] = {
      {"export component App { Rectangle { Tooltip { text: @markdown(\"a\"); } Tooltip { text: @markdown(\"b\"); } } "
       "}\n",
       "1:70: error: Only one Tooltip is allowed as a child of an element\n"},
      {"export component App { Rectangle { for i in 2: Tooltip { text: @markdown(\"a\"); } } }\n",
       "1:48: error: Tooltip cannot be in a `for` element\n"},
      {"export component App { VerticalLayout { Tooltip { text: @markdown(\"a\"); } } }\n",
       "1:41: error: Tooltip cannot be added to VerticalLayout\n"},
      {"export component App { Rectangle { Tooltip { text: @markdown(\"a\"); Text { } } } }\n",
       "1:36: error: Tooltip cannot have both text and custom content\n"},
      {"export component App { Rectangle { Tooltip { } } }\n",
       "1:36: error: Tooltip must provide either text or custom content\n"},
      {"export component App { Rectangle { Tooltip { Text { } Text { } } } }\n",
       "1:36: error: Tooltip custom content must have exactly one root child element\n"},
      {"component Tip inherits Tooltip { text: @markdown(\"a\"); }\nexport component App { Rectangle { Tip { } } }\n",
       "2:36: error: Tooltip cannot be inherited\n"},
      // Read from outside: reported once, and the reference reads the
      // parent's width afterwards.
      {R"tarno(
export component App {
    out property <styled-text> a: tip.text;
    out property <styled-text> b: tip.text;
    Rectangle { tip := Tooltip { text: @markdown("a"); } }
}
)tarno",
       "3:35: error: Cannot access property or callback 'tip.text' inside of a Tooltip from enclosing component\n"},
  };
  for (const WidgetCase& c : cases) {
    SCOPED_TRACE(c.source);
    // No binding names are asked for, so the outline holds only ids and types.
    std::string lowered = lower_with(passes::lower_tooltips, c.source, {});
    // The outline of a component starts with its root at depth 0, so the first "root :=" marks the
    // end of the diagnostics. Without diagnostics it stands at position 0 and the cut leaves an
    // empty string.
    EXPECT_EQ(lowered.substr(0, lowered.find("root :=")), c.expected);
  }
}

TEST(LowerTooltips, ADocumentWithoutTooltipsLoadsNoImplementation) {
  auto compiled = testing::compile_source("export component App { }\n");
  // The count is taken between compiling and lowering, so documents that the compilation itself
  // loaded do not matter, only those the pass would add.
  const std::size_t documents = compiled.loader->documents.size();
  compiled.loader->run(
      passes::lower_tooltips(*compiled.loader->get_document_mut(compiled.path), *compiled.loader, compiled.diag));
  EXPECT_EQ(compiled.loader->documents.size(), documents);
  EXPECT_EQ(testing::describe_diagnostics(compiled), "");
}

// ---- Tab widgets

TEST(LowerTabWidget, TabsBecomeContentsWithButtonsInATabBar) {
  // The Timer between the tabs takes no index: the tabs get 0 and 1, num-tabs is 2 on the bar and
  // on both buttons, and the Timer moves behind the contents. One property, tw.current-index, ties
  // it all together: the bar and the buttons are linked to it both ways, and each content is
  // visible while it equals its own index. The type of the bar, TabBarVerticalImpl, follows from
  // `orientation: vertical`.
  EXPECT_EQ(
      lower_with(passes::lower_tabwidget, R"tarno(
import { TabWidget } from "std-widgets.tarno";
export component App {
    tw := TabWidget {
        orientation: vertical;
        Tab { title: "One"; }
        Timer { interval: 1s; }
        Tab { title: "Two"; }
    }
}
)tarno",
                 {"visible", "title", "current", "tab-index", "num-tabs", "content-min-width", "x", "current-focused"}),
      R"(root := Empty
  tw := TabWidgetImpl
    content-min-width: max(.min-width, .min-width)
    current-focused: <=> tw-tabbar.current-focused
    tw-tabbar := TabBarVerticalImpl
      current: <=> tw.current-index
      num-tabs: 2
      x: tw.tabbar-x
      tw-tab0 := TabImpl
        title: <=> .title
        current: <=> tw.current-index
        tab-index: 0
        num-tabs: 2
        current-focused: <=> tw.current-focused
      tw-tab1 := TabImpl
        title: <=> .title
        current: <=> tw.current-index
        tab-index: 1
        num-tabs: 2
        current-focused: <=> tw.current-focused
     := Empty
      visible: (tw.current-index == 0)
      title: "One"
      x: tw.content-x
     := Empty
      visible: (tw.current-index == 1)
      title: "Two"
      x: tw.content-x
     := Timer
)");
}

TEST(LowerTabWidget, Errors) {
  const WidgetCase cases[] = {
      {R"tarno(
import { TabWidget } from "std-widgets.tarno";
export component App {
    in property <bool> flip;
    TabWidget {
        orientation: flip ? Orientation.vertical : Orientation.horizontal;
        if flip: Tab { }
        Tab { visible: false; x: 5px; }
    }
}
)tarno",
       "7:18: error: dynamic tabs ('if' or 'for') are currently not supported\n"
       "8:34: error: The property 'x' cannot be set for Tabs inside a TabWidget\n"
       "8:24: error: The property 'visible' cannot be set for Tabs inside a TabWidget\n"
       "6:22: error: The orientation property only supports constants at the moment\n"},
      {R"tarno(
import { TabWidget } from "std-widgets.tarno";
export component Tabs inherits TabWidget { Tab { } }
export component App {
    Tabs { orientation: vertical; Tab { } }
}
)tarno",
       "5:5: error: Cannot add Tab elements when instantiating a TabWidget subclass that already declares its own "
       "Tab; declare them on the subclass instead\n"
       "5:25: error: Cannot set orientation when instantiating a TabWidget subclass that already declares its own "
       "Tab; declare it on the subclass instead\n"},
  };
  for (const WidgetCase& c : cases) {
    SCOPED_TRACE(c.source);
    std::string lowered = lower_with(passes::lower_tabwidget, c.source, {});
    EXPECT_EQ(lowered.substr(0, lowered.find("root :=")), c.expected);
  }
}

// ---- Radio groups

TEST(LowerRadioGroup, ButtonsAreWiredToTheirGroup) {
  // The three groups cover the ways to get item-count: a constant for buttons written out (2), the
  // length of the model for a `for` loop, and 0 for an empty group. Orientation decides which of
  // row and col takes the index while the other stays 0, so the second button sits at row 1, col 0
  // in a vertical group and at row 0, col 1 otherwise. Unnamed elements print as references that
  // begin with a dot.
  EXPECT_EQ(lower_with(passes::lower_radiogroup, R"tarno(
import { RadioGroup } from "std-widgets.tarno";
export component App {
    in property <[string]> names;
    RadioGroup { RadioButton { text: "a"; } RadioButton { text: "b"; } }
    RadioGroup { for name in names: RadioButton { text: name; } }
    RadioGroup { }
}
)tarno",
                       {"item-count", "item-index", "row", "col", "group-select", "focus-change"}),
            R"(root := Empty
   := RadioGroupImpl
    item-count: 2
     := RadioButtonImpl
      item-index: 0
      row: if ((.orientation == Orientation.vertical)) { .item-index } else { (0/* as int */) }
      col: if ((.orientation == Orientation.vertical)) { (0/* as int */) } else { .item-index }
      group-select: .select(.item-index, .text, )
      focus-change: .on-focus-change(_arg_0, )
     := RadioButtonImpl
      item-index: 1
      row: if ((.orientation == Orientation.vertical)) { .item-index } else { (0/* as int */) }
      col: if ((.orientation == Orientation.vertical)) { (0/* as int */) } else { .item-index }
      group-select: .select(.item-index, .text, )
      focus-change: .on-focus-change(_arg_0, )
   := RadioGroupImpl
    item-count: ArrayLength((root.names/* as model */), )
     := RadioButtonImpl (repeated)
      item-index: 
      row: if ((.orientation == Orientation.vertical)) { .item-index } else { (0/* as int */) }
      col: if ((.orientation == Orientation.vertical)) { (0/* as int */) } else { .item-index }
      group-select: .select(.item-index, .text, )
      focus-change: .on-focus-change(_arg_0, )
   := RadioGroupImpl
    item-count: 0
)");
}

TEST(LowerRadioGroup, Errors) {
  // When a button and a loop stand side by side, the error is put on the loop's button at column
  // 65, not on the plain button before it. Setting both row and col gives two errors, each at the
  // value that was set.
  const WidgetCase cases[] = {
      {R"tarno(
import { RadioGroup } from "std-widgets.tarno";
export component App { RadioGroup { if true: RadioButton { } } }
)tarno",
       "3:46: error: `if` is not allowed inside RadioGroup\n"},
      {R"tarno(
import { RadioGroup } from "std-widgets.tarno";
export component App { RadioGroup { RadioButton { } for i in 2: RadioButton { } } }
)tarno",
       "3:65: error: A `for` loop must be the only child of RadioGroup\n"},
      // The group owns its buttons' place: what a button sets there would be
      // lost without a word.
      {R"tarno(
import { RadioGroup } from "std-widgets.tarno";
export component App { RadioGroup { RadioButton { row: 2; col: 1; } } }
)tarno",
       "3:56: error: The property 'row' cannot be set for RadioButtons inside a RadioGroup\n"
       "3:64: error: The property 'col' cannot be set for RadioButtons inside a RadioGroup\n"},
      {R"tarno(
import { RadioGroup } from "std-widgets.tarno";
export component Group inherits RadioGroup { RadioButton { } }
export component App { Group { RadioButton { } } }
)tarno",
       "4:24: error: Cannot add 'RadioButton' elements when instantiating a 'RadioGroup' subclass that already "
       "declares its own; declare them on the subclass instead\n"},
  };
  for (const WidgetCase& c : cases) {
    SCOPED_TRACE(c.source);
    std::string lowered = lower_with(passes::lower_radiogroup, c.source, {});
    EXPECT_EQ(lowered.substr(0, lowered.find("root :=")), c.expected);
  }
}

// ---- A style without implementations

// A custom style on an include path whose implementation file lacks the
// tooltip, the tab button and the radio group implementations.
class IncompleteStyle : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time from writing to,
    // or removing, each other's files.
    dir_ = fs::temp_directory_path() / ("tarno-incomplete-style-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "incomplete");
    // The folder name has to match the style name that lower() sets. Each stream is a temporary,
    // closed at the end of its statement, so the files are complete on disk before a pass reads
    // them.
    std::ofstream(dir_ / "incomplete" / "std-widgets.tarno") << "export component Unused { }\n";
    // This file lies beside the style's folder, directly in the include path. It has TabWidgetImpl
    // and both bars but no TabImpl, and RadioButtonImpl but no RadioGroupImpl, so one absent
    // component is enough to make a widget's lowering fail.
    std::ofstream(dir_ / "std-widgets-impl.tarno")
        << "export component TabWidgetImpl { }\n"
           "export component TabBarHorizontalImpl { }\n"
           "export component TabBarVerticalImpl { }\n"
           "export component RadioButtonImpl { }\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Compiled under a builtin style, so that its widgets resolve, then
  // lowered with the incomplete style in its place.
  std::string lower(Pass pass, std::string source) const {
    auto compiled = testing::compile_source(std::move(source));
    EXPECT_EQ(testing::describe_diagnostics(compiled), "");
    // The include path and the style must change together and before the pass runs, since the
    // folder of the "incomplete" style is found only below dir_. Changing them before the
    // compilation would take away the widgets that the sources import.
    compiled.loader->config.include_paths = {dir_};
    compiled.loader->style = "incomplete";
    i_tarno_compiler::Document* document = compiled.loader->get_document_mut(compiled.path);
    compiled.loader->run(pass(*document, *compiled.loader, compiled.diag));
    std::string out = testing::describe_diagnostics(compiled);
    for (const auto& component : document->components) out += outline(component->root_element, {});
    return out;
  }

  // Set by SetUp for each test, used by lower() as the include path and deleted with its content
  // by TearDown.
  fs::path dir_;
};

TEST_F(IncompleteStyle, EachWidgetWithoutImplementationIsAnErrorAndStaysUnlowered) {
  // Hides the struct of the same name above, because here each case also brings its own pass.
  struct WidgetCase {
    Pass pass;
    const char* source;
    const char* expected;
  };
  // The error stands at 1:1 in all three cases, wherever the widget is written, and the outline
  // still shows the builtin types with their children in place.
  const WidgetCase cases[] = {
      {passes::lower_tooltips, "export component App { Rectangle { Tooltip { text: @markdown(\"a\"); } } }\n",
       "1:1: error: `Tooltip` style implementation could not be loaded from std-widgets\n"
       "root := Empty\n"
       "   := Rectangle\n"
       "     := Tooltip\n"},
      {passes::lower_tabwidget,
       "import { TabWidget } from \"std-widgets.tarno\";\nexport component App { TabWidget { Tab { } } }\n",
       "1:1: error: `TabWidget` style implementation could not be loaded from std-widgets\n"
       "root := Empty\n"
       "   := TabWidget\n"
       "     := Tab\n"},
      {passes::lower_radiogroup,
       "import { RadioGroup } from \"std-widgets.tarno\";\nexport component App { RadioGroup { RadioButton { } } }\n",
       "1:1: error: `RadioGroup` style implementation could not be loaded from std-widgets\n"
       "root := Empty\n"
       "   := RadioGroup\n"
       "     := RadioButton\n"},
  };
  for (const WidgetCase& c : cases) {
    SCOPED_TRACE(c.source);
    // The whole text is compared, without the cut the other error tests make, so a widget replaced
    // halfway would fail here even if the message were right.
    EXPECT_EQ(lower(c.pass, c.source), c.expected);
  }
}

}  // namespace
}  // namespace i_tarno_compiler
