// Binding analysis through the full pipeline: source in, loop and depth
// messages with their positions and the marks left on properties out.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "compiler/object_tree/walkers.h"
#include "compiler/passes/binding_analysis/binding_analysis.h"
#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler::testing {
namespace {

struct Case {
  std::string source;
  std::string expected;
};

std::string analysis_messages(const std::string& source, CompilerConfiguration config = {}) {
  return describe_diagnostics(lower_source(source, "binding_analysis", std::move(config)));
}

TEST(BindingAnalysis, LoopsAreReportedWithTheirChainAndNotes) {
  const Case cases[] = {
      // The chain starts at the path entered again; the message stands at
      // the first binding in the file, the others get notes.
      {R"(export component A {
    r := Rectangle {
        property <int> a: self.b;
        property <int> b: self.c;
        property <int> c: self.a;
    }
})",
       "3:27: error: The binding for the property 'a' is part of a binding loop (r.a -> r.c -> r.b -> r.a)\n"
       "5:27: note: 'c' is part of the binding loop reported for 'a' at line 3\n"
       "4:27: note: 'b' is part of the binding loop reported for 'a' at line 3\n"},
      {R"(export component A {
    r := Rectangle {
        property <int> a: a;
    }
})",
       "3:27: error: The binding for the property 'a' is part of a binding loop (r.a -> r.a)\n"},
      // A loop is met again from every root in it, but reported once.
      {R"(export component A {
    property <int> a: b;
    property <int> b: a;
    property <int> c: a + b;
})",
       "2:23: error: The binding for the property 'a' is part of a binding loop (root_window.a -> root_window.b -> root_window.a)\n"
       "3:23: note: 'b' is part of the binding loop reported for 'a' at line 2\n"},
      {R"(export component A {
    property <int> a: 1;
    property <int> b: a + a;
})",
       ""},
  };
  for (const Case& c : cases) EXPECT_EQ(analysis_messages(c.source), c.expected) << c.source;
}

std::string chain_of(int count) {
  std::string source = "export component A {\n";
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
            "258:26: error: The dependency chain of property 'p256' is deeper than 256; simplify the bindings, or "
            "report a compiler bug\n");
}

}  // namespace
}  // namespace i_tarno_compiler::testing
