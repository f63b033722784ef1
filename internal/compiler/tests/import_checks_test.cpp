// The import-time checks that read resolved expressions: purity, window
// conversions in globals, references into slot default content. The
// expressions are set by hand, as the resolving pass would leave them.
#include <gtest/gtest.h>

#include "compiler/passes/check_expressions.h"
#include "compiler/passes/check_slot_defaults.h"
#include "compiler/passes/purity_check.h"
#include "compiler/tests/lookup_fixture.h"

namespace i_tarno_compiler {
namespace {

using F = BuiltinFunctionKind;

// The messages, one line each: "error: message" or "warning: message".
std::string import_messages(const BuildDiagnostics& diag) {
  // Keeps the order of reporting, so the tests below also pin the order in which a pass finds its
  // problems.
  std::string out;
  for (const auto& d : diag)
    out += fmt::format("{}: {}\n", d.level == DiagnosticLevel::Warning ? "warning" : "error", d.message);
  return out;
}

// The call has no arguments and no source location; the passes tested here are given only the
// callee to judge.
Expression call_of(Callable callable) { return Expression::FunctionCall{std::move(callable), {}, std::nullopt}; }
Expression call_function(const ElementRc& element, std::string_view name) {
  return call_of({Callable::Function{NamedReference::make(element, name)}});
}
Expression call_callback(const ElementRc& element, std::string_view name) {
  return call_of({Callable::Callback{NamedReference::make(element, name)}});
}
Expression call_builtin(F function) { return call_of({Callable::Builtin{function}}); }

// Function bodies and callback handlers are set this way too, under the name of the function or
// callback, just like the value of a property.
void bind_property(const ElementRc& element, std::string_view name, Expression expression) {
  element->set_binding(std::string(name), BindingExpression(std::move(expression)));
}

TEST(PurityCheck, ImpureCallsAndAssignmentsInValuesAndPureMembers) {
  testing::LookupDocument doc(R"tarno(
export component App {
    callback clicked();
    pure callback checked();
    function impure-helper() { }
    function first() { }
    function second() { }
    pure function pure-fn() { }
    in-out property <int> value;
    in-out property <int> calls-impure-twice;
    in-out property <int> calls-cycle;
    in-out property <int> calls-callbacks;
}
)tarno");
  const auto root = doc.scope("App").front();
  // This body is what makes impure-helper impure. It is not reported itself, as the function is
  // not declared pure; the error falls on the values that call it.
  bind_property(root, "impure-helper", call_builtin(F::SetFocusItem));
  // Two unannotated functions calling each other are pure.
  bind_property(root, "first", call_function(root, "second"));
  // The cycle first, second, first must neither loop forever nor count as impure, so calls-cycle
  // below adds no message.
  bind_property(root, "second", call_function(root, "first"));
  bind_property(root, "pure-fn",
                Expression::SelfAssignment{Expression::PropertyReference{NamedReference::make(root, "value")},
                                           Expression::NumberLiteral{1, Unit::None}, U'=', std::nullopt});
  // Every call of an impure function is reported, not only the first.
  bind_property(root, "calls-impure-twice",
                Expression::CodeBlock{{call_function(root, "impure-helper"), call_function(root, "impure-helper")}});
  bind_property(root, "calls-cycle", call_function(root, "first"));
  // Only the call of `clicked` is reported, because `checked` is declared as a pure callback.
  bind_property(root, "calls-callbacks",
                Expression::CodeBlock{{call_callback(root, "clicked"), call_callback(root, "checked")}});
  // Not a value and not declared pure: free to do anything.
  bind_property(root, "clicked", call_builtin(F::SetFocusItem));

  BuildDiagnostics diag;
  passes::purity_check(doc.component("App"), diag);
  // The messages follow the names of the bindings, calls-callbacks, calls-impure-twice, pure-fn,
  // and not the order in which they were set above. The two calls of impure-helper give two equal
  // lines.
  EXPECT_EQ(import_messages(diag),
            "error: Call of impure callback 'clicked'\n"
            "error: Call of impure function 'impure-helper'\n"
            "error: Call of impure function 'impure-helper'\n"
            "error: Assignment in a pure context\n");

  // The same tree is checked again as legacy syntax, where the finding is a warning instead of an
  // error. A new diagnostics object is used, so that the errors of the first run do not come first
  // in the text.
  root->is_legacy_syntax = true;
  BuildDiagnostics legacy;
  passes::purity_check(doc.component("App"), legacy);
  // "warning:" is 8 characters long, so only the level of the first message is compared. Without
  // any message the substring is empty and the check fails.
  EXPECT_EQ(import_messages(legacy).substr(0, 8), "warning:");
}

TEST(CheckExpressions, GlobalsCannotConvertWithWindowMetrics) {
  testing::LookupDocument doc(R"tarno(
export global Metrics { in-out property <length> size; in-out property <length> other; }
export component App { in-out property <length> size; }
)tarno");
  const auto global = doc.scope("Metrics").front();
  // Each branch holds a different window call and each must be reported, although the condition is
  // the constant true: the pass has to look into both branches.
  bind_property(global, "size",
                Expression::Condition{Expression::BoolLiteral{true}, call_builtin(F::GetWindowScaleFactor),
                                      call_builtin(F::GetWindowDefaultFontSize), std::nullopt});
  // The same call in a component that is not global yields no message, which is why two errors are
  // expected and not three.
  bind_property(doc.scope("App").front(), "size", call_builtin(F::GetWindowScaleFactor));
  BuildDiagnostics diag;
  passes::check_expressions(doc.document, diag);
  EXPECT_EQ(import_messages(diag),
            "error: Cannot convert between logical and physical length in a global component, because the scale "
            "factor is not known\n"
            "error: Cannot convert between rem and logical length in a global component, because the default font "
            "size is not known\n");
}

TEST(CheckSlotDefaults, ReferencesIntoDefaultContentFromOutside) {
  testing::LookupDocument doc(R"tarno(
component C inherits Rectangle {
    in-out property <length> outside;
    slot header << Text { }
    slot footer << Text { }
    header { }
    footer { }
}
)tarno",
                              kAllFeatures);
  const auto root = doc.scope("C").front();
  std::vector<ElementRc> defaults;
  // Keeps only the children marked as the default content of a slot; the count is asserted next
  // because both entries are indexed.
  for (const auto& child : root->children)
    if (child->default_content_of_slot) defaults.push_back(child);
  ASSERT_EQ(defaults.size(), 2u);
  // Matched by slot name, so the test does not depend on the order of the children. If the first
  // entry is not the header, the second is taken to be.
  const auto header = defaults[0]->default_content_of_slot == "header" ? defaults[0] : defaults[1];
  const auto footer = header == defaults[0] ? defaults[1] : defaults[0];
  auto width_of = [](const ElementRc& element) {
    return Expression(Expression::PropertyReference{NamedReference::make(element, "width")});
  };
  // Inside its own default content a reference is fine; from outside, and
  // from another slot's default content, it is not.
  bind_property(header, "height", width_of(header));
  bind_property(root, "outside", width_of(header));
  // The footer is default content too, but of another slot, so its reference to the header counts
  // as one from outside.
  bind_property(footer, "height", width_of(header));

  BuildDiagnostics diag;
  passes::check_slot_defaults(doc.component("C"), diag);
  // The slot named is the one referred to, not the one that holds the reference. The two bad
  // references, from root and from footer, therefore give the same text twice, and the header's
  // reference to its own width gives none.
  EXPECT_EQ(import_messages(diag),
            "error: Move references to the default content of slot 'header' inside that content\n"
            "error: Move references to the default content of slot 'header' inside that content\n");
  // The pass removes the mark from the content that was referred to from outside. The footer only
  // held such a reference and was not the target of one, so it keeps its mark.
  EXPECT_FALSE(header->default_content_of_slot);
  EXPECT_EQ(footer->default_content_of_slot, "footer");
}

}  // namespace
}  // namespace i_tarno_compiler
