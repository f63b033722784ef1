// Functions declared in element bodies: signatures, keywords, interface
// rules, name conflicts with the member rules, and the uncompiled bodies.
#include "compiler/object_tree/members/functions.h"

#include <gtest/gtest.h>

#include <string>

#include "compiler/loader/experimental_features.h"
#include "compiler/loader/typeloader.h"
#include "compiler/tests/expression_util.h"
#include "compiler/tests/object_model_util.h"
#include "compiler/tests/parse_util.h"

namespace i_tarno_compiler {
namespace {

using testing::function_type;

using i_tarno_compiler::feature_bit;
using testing::builtin_type;
using testing::declared;
using testing::make_component;

// One line per declaration: "key: signature [written=name] [pure=...] visibility [body]".
std::string describe_declarations(const Element& element) {
  // Reads everything back from the element after declaring, so a case can check in one string what
  // was kept, what was renamed and what was dropped.
  std::string out;
  for (const auto& [key, d] : element.property_declarations) {
    out += key + ": ";
    // Only a function type is printed by its signature. Other declarations print their type, as in
    // `f: int in-out` when a property keeps its place.
    out += d.property_type.is(TypeKind::Function) ? signature_text(d.property_type.signature())
                                                  : d.property_type.to_string();
    // Present when the key differs from the name in the source, as with key f-1 for a function
    // written as f.
    if (d.written_name) out += " written=" + *d.written_name;
    // Purity has three states. A private function without the keyword has none and prints nothing,
    // while a public or protected one without it prints pure=false.
    if (d.pure) out += *d.pure ? " pure=true" : " pure=false";
    out += " " + std::string(visibility_text(d.visibility));
    if (d.shadowable) out += " shadowable";
    if (d.deprecated) out += " deprecated=" + *d.deprecated;
    if (d.testable) out += " testable";
    if (auto b = element.bindings.find(key); b != element.bindings.end()) {
      // A binding counts as the body only if it is still uncompiled and points to the same node as
      // the declaration. Anything else under the key prints as other-binding, so a stale binding
      // cannot pass for a body.
      const auto* uncompiled = b->second.expression.as<Expression::Uncompiled>();
      out += uncompiled && d.node && uncompiled->node == *d.node ? " body" : " other-binding";
    }
    out += "\n";
  }
  return out;
}

// The source has to be the exact string that was parsed, because the spans are offsets into it.
std::string diagnostics_at(const BuildDiagnostics& diag, std::string_view source) {
  std::string out;
  for (const auto& d : diag) {
    out += d.level == DiagnosticLevel::Error ? "error: " : "warning: ";
    out += d.message + " @ ";
    // A diagnostic without a valid span ends after the @ with no text.
    if (d.location.span.is_valid()) {
      std::string_view text = source.substr(d.location.span.offset, d.location.span.length);
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);  // spans end with the blanks after a node
      out += text;
    }
    out += "\n";
  }
  return out;
}

// Holds plain strings, because the element and the diagnostics they were made from may be gone
// when build_functions returns.
struct BuiltFunctions {
  std::string declarations;
  std::string diagnostics;
};

// Declares the functions of `body` on an element of type `base`.
BuiltFunctions build_functions(std::string_view body, ElementType base, std::uint32_t features = kAllFeatures,
                               Element* element_out = nullptr) {
  // The wrapper shifts all offsets, so the same wrapped string is also used to render the
  // diagnostics.
  const std::string source = "component A { " + std::string(body) + " }";
  auto parsed = testing::parse_text(source);
  // Parse errors fail the test here and are not mixed into the returned diagnostics.
  EXPECT_EQ(parsed.diags.size(), 0u) << testing::render_diagnostics(parsed.diags);
  auto node = testing::find_node(parsed.root, SyntaxKind::Element);
  EXPECT_TRUE(node);
  // The ASSERT macros return without a value and cannot be used in this function, so a missing
  // node is left by hand with an empty result.
  if (!node) return {};
  Element local;
  // With an element from the caller, base is ignored: the caller sets base_type and may prepare
  // declarations or bindings beforehand. This is why those tests pass {} for the base.
  Element& element = element_out ? *element_out : local;
  if (!element_out) element.base_type = std::move(base);
  auto tr = root_register(features);
  BuildDiagnostics diag;
  declare_functions(element, *node, diag, *tr);
  return {describe_declarations(element), diagnostics_at(diag, source)};
}

// The component's name appears in the expected messages, as in "declared in 'Base'".
ComponentRc base_with(std::string name, PropertyDeclaration declaration) {
  auto base = make_component("Base", builtin_type("Rectangle"));
  base->root_element->property_declarations.emplace(std::move(name), std::move(declaration));
  return base;
}

TEST(DeclareFunctions, SignaturesAndKeywords) {
  struct Case {
    std::string body;
    std::string declarations;
    std::string diagnostics;
  };
  // Names are normalised, so do_it is stored as do-it and the argument b_c as b-c. Most errors
  // here leave the function declared: a repeated argument stays in the signature, unknown types
  // become <error>, and a function without a code block still has its node bound. A second f is
  // dropped, leaving the first one alone.
  const Case cases[] = {
      {"function f() {}", "f: () private body\n", ""},
      {"function f(a: int, b_c: string) -> bool { true }", "f: (a: int, b-c: string) -> bool private body\n", ""},
      {"public function f() {}", "f: () pure=false public body\n", ""},
      {"public pure function f() {}", "f: () pure=true public body\n", ""},
      {"pure public function f() {}", "f: () pure=true public body\n", ""},
      {"protected function f() {}", "f: () pure=false protected body\n", ""},
      {"pure function f() {}", "f: () pure=true private body\n", ""},
      {"function f(a: int, a: float) {}", "f: (a: int, a: float) private body\n",
       "error: Duplicated argument name 'a' @ a\n"},
      {"function f();", "f: () private body\n", "error: Functions must have a code block @ function f();\n"},
      {"function f(x: Unknown) -> Missing {}", "f: (x: <error>) -> <error> private body\n",
       "error: Unknown type 'Unknown' @ Unknown\nerror: Unknown type 'Missing' @ Missing\n"},
      {"function do_it() {}", "do-it: () private body\n", ""},
      {"function f() {} function g() {}", "f: () private body\ng: () private body\n", ""},
      {"function f() {} function f() {}", "f: () private body\n", "error: Cannot override 'f' @ f\n"},
      {"@deprecated(\"Use g\") function f() {}", "f: () private deprecated=Use g body\n", ""},
      {"@shadowable function f() {}", "f: () private shadowable body\n", ""},
      {"@testable function f() {}", "f: () private body\n",
       "error: '@testable' is only supported on properties @ @testable\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    BuiltFunctions built = build_functions(c.body, builtin_type("Rectangle"));
    EXPECT_EQ(built.declarations, c.declarations);
    EXPECT_EQ(built.diagnostics, c.diagnostics);
  }
}

TEST(DeclareFunctions, AttributesWithoutTheirFeatures) {
  // Feature mask 0 turns both attributes off. Each is reported in written order and sets no mark,
  // but the function itself is declared.
  BuiltFunctions built = build_functions("@testable @shadowable function f() {}", builtin_type("Rectangle"), 0);
  EXPECT_EQ(built.declarations, "f: () private body\n");
  EXPECT_EQ(built.diagnostics,
            "error: '@testable' is experimental. Add 'testable' to the TARNO_ENABLE_EXPERIMENTAL_FEATURES environment "
            "variable or to 'experimental-features' in the project file @ @testable\n"
            "error: '@shadowable' is experimental. Add 'shadowable' to the TARNO_ENABLE_EXPERIMENTAL_FEATURES "
            "environment variable or to 'experimental-features' in the project file @ @shadowable\n");
}

TEST(DeclareFunctions, InInterfaces) {
  struct Case {
    std::string body;
    std::string declarations;
    std::string diagnostics;
  };
  // Functions of an interface get no binding, so no line ends in body. A private one is reported
  // and kept, while one with a code block is dropped entirely.
  const Case cases[] = {
      {"function f();", "f: () private\n",
       "error: Function declarations in an interface must be public @ function f();\n"},
      {"public function f(a: int) -> int;", "f: (a: int) -> int pure=false public\n", ""},
      {"public function f() {}", "", "error: Function declarations in interfaces must not have a body @ {}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The null component gives an interface type with no members to inherit, so only the interface
    // rules apply.
    BuiltFunctions built = build_functions(c.body, ElementType::interface(nullptr));
    EXPECT_EQ(built.declarations, c.declarations);
    EXPECT_EQ(built.diagnostics, c.diagnostics);
  }
}

TEST(DeclareFunctions, ConflictsWithMembers) {
  struct Case {
    std::string what;
    // A factory rather than a value, so each base is built when its case runs.
    std::function<ElementType()> base;
    std::string body;
    std::string declarations;
    std::string diagnostics;
  };
  // A clash leaves nothing declared, except with a shadowable or private function of the base. In
  // those two cases the new function is stored under f-1 and remembers f as its written name. The
  // message names the base when it is a component, but not for a builtin callback, and a property
  // gives a different text than a function or callback.
  const Case cases[] = {
      {"function of a base",
       [] { return ElementType::component(base_with("f", declared(function_type(), PropertyVisibility::Public))); },
       "function f() {}", "", "error: Cannot override 'f' declared in 'Base' @ f\n"},
      {"callback of a base",
       [] { return ElementType::component(base_with("f", declared(Type::callback(std::make_shared<Function>())))); },
       "function f() {}", "", "error: Cannot override 'f' declared in 'Base' @ f\n"},
      {"property of a base",
       [] { return ElementType::component(base_with("f", declared(Type::simple(TypeKind::Int32)))); },
       "function f() {}", "", "error: Cannot declare function 'f' when a property with the same name exists @ f\n"},
      {"builtin callback", [] { return builtin_type("TouchArea"); }, "function clicked() {}", "",
       "error: Cannot override 'clicked' @ clicked\n"},
      {"reserved property", [] { return builtin_type("Rectangle"); }, "function width() {}", "",
       "error: Cannot declare function 'width' when a property with the same name exists @ width\n"},
      {"shadowable function of a base",
       [] {
         // The flag is what turns the error of the first case into a warning; apart from it both
         // bases declare the same public function.
         auto d = declared(function_type(), PropertyVisibility::Public);
         d.shadowable = true;
         return ElementType::component(base_with("f", d));
       },
       "function f() {}", "f-1: () written=f private body\n",
       "warning: 'f' shadows the inherited function of the same name @ f\n"},
      {"private function of a base",
       [] { return ElementType::component(base_with("f", declared(function_type(), PropertyVisibility::Private))); },
       "function f() {}", "f-1: () written=f private body\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BuiltFunctions built = build_functions(c.body, c.base());
    EXPECT_EQ(built.declarations, c.declarations);
    EXPECT_EQ(built.diagnostics, c.diagnostics);
  }
}

TEST(DeclareFunctions, PropertyOfTheSameElement) {
  Element element;
  element.base_type = builtin_type("Rectangle");
  // The property is placed on the element before the function is declared, so the clash is within
  // one element and not with a base.
  element.property_declarations.emplace("f", declared(Type::simple(TypeKind::Int32)));
  BuiltFunctions built = build_functions("function f() {}", {}, kAllFeatures, &element);
  // The existing property stays as it was, and no body is bound under its key.
  EXPECT_EQ(built.declarations, "f: int in-out\n");
  EXPECT_EQ(built.diagnostics, "error: Cannot declare function 'f' when a property with the same name exists @ f\n");
}

TEST(DeclareFunctions, BodyReplacesABindingLeftUnderTheKey) {
  Element element;
  element.base_type = builtin_type("Rectangle");
  // The binding has no declaration, so the name f is free but the key in the bindings map is
  // taken. Keeping the old entry would print other-binding instead of body.
  element.bindings.emplace("f", BindingExpression(testing::number(1)));
  BuiltFunctions built = build_functions("function f() {}", {}, kAllFeatures, &element);
  EXPECT_EQ(built.declarations, "f: () private body\n");
  EXPECT_EQ(built.diagnostics, "");
}

TEST(DeclareFunctions, DroppedInterfaceFunctionLeavesWrittenNamesAlone) {
  auto interface = make_component("Base", ElementType::interface(nullptr));
  // The flag lets the new function get past the name check with a warning, so that it is the body
  // rule that drops it afterwards.
  auto shadowable = declared(function_type(), PropertyVisibility::Public);
  shadowable.shadowable = true;
  interface->root_element->property_declarations.emplace("f", shadowable);
  Element element;
  element.base_type = ElementType::interface(interface);
  // Two steps happen in this call: f is accepted as shadowing the inherited one, then rejected
  // because of its braces. Both messages are expected, in that order.
  BuiltFunctions built = build_functions("public function f() {}", {}, kAllFeatures, &element);
  EXPECT_EQ(built.declarations, "");
  EXPECT_EQ(built.diagnostics,
            "warning: 'f' shadows the inherited function of the same name @ f\n"
            "error: Function declarations in interfaces must not have a body @ {}\n");
  // The written name still finds the interface's member, not a missing key.
  EXPECT_TRUE(element.written_name_keys.empty());
  // Had the rejected function left an entry for its written name, this lookup would be sent to a
  // key that was never declared.
  EXPECT_EQ(element.lookup_property("f", PropertyLookupMode::Local).property_type, function_type());
}

}  // namespace
}  // namespace i_tarno_compiler
