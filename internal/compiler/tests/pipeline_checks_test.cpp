// The checks that only the full pipeline runs, each called on a document
// loaded through the type loader and the import-time passes: source in,
// diagnostics with positions out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "compiler/loader/experimental_features.h"
#include "compiler/passes/check_nested_text_inputs.h"
#include "compiler/passes/check_public_api.h"
#include "compiler/passes/key_bindings.h"
#include "compiler/passes/lower_accessibility.h"
#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler::testing {
namespace {

// Both strings are compared whole, so `expected` fixes the wording of each diagnostic, its line
// and column, the order and the final newline. An empty `expected` demands that nothing is
// reported.
struct PipelineCase {
  std::string source;
  std::string expected;
};

// The diagnostics of loading `source` (none expected) followed by those of
// `check` on the loaded document.
template <class Check>
std::string check_loaded(const std::string& source, Check check, CompilerConfiguration config = {}) {
  CompiledSource compiled = compile_source(source, std::move(config));
  // An error while loading ends the run before `check` sees the document. The prefix appears in no
  // expected text, so a source that stops loading cannot pass for one whose check reported the
  // same error.
  if (compiled.diag.has_errors()) return "load failed:\n" + describe_diagnostics(compiled);
  i_tarno_compiler::Document* document = compiled.loader->get_document_mut(compiled.path);
  if (!document) return "no document\n";
  // The check adds to `compiled.diag`, so it has to run before the diagnostics are turned into
  // text. As an operand of the `+` below it might be evaluated after describe_diagnostics, since
  // the order of the two operands is unspecified, and its diagnostics would then be absent from
  // the report.
  std::string after = check(*document, compiled.diag, *compiled.loader);
  return describe_diagnostics(compiled) + after;
}

std::string key_binding_report(const std::string& source) {
  return check_loaded(source, [](i_tarno_compiler::Document& document, BuildDiagnostics& diag, TypeLoader&) {
    // What the pass finds goes into `diag`, which check_loaded prints; the string returned
    // afterwards stays empty because there is nothing to add.
    for (const ComponentRc& component : document.components) passes::warn_duplicates(component, diag);
    return std::string();
  });
}

TEST(KeyBindings, DuplicatesAmongTheDirectChildrenOfOneFocusScope) {
  const PipelineCase cases[] = {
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
  for (const PipelineCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(key_binding_report(c.source), c.expected);
  }
}

// As the pipeline runs it: after the accessibility properties got their
// bindings, text inputs their default role among them.
std::string nested_text_input_report(const std::string& source) {
  return check_loaded(source, [](i_tarno_compiler::Document& document, BuildDiagnostics& diag, TypeLoader&) {
    // All components are lowered before the check starts, since the check takes the whole document
    // and follows one component into another. The first source below writes no role at all, and
    // its warning can name 'text-input' because of this loop.
    for (const ComponentRc& component : document.components) passes::lower_accessibility_properties(component, diag);
    passes::check_nested_text_inputs(document, diag);
    return std::string();
  });
}

// The two placeholders take the enclosing element and its role, in that order. The text ends its
// own line, so the note can follow directly.
constexpr std::string_view kSameText =
    "warning: This element exposes the same text to a screen reader as the enclosing '{}' with 'accessible-role: "
    "{}'; set 'accessible-role: none' here\n";

// Builds the warning and its note for one nested element: "3:9", "TextInput", "text-input" and
// "2:5" give the warning at 3:9, quoting the enclosing TextInput and its role, and then the note
// at 2:5.
std::string nested(std::string_view at, std::string_view enclosing, std::string_view role,
                   std::string_view enclosing_at) {
  return fmt::format("{}: {}{}: note: The enclosing element is declared here\n", at,
                     fmt::format(fmt::runtime(kSameText), enclosing, role), enclosing_at);
}

// An element with an id is located at its type, not at the id: after 8 blanks and the 9 characters
// of `inner := `, `TextInput` starts in column 18. A Rectangle with the role `spinbox` encloses
// just as a text input does. The last source yields an error without the "load failed" prefix, so
// it does load, and the error comes from the passes run afterwards.
TEST(NestedTextInputs, OneWarningPerNestedElementWithTheEnclosingOne) {
  const PipelineCase cases[] = {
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
  for (const PipelineCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(nested_text_input_report(c.source), c.expected);
  }
}

// A component used twice inside a text input is walked once in that
// situation, so its inner input is reported once.
TEST(NestedTextInputs, AComponentUsedTwiceReportsItsInnerInputOnce) {
  // The inner input is located in `Field` (2:5) and the enclosing one in `A` (5:5), so the check
  // follows a component to the place that uses it. Reporting once per use would print the same
  // warning and note twice.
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

// The diagnostics, then the export table ("exports: name=component ..."),
// then per component that is exported: what its root exposes and what it
// keeps private, and the names a global is exported under.
std::string public_api_report(const std::string& source, ComponentSelection selection = {}) {
  CompilerConfiguration config;
  config.component_selection = std::move(selection);
  config.experimental_features = kAllFeatures;
  return check_loaded(
      source,
      [](i_tarno_compiler::Document& document, BuildDiagnostics& diag, TypeLoader& loader) {
        // The pass changes the export table, dropping or adding entries, so the table is read only
        // after it has run.
        passes::check_public_api(document, loader, diag);
        std::string out = "exports:";
        // A component exported under several names is described once, at the place of its first
        // name. A vector keeps that order for the report.
        std::vector<ComponentRc> seen;
        for (const auto& [name, item] : document.exports.entries) {
          const auto* component = std::get_if<ComponentRc>(&item);
          out += fmt::format(" {}={}", name.name, component ? (*component)->id : "type");
          if (component && std::find(seen.begin(), seen.end(), *component) == seen.end()) seen.push_back(*component);
        }
        out += "\n";
        for (const ComponentRc& component : seen) {
          std::vector<std::string> exposed;
          std::vector<std::string> set_from_outside;
          for (const auto& [name, declaration] : component->root_element->property_declarations) {
            if (declaration.exposed_in_api) exposed.push_back(name);
            // `find` leaves the analysis map as it is, where `operator[]` would add an entry for
            // the name. A property without an entry counts as not settable.
            auto analysis = component->root_element->property_analysis.find(name);
            if (analysis != component->root_element->property_analysis.end() && analysis->second.is_set_in_derived)
              set_from_outside.push_back(name);
          }
          std::vector<std::string> hidden;
          for (const auto& [name, type] : component->private_properties) hidden.push_back(name);
          std::vector<std::string> global_names;
          for (const ExportedName& name : component->exported_global_names) global_names.push_back(name.name);
          out += fmt::format("{}: exposed [{}] settable [{}] private [{}]{}\n", component->id, fmt::join(exposed, " "),
                             fmt::join(set_from_outside, " "), fmt::join(hidden, " "),
                             global_names.empty() ? "" : fmt::format(" as [{}]", fmt::join(global_names, " ")));
        }
        return out;
      },
      std::move(config));
}

ComponentSelection named(std::string name) { return {ComponentSelection::Named{std::move(name)}}; }

// Without a selection, an exported component that isn't a Window is dropped unless it is the last
// one: `Panel` disappears from `two_exports` but stays, with a deprecation warning, in
// `last_not_window`. An explicit selection replaces this rule along with its warnings. A name that
// matches nothing leaves an empty export table and no diagnostic.
TEST(PublicApi, SelectionOfTheExportedComponents) {
  const std::string two_exports = R"(export component Panel { }
export component Main inherits Window { }
)";
  const std::string last_not_window = R"(export component Main inherits Window { }
export component Panel { }
)";
  struct SelectionCase {
    std::string source;
    ComponentSelection selection;
    std::string expected;
  };
  const SelectionCase cases[] = {
      {two_exports, {},
       "1:18: warning: Exported component 'Panel' doesn't inherit Window. No code will be generated for it\n"
       "exports: Main=Main\nMain: exposed [] settable [] private []\n"},
      {last_not_window, {},
       "2:18: warning: Exported component 'Panel' doesn't inherit Window. This is deprecated\n"
       "exports: Main=Main Panel=Panel\n"
       "Main: exposed [] settable [] private []\nPanel: exposed [] settable [] private []\n"},
      {two_exports, {ComponentSelection::LastExported{}},
       "exports: Main=Main\nMain: exposed [] settable [] private []\n"},
      // A name matches the component's id as well as its exported name.
      {"component Inner { }\nexport { Inner as Outer }\nexport component Main inherits Window { }\n", named("Inner"),
       "exports: Outer=Inner\nInner: exposed [] settable [] private []\n"},
      // Nothing exported under the name: a local component of that name is.
      {"component Hidden { }\nexport component Main inherits Window { }\n", named("Hidden"),
       "1:1: warning: Component is neither used nor exported\n"
       "exports: Hidden=Hidden\nHidden: exposed [] settable [] private []\n"},
      {"export component Main inherits Window { }\n", named("Missing"), "exports:\n"},
      // Globals stay under every selection and learn their exported names.
      {"export global Settings { in property <int> level; }\nexport component Main inherits Window { }\n",
       named("Main"),
       "exports: Main=Main Settings=Settings\nMain: exposed [] settable [] private []\n"
       "Settings: exposed [level] settable [level] private [] as [Settings]\n"},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(public_api_report(c.source, c.selection), c.expected);
  }
}

TEST(PublicApi, TheLastImportIsExportedWhenNothingIs) {
  const std::string source = "import { Button, LineEdit } from \"std-widgets.tarno\";\n";
  std::string report = public_api_report(source);
  // The comparison stops where the description of `LineEdit` begins, because that part lists the
  // properties of a library widget and would change with the library. Without that marker `find`
  // returns npos and the whole report is compared.
  EXPECT_EQ(report.substr(0, report.find("LineEdit: exposed")),
            "1:1: warning: No component is exported. The last imported component 'LineEdit' will be used. This is "
            "deprecated\n"
            "1:1: warning: Exported component 'LineEdit' doesn't inherit Window. This is deprecated\n"
            "exports: LineEdit=LineEdit\n");
  // A named selection never falls back on the import.
  EXPECT_EQ(public_api_report(source, named("Other")), "exports:\n");
}

// An `out` property is exposed but not settable, one without a direction lands in the private
// list, and one of an unsupported type is in none of the three lists. Column 18 of the warning is
// that of the type name. The names come out sorted, not as declared: `open` stands before
// `status`.
TEST(PublicApi, PropertiesOfTheExportedRoot) {
  EXPECT_EQ(public_api_report(R"(export component Main inherits Window {
    in property <int> count;
    out property <string> status;
    in-out property <bool> open;
    property <int> hidden;
    in property <easing> curve;
    in property <int> subject: 2;
    match subject {
        1 : Rectangle { }
        * : Text { }
    }
}
)"),
            "6:18: warning: Properties of type easing are not supported yet for public API. The property will not be "
            "exposed\n"
            "exports: Main=Main\n"
            "Main: exposed [count open status subject] settable [count open subject] private [hidden]\n");
}

}  // namespace
}  // namespace i_tarno_compiler::testing
