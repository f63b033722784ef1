// Bindings that repeat a default, as the import-time checks report them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler::testing {
namespace {

// Feeds small component sources to check_source and compares the whole diagnostic text with what
// is expected. Each test fills a table of source and expected text and hands it to the shared
// loop, which runs every row. The expected lines come from removable, so the wording lives in one
// format string. An empty expectation means that the source reports nothing at all, and rows with
// two reports also fix their order.
struct RedundantBindingCase {
  std::string source;
  std::string expected;
};

constexpr const char* kRemovable = "info: Property '{}' is set to its default value, its binding can be removed";

// The trailing newline lets the results be joined with `+`: two calls give two complete lines of
// the report.
std::string removable(std::string_view where, std::string_view property) {
  // fmt::runtime moves the format check to run time, so a broken placeholder throws
  // fmt::format_error in the test instead of failing to compile.
  return fmt::format("{}: {}\n", where, fmt::format(fmt::runtime(kRemovable), property));
}

void check_redundant_binding_cases(const std::vector<RedundantBindingCase>& cases) {
  for (const RedundantBindingCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(check_source(c.source), c.expected);
  }
}

// Positions name the value, not the property: in the first row `""` starts at column 35. For
// `visible: true; opacity: 1`, opacity at column 58 is expected before visible at column 43, so
// reports do not follow source order.
TEST(RedundantBindings, LiteralsThatRepeatTheBuiltinDefault) {
  check_redundant_binding_cases({
      {"export component A { Text { text: \"\"; } }", removable("1:35", "text")},
      {"export component A { Text { text: \"x\"; } }", ""},
      {"export component A { Rectangle { visible: true; opacity: 1; } }",
       removable("1:58", "opacity") + removable("1:43", "visible")},
      {"export component A { Rectangle { visible: false; opacity: 0.5; } }", ""},
      {"export component A { Rectangle { clip: false; } }", removable("1:40", "clip")},
      // The drop shadow draws with the background.
      {"export component A { Rectangle { background: transparent; drop-shadow-blur: 5px; } }", ""},
      // The element's own declaration is never second-guessed.
      {"export component A { in property <int> foo: 0; }", ""},
      {"export component A { Rectangle { in property <int> foo; foo: 0; } }", ""},
      // A layout stretches across by default; auto is no default but an
      // error there, which the lowering reports.
      {"export component A { HorizontalLayout { cross-axis-alignment: stretch; } }",
       removable("1:63", "cross-axis-alignment")},
      {"export component A { HorizontalLayout { cross-axis-alignment: auto; } }", ""},
  });
}

TEST(RedundantBindings, AnimatedAndStateChangedPropertiesStay) {
  check_redundant_binding_cases({
      {R"(export component A {
    r := Rectangle {
        x: 0;
        animate x { duration: 100ms; }
    }
})",
       ""},
      {R"(export component A {
    in property <bool> moved;
    r := Rectangle { x: 0; }
    states [ away when moved: { r.x: 10px; } ]
})",
       ""},
  });
}

// `parent.width` and `100%` count as the same default, but a min-width beside it or a Flickable
// around it keeps the binding.
TEST(RedundantBindings, ParentSizeFollowsTheGeometryRules) {
  check_redundant_binding_cases({
      {"export component A inherits Window { Rectangle { width: parent.width; } }", removable("1:57", "width")},
      {"export component A inherits Window { Rectangle { width: 100%; } }", removable("1:57", "width")},
      {"export component A inherits Window { Rectangle { width: 50%; } }", ""},
      {"export component A inherits Window { Rectangle { width: parent.width; min-width: 10px; } }", ""},
      {"export component A inherits Window { Flickable { Rectangle { width: parent.width; } } }", ""},
      // Set together with a different height, the width reads as half of a pair.
      {"export component A inherits Window { Rectangle { width: 100%; height: 20px; } }", ""},
      {"export component A inherits Window { Rectangle { width: 100%; height: 100%; } }",
       removable("1:71", "height") + removable("1:57", "width")},
  });
}

// `count` has no value in Base, yet `count: 0` is reported, because an int left unset is 0. In the
// second row a state of Base changes x, so the same repeated 10px has to stay.
TEST(RedundantBindings, ComponentDefaultsAndTheWidgetLibrary) {
  check_redundant_binding_cases({
      {R"(component Base inherits Rectangle { x: 10px; in property <int> count; }
export component A {
    Base { x: 10px; count: 0; }
    Base { x: 20px; count: 1; }
})",
       removable("3:28", "count") + removable("3:15", "x")},
      {R"(component Base inherits Rectangle {
    in property <bool> far;
    x: 10px;
    states [ away when far: { x: 30px; } ]
}
export component A { Base { x: 10px; } })",
       ""},
      // A widget of the library repeating its own defaults is left alone.
      {R"(import { Button } from "std-widgets.tarno";
export component A { Button { text: ""; enabled: true; } })",
       ""},
  });
}

}  // namespace
}  // namespace i_tarno_compiler::testing
