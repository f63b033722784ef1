// The checks that only the full pipeline runs, each called on a document
// loaded through the type loader and the import-time passes: source in,
// diagnostics with positions out.
#include <gtest/gtest.h>

#include <string>

#include "compiler/passes/key_bindings.h"
#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler::testing {
namespace {

struct Case {
  std::string source;
  std::string expected;
};

// The diagnostics of loading `source` (none expected) followed by those of
// `check` on the loaded document.
template <class Check>
std::string check_loaded(const std::string& source, Check check) {
  CompiledSource compiled = compile_source(source);
  if (compiled.diag.has_errors()) return "load failed:\n" + describe_diagnostics(compiled);
  object_tree::Document* document = compiled.loader->get_document_mut(compiled.path);
  if (!document) return "no document\n";
  check(*document, compiled.diag);
  return describe_diagnostics(compiled);
}

std::string key_binding_report(const std::string& source) {
  return check_loaded(source, [](object_tree::Document& document, diagnostics::BuildDiagnostics& diag) {
    for (const object_tree::ComponentRc& component : document.components)
      passes::key_bindings::warn_duplicates(component, diag);
  });
}

TEST(KeyBindings, DuplicatesAmongTheDirectChildrenOfOneFocusScope) {
  const Case cases[] = {
      {R"(export component A {
    FocusScope {
        KeyBinding { keys: @keys(Control + A); }
        KeyBinding { keys: @keys(Control + B); }
        KeyBinding { keys: @keys(Control + A); }
        KeyBinding { keys: @keys(Control + A); }
    }
})",
       "5:28: error: This KeyBinding element has the same keys as an existing KeyBinding - it is undefined which "
       "binding activates\n"
       "3:28: note: First duplicate KeyBinding defined here\n"
       "6:28: error: This KeyBinding element has the same keys as an existing KeyBinding - it is undefined which "
       "binding activates\n"
       "3:28: note: First duplicate KeyBinding defined here\n"},
      // Other modifiers make other keys.
      {R"(export component A {
    FocusScope {
        KeyBinding { keys: @keys(Control + A); }
        KeyBinding { keys: @keys(Control + Shift + A); }
        KeyBinding { keys: @keys(A); }
    }
})",
       ""},
      // Two scopes, the binding of a nested scope and a computed one are not compared.
      {R"(export component A {
    in property <keys> shortcut: @keys(Control + A);
    FocusScope {
        KeyBinding { keys: @keys(Control + A); }
        KeyBinding { keys: root.shortcut; }
        FocusScope {
            KeyBinding { keys: @keys(Control + A); }
        }
    }
    FocusScope {
        KeyBinding { keys: @keys(Control + A); }
    }
})",
       ""},
      // A component derived from a focus scope counts as one.
      {R"(component Scope inherits FocusScope { }
export component A {
    Scope {
        KeyBinding { keys: @keys(Alt + X); }
        KeyBinding { keys: @keys(Alt + X); }
    }
})",
       "5:28: error: This KeyBinding element has the same keys as an existing KeyBinding - it is undefined which "
       "binding activates\n"
       "4:28: note: First duplicate KeyBinding defined here\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(key_binding_report(c.source), c.expected);
  }
}

}  // namespace
}  // namespace i_tarno_compiler::testing
