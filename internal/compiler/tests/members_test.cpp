// Member rules: verdicts on new member names through bases and builtins,
// unique storage keys, attributes with their feature gates, and the content
// checks of global and interface bodies.
#include "compiler/object_tree/members/members.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/loader/experimental_features.h"
#include "compiler/tests/expression_util.h"
#include "compiler/tests/object_model_util.h"
#include "compiler/tests/parse_util.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler {
namespace {

using testing::function_type;

using i_tarno_compiler::feature_bit;
using testing::builtin_type;
using testing::declared;
using testing::make_component;
using testing::make_element;

Type int_type() { return Type::simple(TypeKind::Int32); }
Type callback_type() { return Type::callback(std::make_shared<Function>()); }

// Takes its argument by value, so a test can wrap a fresh declared(...) and leave any other
// declaration untouched.
PropertyDeclaration shadowable(PropertyDeclaration declaration) {
  declaration.shadowable = true;
  return declaration;
}

// A builtin element of its own, so tests control which members are shadowable.
ElementType custom_builtin(std::vector<std::pair<std::string, BuiltinPropertyInfo>> members) {
  auto element = testing::custom_builtin_element("Custom");
  for (auto& [name, info] : members) element->properties.emplace(name, std::move(info));
  return ElementType::builtin(element);
}

// Sets just the type and the shadowable flag; the other fields keep their defaults, which the
// verdicts below do not depend on.
BuiltinPropertyInfo builtin_member(Type type, bool is_shadowable) {
  BuiltinPropertyInfo info;
  info.ty = std::move(type);
  info.shadowable = is_shadowable;
  return info;
}

// "New", "Existing(int, in Base)", "Shadowing(x-1, warning)".
std::string describe_verdict(const MemberDeclaration& verdict) {
  if (verdict.is_new()) return "New";
  // An own, builtin or reserved member has no declaring component, so declared_in is null and the
  // ", in" part is left out: a builtin width reads "Existing(length)".
  if (const auto* existing = verdict.existing()) {
    std::string out = "Existing(" + existing->member_type.to_string();
    if (existing->declared_in) out += ", in " + existing->declared_in->id;
    return out + ")";
  }
  // A verdict that is neither New nor Existing is Shadowing, hence no null check. The warning is
  // optional: shadowing a private member carries none.
  const auto* shadow = verdict.shadowing();
  return "Shadowing(" + shadow->unique_name + (shadow->warning ? ", " + *shadow->warning : "") + ")";
}

// Base <- Derived-root, and an element instantiating Derived.
struct Chain {
  // Members are initialized in this order, and each one uses the one before it, so the order of
  // the three must stay.
  ComponentRc base = make_component("Base", builtin_type("Rectangle"));
  ComponentRc derived = make_component("Derived", ElementType::component(base));
  ElementRc element = make_element(ElementType::component(derived));
};

// The rows fix the lookup rule. A visible member found on the element or further down its bases
// gives Existing, unless it is marked shadowable, which gives Shadowing with a warning. A private
// member of a base gives Shadowing without one. The new key is the name plus the first free
// number, counted from 1.
TEST(MemberDeclaration, Verdicts) {
  struct Case {
    const char* what;
    // A function rather than a ready element, so each model is built when its own case runs and no
    // case can alter another's bases.
    std::function<ElementRc()> setup;
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {"free name", [] { return make_element(builtin_type("Rectangle")); }, "count", "New"},
      {"own member",
       [] {
         // The element's own members are found first and carry no declaring component, so the
         // verdict names none.
         auto e = make_element(builtin_type("Rectangle"));
         e->property_declarations.emplace("x", declared(int_type()));
         return e;
       },
       "x", "Existing(int)"},
      {"private member of a base",
       [] {
         // A private member cannot be reached from outside Base, so the name may be taken again
         // without a warning. The key x is still in use there, which makes the new one x-1.
         auto base = make_component("Base", builtin_type("Rectangle"));
         base->root_element->property_declarations.emplace("x", declared(int_type(), PropertyVisibility::Private));
         return make_element(ElementType::component(base));
       },
       "x", "Shadowing(x-1)"},
      {"in-out member of a base",
       [] {
         auto base = make_component("Base", builtin_type("Rectangle"));
         base->root_element->property_declarations.emplace("x", declared(int_type(), PropertyVisibility::InOut));
         return make_element(ElementType::component(base));
       },
       "x", "Existing(int, in Base)"},
      {"shadowable member of a base",
       [] {
         auto base = make_component("Base", builtin_type("Rectangle"));
         base->root_element->property_declarations.emplace("x", shadowable(declared(int_type())));
         return make_element(ElementType::component(base));
       },
       "x", "Shadowing(x-1, 'x' shadows the inherited property of the same name)"},
      {"shadowable function of a base",
       [] {
         // The same setup as the property case with another type: the word "function" in the
         // warning follows from the member's type.
         auto base = make_component("Base", builtin_type("Rectangle"));
         base->root_element->property_declarations.emplace("f", shadowable(declared(function_type())));
         return make_element(ElementType::component(base));
       },
       "f", "Shadowing(f-1, 'f' shadows the inherited function of the same name)"},
      {"member two bases down names the component that declares it",
       [] {
         // Returning the element alone is enough, since its base type keeps Derived alive and
         // Derived's root keeps Base alive after the local chain is gone.
         Chain chain;
         chain.base->root_element->property_declarations.emplace("x", declared(int_type(), PropertyVisibility::Output));
         return chain.element;
       },
       "x", "Existing(int, in Base)"},
      {"member of an interface's component",
       [] {
         // The component's own root has an interface type without a component behind it, so the
         // walk through the bases has to end at a null component.
         auto base = make_component("Iface", ElementType::interface(nullptr));
         base->root_element->property_declarations.emplace("x", declared(int_type(), PropertyVisibility::Input));
         return make_element(ElementType::interface(base));
       },
       "x", "Existing(int, in Iface)"},
      {"written name of a shadowing member in a base",
       [] {
         // The base stores its member under x-1 but it was written as x. Lookup goes through
         // written_name_keys, so x is found and named in the warning, and since key x-1 is taken
         // the new key is x-2.
         auto base = make_component("Base", builtin_type("Rectangle"));
         auto d = shadowable(declared(int_type()));
         d.written_name = "x";
         base->root_element->property_declarations.emplace("x-1", d);
         base->root_element->written_name_keys.emplace("x", "x-1");
         return make_element(ElementType::component(base));
       },
       "x", "Shadowing(x-2, 'x' shadows the inherited property of the same name)"},
      {"shadowable builtin callback",
       [] {
         return make_element(custom_builtin({{"activated", builtin_member(callback_type(), true)}}));
       },
       "activated", "Shadowing(activated-1, 'activated' shadows the builtin callback of the same name)"},
      {"builtin callback", [] { return make_element(builtin_type("TouchArea")); }, "clicked", "Existing(callback())"},
      {"shadowable builtin function of the catalogue", [] { return make_element(builtin_type("Flickable")); },
       "scroll-to", "Shadowing(scroll-to-1, 'scroll-to' shadows the builtin function of the same name)"},
      {"reserved property", [] { return make_element(builtin_type("Rectangle")); }, "width", "Existing(length)"},
      {"key of an earlier shadowing member",
       [] {
         // Here x-1 is asked for as a written name. The member stored under that key was written
         // as x, so it is no duplicate, but the key is occupied and numbering starts from the full
         // name: x-1 becomes x-1-1.
         auto e = make_element(builtin_type("Rectangle"));
         auto d = declared(int_type());
         d.written_name = "x";
         e->property_declarations.emplace("x-1", d);
         e->written_name_keys.emplace("x", "x-1");
         return e;
       },
       "x-1", "Shadowing(x-1-1)"},
      {"unique name skips a key that a builtin has",
       [] {
         // The private x asks for a new key and x-1 would be next, but the builtin below Base
         // already has a member of that name. The search for a free key must therefore look
         // through the builtin as well, and it goes on to x-2.
         auto base = make_component("Base", custom_builtin({{"x-1", builtin_member(int_type(), false)}}));
         base->root_element->property_declarations.emplace("x", declared(int_type(), PropertyVisibility::Private));
         return make_element(ElementType::component(base));
       },
       "x", "Shadowing(x-2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Kept in a local because member_declaration is handed the dereferenced element, which has to
    // outlive the call.
    ElementRc element = c.setup();
    EXPECT_EQ(describe_verdict(member_declaration(*element, c.name)), c.expected);
  }
}

TEST(MemberDeclaration, RegisterShadowingMapsWrittenNameAndWarns) {
  // The parsed text matters just for its Element node, whose span serves as the position of the
  // warning. The object model under test is built by hand below.
  auto parsed = testing::parse_text("component A { }");
  const SyntaxNode position = *testing::find_node(parsed.root, SyntaxKind::Element);

  auto base = make_component("Base", builtin_type("Rectangle"));
  base->root_element->property_declarations.emplace("x", shadowable(declared(int_type())));
  auto element = make_element(ElementType::component(base));

  BuildDiagnostics diag;
  // Registering records the mapping from written name to key and emits the warning, but does not
  // store the declaration. The caller must do that under the returned key, as this test does
  // further down.
  std::string key = member_declaration(*element, "x").register_member(*element, "x", position, diag);
  EXPECT_EQ(key, "x-1");
  EXPECT_EQ(element->written_name_keys.at("x"), "x-1");
  // An assertion that ends the test, because the lines below index the first diagnostic.
  ASSERT_EQ(diag.size(), 1u);
  EXPECT_EQ(diag.diagnostics()[0].message, "'x' shadows the inherited property of the same name");
  EXPECT_EQ(diag.diagnostics()[0].level, DiagnosticLevel::Warning);
  EXPECT_EQ(diag.diagnostics()[0].location.span, position.span());

  // Once stored, the written name finds the element's own member: a second
  // declaration of x is a duplicate.
  auto d = declared(int_type());
  // A stored member carries its written name as well as its key; the pair must agree with the
  // entry that register_member made in written_name_keys.
  d.written_name = "x";
  element->property_declarations.emplace(key, d);
  // The written name x is translated to the key x-1 before the lookup, so the element's own member
  // is found ahead of the shadowable x in Base.
  EXPECT_EQ(element->declaration("x")->first, "x-1");
  EXPECT_EQ(describe_verdict(member_declaration(*element, "x")), "Existing(int)");
}

TEST(MemberDeclaration, LaterRegistrationOfAWrittenNameWins) {
  auto parsed = testing::parse_text("component A { }");
  const SyntaxNode position = *testing::find_node(parsed.root, SyntaxKind::Element);
  auto element = make_element(builtin_type("Rectangle"));
  BuildDiagnostics diag;
  // Both verdicts are made by hand with a key and no warning, so registration can be tested apart
  // from lookup. That is also why no diagnostic is expected at the end.
  MemberDeclaration first{MemberDeclaration::Shadowing{std::nullopt, "x-1"}};
  MemberDeclaration second{MemberDeclaration::Shadowing{std::nullopt, "x-2"}};
  EXPECT_EQ(std::move(first).register_member(*element, "x", position, diag), "x-1");
  EXPECT_EQ(std::move(second).register_member(*element, "x", position, diag), "x-2");
  // The second registration replaces the entry of the first. If the first were kept, x would go on
  // leading to x-1 after the caller was told to store under x-2.
  EXPECT_EQ(element->written_name_keys.at("x"), "x-2");
  EXPECT_EQ(diag.size(), 0u);
}

TEST(MemberDeclaration, RegisterNewOrExistingKeepsTheName) {
  auto parsed = testing::parse_text("component A { }");
  const SyntaxNode position = *testing::find_node(parsed.root, SyntaxKind::Element);
  auto element = make_element(builtin_type("Rectangle"));
  BuildDiagnostics diag;
  // New and Existing return the written name unchanged and leave the map empty, since a key equal
  // to its written name needs no translation.
  EXPECT_EQ(MemberDeclaration{MemberDeclaration::New{}}.register_member(*element, "x", position, diag), "x");
  MemberDeclaration existing{MemberDeclaration::Existing{int_type(), nullptr}};
  // Registering an Existing verdict reports nothing, so diag stays empty: a caller that wants the
  // duplicate reported has to do it itself.
  EXPECT_EQ(std::move(existing).register_member(*element, "y", position, diag), "y");
  EXPECT_TRUE(element->written_name_keys.empty());
  EXPECT_EQ(diag.size(), 0u);
}

// A lookup that followed base types without noticing a repeat would not return on these models.
// The lengths cover a component that is its own base, a pair and a longer ring.
TEST(MemberDeclaration, InheritanceCyclesEnd) {
  for (int length : {1, 2, 3}) {
    SCOPED_TRACE(length);
    std::vector<ComponentRc> ring;
    // The components are all created first with an error base, because a ring link may point to a
    // component with a higher index. The next loop then closes the ring.
    for (int i = 0; i < length; ++i) ring.push_back(make_component("C" + std::to_string(i), ElementType::error()));
    // The modulo links the last component back to the first: for length 3, C0 -> C1 -> C2 -> C0,
    // and for length 1, C0 -> C0.
    for (int i = 0; i < length; ++i) ring[i]->root_element->base_type = ElementType::component(ring[(i + 1) % length]);
    // The members sit on the last component, so a lookup from the front has to pass through the
    // whole ring before it finds them.
    ring.back()->root_element->property_declarations.emplace("p", declared(int_type(), PropertyVisibility::Private));
    ring.back()->root_element->property_declarations.emplace("q", declared(int_type(), PropertyVisibility::InOut));
    auto element = make_element(ElementType::component(ring.front()));

    // An unknown name is the case that visits every component and still finds nothing, so it must
    // end at the first repeat.
    EXPECT_EQ(describe_verdict(member_declaration(*element, "missing")), "New");
    // Two walks have to end here: the one that finds the private p and the one that looks for a
    // free key, which tries p-1 against the whole ring.
    EXPECT_EQ(describe_verdict(member_declaration(*element, "p")), "Shadowing(p-1)");
    EXPECT_EQ(describe_verdict(member_declaration(*element, "q")),
              "Existing(int, in C" + std::to_string(length - 1) + ")");
    for (auto& c : ring) c->root_element->base_type = ElementType::error();  // break the ownership cycle
  }
}

// The kind and the declaring component are independently optional, and the four rows cover each
// combination. An absent part drops out of the sentence together with its words.
TEST(MemberDeclaration, CannotOverrideMessage) {
  auto base = make_component("Base", builtin_type("Rectangle"));
  struct Case {
    std::optional<std::string_view> kind;
    ComponentRc declared_in;
    std::string expected;
  };
  const Case cases[] = {
      {"property", base, "Cannot override property 'x' declared in 'Base'"},
      {"callback", nullptr, "Cannot override callback 'x'"},
      {std::nullopt, base, "Cannot override 'x' declared in 'Base'"},
      {std::nullopt, nullptr, "Cannot override 'x'"},
  };
  for (const auto& c : cases) EXPECT_EQ(cannot_override_message(c.kind, "x", c.declared_in), c.expected);
}

// Node spans end with the blanks that follow the node.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // The result is a view into the caller's text, with just trailing spaces removed; other
  // whitespace stays.
  return text;
}

// Diagnostics as "level: message @ text under its span", one per line.
std::string member_diagnostics(const BuildDiagnostics& diag, std::string_view source) {
  // The source must be the exact text that was parsed, since spans are used as byte offsets into
  // it.
  std::string out;
  for (const auto& d : diag) {
    // Levels other than Error share one label, so a warning turning up where an error is expected
    // changes the text and fails the comparison.
    out += d.level == DiagnosticLevel::Error ? "error: " : "other: ";
    out += d.message;
    out += " @ ";
    // A diagnostic without a valid span leaves nothing after the "@", so a lost location shows up
    // in the comparison too.
    if (d.location.span.is_valid()) out += trimmed(source.substr(d.location.span.offset, d.location.span.length));
    out += "\n";
  }
  return out;
}

const std::string kExperimental =
    "is experimental. Add '{}' to the TARNO_ENABLE_EXPERIMENTAL_FEATURES environment variable or to "
    "'experimental-features' in the project file";

std::string experimental(std::string_view construct, std::string_view feature) {
  // Works on a copy, because the replacement below changes the text and the template is used
  // again. For "@testable" and "testable" the result begins "'@testable' is experimental. Add
  // 'testable' to".
  std::string text = kExperimental;
  text.replace(text.find("{}"), 2, feature);
  return "'" + std::string(construct) + "' " + text;
}

TEST(MemberAttributes, FeatureGates) {
  // Both attributes stand on one declaration so that each feature can be switched apart from the
  // other. The text parses without errors: the gate belongs to the member rules, not to the
  // grammar.
  const std::string source = "component A { @testable @shadowable in property <int> x; }";
  auto parsed = testing::parse_text(source);
  ASSERT_EQ(parsed.diags.size(), 0u) << testing::render_diagnostics(parsed.diags);
  auto testable_node = testing::find_node(parsed.root, SyntaxKind::TestableAttribute);
  auto shadowable_node = testing::find_node(parsed.root, SyntaxKind::ShadowableAttribute);
  ASSERT_TRUE(testable_node && shadowable_node);

  struct Case {
    // A bit mask with one bit per feature, as made by feature_bit.
    std::uint32_t features;
    bool testable;
    bool shadowable;
    std::string diagnostics;
  };
  const Case cases[] = {
      {0, false, false,
       "error: " + experimental("@testable", "testable") + " @ @testable\n" +
           "error: " + experimental("@shadowable", "shadowable") + " @ @shadowable\n"},
      {feature_bit(ExperimentalFeature::Testable), true, false,
       "error: " + experimental("@shadowable", "shadowable") + " @ @shadowable\n"},
      {feature_bit(ExperimentalFeature::Shadowable), false, true,
       "error: " + experimental("@testable", "testable") + " @ @testable\n"},
      {kAllFeatures, true, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.features);
    BuildDiagnostics diag;
    // testable_attribute returns the attribute's node when its feature is on, whereas
    // shadowable_attribute below returns a plain bool. Both share diag, so their messages come in
    // the order of the calls.
    auto testable = testable_attribute(testable_node, c.features, diag);
    EXPECT_EQ(testable.has_value(), c.testable);
    if (testable) {
      EXPECT_EQ(*testable, *testable_node);
    }
    EXPECT_EQ(shadowable_attribute(shadowable_node, c.features, diag), c.shadowable);
    EXPECT_EQ(member_diagnostics(diag, source), c.diagnostics);
  }

  // An attribute that was not written is no error even with all features off, so nothing may be
  // reported for it.
  BuildDiagnostics diag;
  EXPECT_FALSE(testable_attribute(std::nullopt, 0, diag));
  EXPECT_FALSE(shadowable_attribute(std::nullopt, 0, diag));
  EXPECT_EQ(diag.size(), 0u);
}

TEST(MemberAttributes, Deprecation) {
  struct Case {
    std::string source;
    std::optional<std::string> message;
    // Tells apart the two rows without a message. The bad escape \q is reported here, while
    // @deprecated without parentheses is already an error of the grammar and must not be reported
    // twice.
    bool reports;
  };
  const Case cases[] = {
      {R"(component A { @deprecated("Use y") in property <int> x; })", "Use y", false},
      {R"(component A { @deprecated("") in property <int> x; })", "", false},
      {R"(component A { @deprecated("say \"y\"") in property <int> x; })", "say \"y\"", false},
      {R"(component A { @deprecated("bad \q") in property <int> x; })", std::nullopt, true},
      {R"(component A { @deprecated in property <int> x; })", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // Parse errors are not asserted to be absent as in the other tests, because the last source
    // has one by design.
    auto parsed = testing::parse_text(c.source);
    auto node = testing::find_node(parsed.root, SyntaxKind::PropertyDeprecation);
    ASSERT_TRUE(node);
    BuildDiagnostics diag;
    EXPECT_EQ(member_deprecation(node, diag), c.message);
    EXPECT_EQ(diag.has_errors(), c.reports) << testing::render_diagnostics(diag);
    for (const auto& d : diag) {
      // Whatever is reported has to point inside the attribute, so both ends of its span are
      // checked against the node. For a row without diagnostics the loop does nothing.
      EXPECT_GE(d.location.span.offset, node->span().offset);
      EXPECT_LE(d.location.span.offset + d.location.span.length, node->span().offset + node->span().length);
    }
  }
  BuildDiagnostics diag;
  EXPECT_EQ(member_deprecation(std::nullopt, diag), std::nullopt);
}

// Messages come grouped by kind of content, not in source order: 'init => {}' stands first in the
// first body but is reported last. Globals and interfaces differ as well: a global accepts 'x: 1;'
// and 'y <=> z;' but refuses 'callback init();', and an interface does the reverse.
TEST(NonMemberContent, ReportsByPassInOrder) {
  struct Case {
    std::string body;
    MemberOnlyBodyKind kind;
    std::string expected;
  };
  const Case cases[] = {
      {"init => {} callback init(); Rectangle {}", MemberOnlyBodyKind::Global,
       "error: A global component cannot have sub elements @ Rectangle {}\n"
       "error: A global component cannot have an 'init' callback @ callback init();\n"
       "error: A global component cannot have an 'init' callback @ init => {}\n"},
      {"init => {} callback init(); Rectangle {}", MemberOnlyBodyKind::Interface,
       "error: An interface cannot have sub elements @ Rectangle {}\n"
       "error: An interface cannot have an 'init' callback @ init => {}\n"},
      {"@children @children", MemberOnlyBodyKind::Interface,
       "error: An interface cannot have sub elements @ @children\n"},
      {"in property <int> x; callback c(); public function f() {} clicked => {}", MemberOnlyBodyKind::Global, ""},
      {"x: 1; y <=> z; for i in 3: Rectangle {} if true: Rectangle {}", MemberOnlyBodyKind::Global,
       "error: A global component cannot have sub elements @ for i in 3: Rectangle {}\n"
       "error: A global component cannot have sub elements @ if true: Rectangle {}\n"},
      {"x: 1; y <=> z; animate x { duration: 1ms; }", MemberOnlyBodyKind::Interface,
       "error: An interface cannot have animations @ animate x { duration: 1ms; }\n"
       "error: An interface cannot have bindings @ x: 1;\n"
       "error: An interface cannot have two-way bindings @ y <=> z;\n"},
      {"transitions [ ] states [ ] implements I <=> self;", MemberOnlyBodyKind::Interface,
       "error: An interface cannot have states @ states [ ]\n"
       "error: An interface cannot have transitions @ transitions [ ]\n"
       "error: Interfaces cannot implement another interface, use 'inherits' instead @ implements I <=> self;\n"},
      {"implements I <=> self; slot s; match 1 { 1: Rectangle {} }", MemberOnlyBodyKind::Global,
       "error: A global component cannot have match elements @ match 1 { 1: Rectangle {} }\n"
       "error: A global component cannot have slots @ slot s;\n"
       "error: Globals cannot implement an interface @ implements I <=> self;\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The body is wrapped in a plain component in each row; which rules apply comes from the kind
    // argument, not from the keyword in the source.
    const std::string source = "component A { " + c.body + " }";
    auto parsed = testing::parse_text(source);
    ASSERT_EQ(parsed.diags.size(), 0u) << testing::render_diagnostics(parsed.diags);
    // The node wanted is the component's own body. Bodies with a Rectangle contain further Element
    // nodes, so this relies on the outer one being found first.
    auto body = testing::find_node(parsed.root, SyntaxKind::Element);
    ASSERT_TRUE(body);
    BuildDiagnostics diag;
    disallow_non_member_content(*body, c.kind, diag);
    EXPECT_EQ(member_diagnostics(diag, source), c.expected);
  }
}

// The answer depends on the declaration around the node, not on the node: the same property is
// refused in a global or an interface and allowed in a component, exported or not.
TEST(ImplementIsAllowed, ByEnclosingDeclaration) {
  struct Case {
    std::string source;
    bool allowed;
  };
  const Case cases[] = {
      {"global G { in property <int> x; }", false},
      {"interface I { in property <int> x; }", false},
      {"component C { in property <int> x; }", true},
      {"export component C { in property <int> x; }", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto parsed = testing::parse_text(c.source);
    auto node = testing::find_node(parsed.root, SyntaxKind::PropertyDeclaration);
    ASSERT_TRUE(node);
    EXPECT_EQ(implement_is_allowed(node), c.allowed);
  }
  // A node with no component, global or interface around it, and no node at all, both count as
  // allowed.
  auto parsed = testing::parse_text("struct S { x: int }");
  EXPECT_TRUE(implement_is_allowed(testing::find_node(parsed.root, SyntaxKind::ObjectTypeMember)));
  EXPECT_TRUE(implement_is_allowed(std::nullopt));
}

}  // namespace
}  // namespace i_tarno_compiler
