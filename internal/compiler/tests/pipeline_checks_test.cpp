// The checks that only the full pipeline runs, each called on a document
// loaded through the type loader and the import-time passes: source in,
// diagnostics with positions out.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "compiler/passes/check_nested_text_inputs.h"
#include "compiler/passes/key_bindings.h"
#include "compiler/passes/lower_accessibility.h"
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

// As the pipeline runs it: after the accessibility properties got their
// bindings, text inputs their default role among them.
std::string nested_text_input_report(const std::string& source) {
  return check_loaded(source, [](object_tree::Document& document, diagnostics::BuildDiagnostics& diag) {
    for (const object_tree::ComponentRc& component : document.components)
      passes::lower_accessibility::lower_accessibility_properties(component, diag);
    passes::check_nested_text_inputs(document, diag);
  });
}

constexpr std::string_view kSameText =
    "warning: This element exposes the same text to a screen reader as the enclosing '{}' with 'accessible-role: "
    "{}'; set 'accessible-role: none' here\n";

std::string nested(std::string_view at, std::string_view enclosing, std::string_view role,
                   std::string_view enclosing_at) {
  return fmt::format("{}: {}{}: note: The enclosing element is declared here\n", at,
                     fmt::format(fmt::runtime(kSameText), enclosing, role), enclosing_at);
}

TEST(NestedTextInputs, OneWarningPerNestedElementWithTheEnclosingOne) {
  const Case cases[] = {
      {R"(export component A {
    TextInput {
        TextInput { }
    }
})",
       nested("3:9", "TextInput", "text-input", "2:5")},
      {R"(export component A {
    outer := Rectangle {
        accessible-role: spinbox;
        inner := TextInput { }
    }
})",
       nested("4:18", "outer := Rectangle", "spinbox", "2:14")},
      // "none" silences the inner element; the outer one stays in force below it.
      {R"(export component A inherits TextInput {
    Rectangle {
        accessible-role: none;
        TextInput { accessible-role: none; }
        TextInput { }
    }
})",
       nested("5:9", "TextInput", "text-input", "1:29")},
      // A computed role is unknown (and refused): the element neither warns nor encloses.
      {R"(export component A {
    in property <bool> editable;
    Rectangle {
        accessible-role: editable ? AccessibleRole.text-input : AccessibleRole.none;
        TextInput { }
    }
})",
       "4:26: error: The `accessible-role` property must be a constant expression\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(nested_text_input_report(c.source), c.expected);
  }
}

// A component used twice inside a text input is walked once in that
// situation, so its inner input is reported once.
TEST(NestedTextInputs, AComponentUsedTwiceReportsItsInnerInputOnce) {
  EXPECT_EQ(nested_text_input_report(R"(component Field inherits Rectangle {
    TextInput { }
}
export component A {
    TextInput {
        Field { }
        Field { }
    }
})"),
            nested("2:5", "TextInput", "text-input", "5:5"));
}

}  // namespace
}  // namespace i_tarno_compiler::testing
