// Interfaces: implement statements, declared and missing members, the texts
// and anchors of their diagnostics, implementation checks, and members
// forwarded to a child.
#include "compiler/object_tree/interfaces/interfaces.h"

#include <gtest/gtest.h>

#include "compiler/tests/component_fixture.h"

namespace i_tarno_compiler {
namespace {

using testing::load_components;

// Parse diagnostics and later load diagnostics are joined and must both be empty. The check is an
// EXPECT, so on failure the document is still returned and the calling test goes on. Tests collect
// what the call under test reports in a BuildDiagnostics of their own, so expected texts hold
// nothing from loading.
std::unique_ptr<testing::Document> load_clean(std::string text, std::uint32_t features = kAllFeatures) {
  auto doc = load_components(std::move(text), features);
  EXPECT_EQ(doc->describe(doc->parsed.diags) + doc->describe(doc->diag), "") << "fixture must be clean";
  return doc;
}

// The n-th implement statement of a component's root element.
SyntaxNode statement(const testing::Document& doc, std::string_view component, std::size_t n = 0) {
  // The order of the two conditions matters: `n--` runs only for implement statements, so other
  // children don't count. With n = 1 the first statement compares 1 and leaves 0, and the second
  // one compares equal and is returned.
  for (const auto& child : doc.element_node(component).children())
    if (child.kind() == SyntaxKind::ImplementStatement && n-- == 0) return child;
  // A value must be returned on this path too. The element's own node stands in, and the recorded
  // failure makes the test fail even if later checks happen to pass.
  ADD_FAILURE() << "no such implement statement";
  return doc.element_node(component);
}

// Flattens a result into one comparable string, with self entries before child entries and each
// list in its stored order. An empty result gives "", so a case that expects "" claims that no
// statement was accepted.
std::string render_interfaces(const ImplementedInterfaces& result) {
  std::string out;
  for (const auto* list : {&result.self_implemented, &result.child_implemented}) {
    for (const auto& entry : *list) {
      if (!out.empty()) out += ' ';
      // Both ids are printed because they can differ: `implements B <=> inner_item` renders as
      // "inner-item(inner_item):B", the normalized id first and the spelling from the source in
      // parentheses.
      out += entry.child ? fmt::format("{}({}):{}", entry.child->id, entry.child->written_id, entry.interface_name)
                         : "self:" + entry.interface_name;
    }
  }
  return out;
}

// One row of the statement table. `diagnostics` is the full output of `describe`: one line per
// diagnostic, in the order reported, with the source text it is anchored to after the @ sign.
struct ImplementCase {
  std::string_view code;  // the statements of component `C` are resolved
  std::string_view implemented;
  std::string_view diagnostics;
  std::uint32_t features = kAllFeatures;
};

// A refused statement is dropped while its neighbours are still resolved. For a repeated interface
// or a member clash the earlier statement stays: in the x/y case all of B is left out, although y
// is free. Inheritance goes by relation and not by order: A is refused although it is written
// before B, because B already brings it in. The last row accepts `inner_item` without such an
// element, so existence of the child is not checked at this stage.
TEST(GetImplementedInterfaces, Statements) {
  const ImplementCase cases[] = {
      {"interface A { in property <int> a; } component C { implements A <=> self; }", "",
       R"(error: 'implement' is experimental. Add 'interfaces' to the TARNO_ENABLE_EXPERIMENTAL_FEATURES environment variable or to 'experimental-features' in the project file @`implements A <=> self;`
)",
       0},
      {"interface A { } component C { implements A <=> self; implements A <=> inner; inner := Rectangle {} }", "self:A",
       R"(error: 'A' is implemented multiple times @`implements A <=> inner;`
note: 'A' is implemented here @`implements A <=> self;`
)"},
      // The interface name is not even looked up.
      {"component C { implements Nope <=> root; implements Nope <=> parent; }", "",
       R"(error: Cannot implement an interface based on the root element; use 'self' instead @`root`
error: Cannot implement an interface based on a parent element @`parent`
)"},
      {"interface A { } component C { implements A <=> Self; implements A <=> _x; }", "Self(Self):A",
       R"(error: 'A' is implemented multiple times @`implements A <=> _x;`
note: 'A' is implemented here @`implements A <=> Self;`
)"},
      {"global G { } component D { } component C { implements G <=> self; implements D <=> self; "
       "implements Rectangle <=> self; implements Nope <=> self; }",
       "", R"(error: Cannot implement G. It is not an interface @`G`
error: Cannot implement D. It is not an interface @`D`
error: Cannot implement Rectangle. It is not an interface @`Rectangle`
error: Unknown element 'Nope' @`Nope`
)"},
      {"interface A { in property <int> a; } interface B inherits A { in property <int> b; } "
       "component C { implements A <=> self; implements B <=> self; }",
       "self:B", R"(error: 'A' is already implemented through 'B' @`implements A <=> self;`
note: 'B' inherits 'A' @`implements B <=> self;`
)"},
      {"interface A { in property <int> x; } interface B { in property <int> x; in property <int> y; } "
       "component C { implements A <=> self; implements B <=> self; }",
       "self:A", "error: 'x' occurs in 'B' and 'A' @`B`\n"},
      // A member reached through two interfaces with one base, on one target.
      {"interface A { in property <int> x; } interface B inherits A { } interface D inherits A { } "
       "component C { implements B <=> self; implements D <=> self; }",
       "self:B self:D", ""},
      {"interface A { in property <int> x; } interface B inherits A { } interface D inherits A { } "
       "component C { implements B <=> self; implements D <=> inner-item; inner-item := Rectangle {} }",
       "self:B", "error: 'x' occurs in 'D' and 'B' @`D`\n"},
      {"interface A { } interface B { } component C { implements A <=> self; implements B <=> inner_item; }",
       "self:A inner-item(inner_item):B", ""},
  };
  // Each row gets a new document and a new diagnostics object, so neither used marks nor messages
  // carry over. The trace prints the row's source when a check fails, since all rows share the
  // same lines.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto doc = load_clean(std::string(c.code), c.features);
    BuildDiagnostics diag;
    // Takes the syntax node of C and looks names up in the document's type register, which is why
    // a name has to be registered before this call.
    auto result = get_implemented_interfaces(doc->element_node("C"), *doc->tr, diag);
    EXPECT_EQ(render_interfaces(result), c.implemented);
    EXPECT_EQ(doc->describe(diag), c.diagnostics);
  }
}

// Resolving has a side effect on the interface component: `used` is set for A, which a statement
// names, and stays false for B, which is declared but not named.
TEST(GetImplementedInterfaces, MarksInterfaceUsedAndKeepsStatement) {
  auto doc = load_clean("interface A { } interface B { } component C { implements A <=> self; }");
  BuildDiagnostics diag;
  auto result = get_implemented_interfaces(doc->element_node("C"), *doc->tr, diag);
  EXPECT_TRUE(doc->components["A"]->used);
  EXPECT_FALSE(doc->components["B"]->used);
  ASSERT_EQ(result.self_implemented.size(), 1u);
  // The entry keeps the whole implement statement and not just the name in it, so that later steps
  // can derive their own anchors from it.
  EXPECT_EQ(result.self_implemented[0].node, statement(*doc, "C"));
  EXPECT_EQ(result.self_implemented[0].interface_root, doc->root("A"));
}

// The fixture loads without errors although `Alias` is unknown then, as its implement statements
// are resolved by the call further down. The alias must be registered between the two.
TEST(GetImplementedInterfaces, AliasNamesTheSameInterface) {
  auto doc = load_clean("interface A { } component C { implements A <=> self; implements Alias <=> self; }");
  doc->tr->add_with_name("Alias", doc->components["A"]);
  BuildDiagnostics diag;
  auto result = get_implemented_interfaces(doc->element_node("C"), *doc->tr, diag);
  // Duplicates are found by the component behind a name and not by its spelling. Both names lead
  // to the component A, so the second statement is refused, and the note is worded differently
  // from the one for a repeated name.
  EXPECT_EQ(render_interfaces(result), "self:A");
  EXPECT_EQ(doc->describe(diag), R"(error: 'Alias' is implemented multiple times @`implements Alias <=> self;`
note: 'A' names the same interface as 'Alias' @`implements A <=> self;`
)");
}

// Walking the base types must end even when they loop. The chain is B, A and then B again, which
// no valid source in the fixture produces, so the loop is closed by hand after loading.
TEST(GetImplementedInterfaces, InterfaceThatInheritsItselfIsRefused) {
  auto doc = load_clean(
      "interface A { in property <int> a; } interface B inherits A { in property <int> b; } "
      "component C { implements B <=> self; }");
  // As if the loader had let A inherit B as well.
  doc->root("A")->base_type = ElementType::interface(doc->components["B"]);
  // Starts as false so that the check below proves the call set it. The chain holds B and A once
  // each, hence size 2, and the member collection ends as well, with a and b.
  bool cyclic = false;
  EXPECT_EQ(interface_chain(doc->root("B"), &cyclic).size(), 2u);
  EXPECT_TRUE(cyclic);
  EXPECT_EQ(declared_members(doc->root("B")).size(), 2u);

  // Both entry points refuse the loop: resolving reports it at the interface name and yields no
  // entry, and validation called directly returns false.
  BuildDiagnostics diag;
  auto result = get_implemented_interfaces(doc->element_node("C"), *doc->tr, diag);
  EXPECT_EQ(render_interfaces(result), "");
  EXPECT_EQ(doc->describe(diag), "error: Cannot implement B: its base interfaces form a cycle @`B`\n");
  EXPECT_TRUE(validate_interface_implementation(*doc->root("C"), doc->root("B"), "B",
                                                statement(*doc, "C").to_source_location(), std::nullopt,
                                                diag) == false);
  // Element types hold their components: undo the cycle so that the test frees them.
  doc->root("A")->base_type = ElementType::interface(nullptr);
}

// B redeclares x as an output property while A has it as input. The collected entry must be B's,
// with `declared_in` pointing at B, whereas y still points at A. The result is ordered by name, so
// c comes before x although B declares it last.
TEST(DeclaredMembers, NearestDeclarationWinsInNameOrder) {
  auto doc = load_clean(
      "interface A { in property <int> x; in property <int> y; } "
      "interface B inherits A { out property <int> x; callback c(); } interface E { }");
  auto members = declared_members(doc->root("B"));
  std::string listed;
  for (const auto& [name, member] : members) listed += name + " ";
  EXPECT_EQ(listed, "c x y ");
  EXPECT_EQ(members.at("x").declared_in, doc->root("B"));
  EXPECT_EQ(members.at("x").declaration.visibility, PropertyVisibility::Output);
  EXPECT_EQ(members.at("y").declared_in, doc->root("A"));
  EXPECT_TRUE(declared_members(doc->root("E")).empty());

  // A member stored under another key is listed under its written name.
  auto& declarations = doc->root("A")->property_declarations;
  // The declaration is moved out before the erase, which would otherwise destroy it. It goes back
  // under a new key with its written name set, so key "y-internal" and written name "y" now
  // differ.
  auto moved = std::move(declarations.at("y"));
  declarations.erase("y");
  moved.written_name = "y";
  declarations.emplace("y-internal", std::move(moved));
  // Collected again after the change. The entry is found under "y", and its copy of the
  // declaration has no written name any more, as the key of the result already is that name.
  members = declared_members(doc->root("B"));
  ASSERT_TRUE(members.contains("y"));
  EXPECT_FALSE(members.at("y").declaration.written_name);
}

// The rendered text is close to the source but not a copy of it. Functions end in `{ }`, the form
// a component uses, where the interface has a semicolon. Attributes come first, and parameter
// names appear only where they were written, as `pc(int)` shows.
TEST(SyntaxFor, DeclarationTexts) {
  auto doc = load_clean(R"(interface I {
    in-out property <int> value;
    callback selected(current-value: string);
    callback key-pressed(event: KeyEvent) -> EventResult;
    pure callback pc(int);
    pure public function f(a: int) -> int;
    protected function g();
    @shadowable @deprecated("use \"q\"") in property <int> p;
    @deprecated("") out property <string> d;
    @shadowable private property <bool> s;
  })");
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"value", "in-out property <int> value;"},
      {"selected", "callback selected(current-value: string);"},
      {"key-pressed", "callback key-pressed(event: KeyEvent) -> EventResult;"},
      {"pc", "pure callback pc(int);"},
      {"f", "pure public function f(a: int) -> int { }"},
      {"g", "protected function g() { }"},
      {"p", R"(@shadowable @deprecated("use \"q\"") in property <int> p;)"},
      {"d", R"(@deprecated("") out property <string> d;)"},
      {"s", "@shadowable private property <bool> s;"},
  };
  const auto& declarations = doc->root("I")->property_declarations;
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(syntax_for_declaration(declarations.at(std::string(name)), name), text);
  }
  // A declaration without attributes gives no value, as opposed to an empty string, so callers can
  // tell that there is nothing to put in front.
  EXPECT_EQ(attributes_syntax(declarations.at("value")), std::nullopt);
  // For an inferred callback there is no signature to print, so the result is the bare name; the
  // flag and the visibility passed along leave no trace.
  EXPECT_EQ(syntax_for("cb", Type::simple(TypeKind::InferredCallback), true, PropertyVisibility::InOut), "cb");
  // Without syntax the message is quoted as a literal.
  auto made = testing::declared(Type::simple(TypeKind::Int32), PropertyVisibility::Input);
  // Built by hand, this declaration has no source literal to take over. The quotes inside the
  // message therefore have to be escaped when the attribute is rendered: a "b" becomes "a \"b\"".
  made.deprecated = R"(a "b")";
  EXPECT_EQ(syntax_for_declaration(made, "m"), R"(@deprecated("a \"b\"") in property <int> m;)");
}

// Of the four members of I, `a` comes from Base and `background` from Rectangle, which leaves b
// and zeta. E has no members and adds no entry, so there is one result for two self statements.
TEST(MissingInterfaceMembers, OnlySelfEntriesAndOnlyAbsentMembers) {
  auto doc = load_clean(R"(interface I {
    in property <int> a; callback b(); in property <brush> background;
    @deprecated("x") @shadowable in property <int> zeta;
  }
  interface E { }
  component Base inherits Rectangle { in property <int> a; }
  component C inherits Base { implements I <=> self; implements E <=> self; })");
  BuildDiagnostics diag;
  auto implemented = get_implemented_interfaces(doc->element_node("C"), *doc->tr, diag);
  ASSERT_TRUE(diag.empty());
  // The same entry through a child target yields nothing.
  auto entries = implemented.self_implemented;
  entries.push_back(entries.front());
  entries.back().child = ImplementedInterface::Child{"x", "x"};
  auto missing = missing_interface_members(*doc->root("C"), entries);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].node, statement(*doc, "C"));
  // Members are listed by name, b before zeta, as ready declaration texts. Attributes are put in a
  // fixed order: the source writes @deprecated first, the text starts with @shadowable.
  EXPECT_EQ(missing[0].declarations,
            (std::vector<std::string>{"callback b();", R"(@shadowable @deprecated("x") in property <int> zeta;)"}));

  EXPECT_FALSE(member_is_absent(*doc->root("C"), "a"));           // in the base
  EXPECT_FALSE(member_is_absent(*doc->root("C"), "background"));  // builtin
  EXPECT_FALSE(member_is_absent(*doc->root("C"), "width"));       // reserved
  EXPECT_TRUE(member_is_absent(*doc->root("C"), "b"));
}

// An anchor selects a part of a declaration's syntax, and the member's name is the fallback when
// that part does not exist. So a diagnostic always has a place to point to in these cases, even
// for an argument index past the end.
TEST(DeclarationAnchor, PointsIntoTheDeclaration) {
  auto doc = load_clean(R"(component C {
    callback cb(int, b: string) -> int;
    pure public function f(a: int, b: bool) -> int { }
    in-out property <int> p;
  })");
  using A = DeclarationAnchor;
  struct Case {
    std::string_view member;
    A anchor;
    std::string_view text;
  };
  // Arguments count from 0 and resolve to the type, not the parameter name: index 1 of cb gives
  // "string", not "b", and index 2 is out of range and gives "cb". A visibility is found only if
  // it is the one written: p is in-out, so asking for Output falls back to "p".
  const Case cases[] = {
      {"cb", {A::Type{}}, "cb"},  // a callback has no Type child: the name
      {"cb", {A::Argument{1}}, "string"},
      {"cb", {A::Argument{2}}, "cb"},
      {"cb", {A::ReturnType{}}, "int"},
      {"f", {A::Argument{1}}, "bool"},
      {"f", {A::Visibility{PropertyVisibility::Public}}, "public"},
      {"f", {A::Pure{}}, "pure"},
      {"p", {A::Name{}}, "p"},
      {"p", {A::Type{}}, "int"},
      {"p", {A::Visibility{PropertyVisibility::InOut}}, "in-out"},
      {"p", {A::Pure{}}, "p"},
      {"p", {A::Visibility{PropertyVisibility::Output}}, "p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    const auto& node = *doc->root("C")->property_declarations.at(std::string(c.member)).node;
    auto location = c.anchor.source_location(node);
    // Cuts the span out of the source text, so the comparison checks offset and length together.
    EXPECT_EQ(doc->text.substr(location.span.offset, location.span.length), c.text);
  }
}

// The owner is found from the syntax node alone. A named element is given by its id as written,
// `inner_id`; an unnamed one falls back to the component around it; a component appears under its
// normalized name, `My-C` for `My_C`. A node with no such owner, here the document root, switches
// to the wording about the interface.
TEST(DeclaredHereNote, NamesTheOwner) {
  auto doc = load_clean(R"(component My_C { in property <int> m;
    inner_id := Rectangle { in property <int> m; }
    Rectangle { in property <int> m; } })");
  const auto& root = doc->root("My-C");
  // Everything but the node is fixed, so any difference between the expected texts comes from
  // where the declaration sits.
  auto note = [](const SyntaxNode& node) { return declared_here_note("m", "I", "x", node); };
  EXPECT_EQ(note(*root->property_declarations.at("m").node), "'My-C' declares 'm' here, 'I' expects 'x'");
  EXPECT_EQ(note(*root->children[0]->property_declarations.at("m").node),
            "'inner_id' declares 'm' here, 'I' expects 'x'");
  EXPECT_EQ(note(*root->children[1]->property_declarations.at("m").node), "'My-C' declares 'm' here, 'I' expects 'x'");
  EXPECT_EQ(note(doc->parsed.root), "'I' declares 'm' as 'x'");
}

struct ValidateCase {
  std::string_view interface_body;
  std::string_view implementation_body;
  std::string_view diagnostics;
};

// Problems are gathered into a single error with one line each, followed by a note per mismatch
// that points at the offending part; a missing member has no declaration and so gets no note.
// Deprecation warnings come before that error: c is warned about first although a and b precede
// it. Conformance is one-sided for purity: a pure function may implement one that is not pure, but
// not the reverse. Parameter names are ignored.
TEST(ValidateInterfaceImplementation, SelfImplementation) {
  const ValidateCase cases[] = {
      {"in property <int> value;", "", "error: Cannot implement 'I'.\n- missing 'in property <int> value;' @`I`\n"},
      {"@shadowable in property <int> value;", "",
       "error: Cannot implement 'I'.\n- missing '@shadowable in property <int> value;' @`I`\n"},
      {"in property <int> value;", "in-out property <int> value;",
       R"(error: Cannot implement 'I'.
- 'value' must be 'in' (found 'in-out') @`I`
note: 'C' declares 'value' here, 'I' expects 'in property <int> value;' @`in-out`
)"},
      {"in property <int> value;", "in property <string> value;",
       R"(error: Cannot implement 'I'.
- 'value' must be a 'int' property (found a 'string' property) @`I`
note: 'C' declares 'value' here, 'I' expects 'in property <int> value;' @`string`
)"},
      {"callback cb(int, string);", "callback cb(int, bool);",
       R"(error: Cannot implement 'I'.
- 'cb' must be 'callback cb(int, string);' (found 'callback cb(int, bool);') @`I`
note: 'C' declares 'cb' here, 'I' expects 'callback cb(int, string);' @`bool`
)"},
      {"callback cb(int, string);", "callback cb(int, string, bool);",
       R"(error: Cannot implement 'I'.
- 'cb' must be 'callback cb(int, string);' (found 'callback cb(int, string, bool);') @`I`
note: 'C' declares 'cb' here, 'I' expects 'callback cb(int, string);' @`bool`
)"},
      {"callback cb() -> int;", "callback cb() -> string;",
       R"(error: Cannot implement 'I'.
- 'cb' must be 'callback cb() -> int;' (found 'callback cb() -> string;') @`I`
note: 'C' declares 'cb' here, 'I' expects 'callback cb() -> int;' @`string`
)"},
      {"callback cb(int, string);", "callback cb(int);",
       R"(error: Cannot implement 'I'.
- 'cb' must be 'callback cb(int, string);' (found 'callback cb(int);') @`I`
note: 'C' declares 'cb' here, 'I' expects 'callback cb(int, string);' @`cb`
)"},
      {"callback cb(a: int);", "callback cb(b: int);", ""},
      // Another kind of member: no visibility line follows.
      {"in property <int> value;", "callback value();",
       R"(error: Cannot implement 'I'.
- 'value' must be 'in property <int> value;' (found 'callback value();') @`I`
note: 'C' declares 'value' here, 'I' expects 'in property <int> value;' @`value`
)"},
      {"pure public function f();", "public function f() { }",
       R"(error: Cannot implement 'I'.
- 'f' must be 'pure' @`I`
note: 'C' declares 'f' here, 'I' expects 'pure public function f() { }' @`f`
)"},
      {"public function f();", "pure public function f() { }", ""},
      {"@shadowable in property <int> v;", "in property <int> v;",
       R"(error: Cannot implement 'I'.
- 'v' must be '@shadowable' @`I`
note: 'C' declares 'v' here, 'I' expects '@shadowable in property <int> v;' @`v`
)"},
      {R"(@deprecated("use w") in property <int> v;)", "in property <int> v;",
       "warning: The property 'v' has been deprecated in 'I': use w. Deprecate it here to silence this warning "
       "@`v`\n"},
      {R"(@deprecated("use w") in property <int> v;)", R"(@deprecated("") in property <int> v;)", ""},
      {R"(in property <int> a; in property <int> b; @deprecated("") callback c();)",
       "out property <int> a; in property <string> b; callback c();",
       R"(warning: The callback 'c' has been deprecated in 'I'. Deprecate it here to silence this warning @`c`
error: Cannot implement 'I'.
- 'a' must be 'in' (found 'out')
- 'b' must be a 'int' property (found a 'string' property) @`I`
note: 'C' declares 'a' here, 'I' expects 'in property <int> a;' @`out`
note: 'C' declares 'b' here, 'I' expects 'in property <int> b;' @`string`
)"},
      // Two problems of one member: one line each, one note each.
      {"in property <int> v;", "out property <string> v;",
       R"(error: Cannot implement 'I'.
- 'v' must be a 'int' property (found a 'string' property)
- 'v' must be 'in' (found 'out') @`I`
note: 'C' declares 'v' here, 'I' expects 'in property <int> v;' @`string`
note: 'C' declares 'v' here, 'I' expects 'in property <int> v;' @`out`
)"},
  };
  for (const auto& c : cases) {
    // Doubled braces are literal in a fmt format string; the single pairs take the two bodies. An
    // interface body of "in property <int> value;" gives "interface I { in property <int> value;
    // }".
    std::string code = fmt::format("interface I {{ {} }} component C {{ implements I <=> self; {} }}", c.interface_body,
                                   c.implementation_body);
    SCOPED_TRACE(code);
    auto doc = load_clean(code);
    BuildDiagnostics diag;
    // Validation is called directly on C's root, without resolving first. The location passed in
    // is that of the interface name, which is why the errors are anchored at I; the empty child
    // argument selects the self wording.
    const bool conforms = validate_interface_implementation(
        *doc->root("C"), doc->root("I"), "I",
        statement(*doc, "C").child_node(SyntaxKind::QualifiedName)->to_source_location(), std::nullopt, diag);
    EXPECT_EQ(doc->describe(diag), c.diagnostics);
    // Warnings alone must not make the result false, so the return value is compared with the
    // errors and not with an empty diagnostics object.
    EXPECT_EQ(conforms, !diag.has_errors());
  }
}

// The same check against a child element. Its v lacks @shadowable and its w lacks @deprecated, yet
// neither is reported; only the visibility of w and the absent zeta are. The error uses the
// written id passed in, `Inner`, also as prefix in 'Inner.w'.
TEST(ValidateInterfaceImplementation, ChildImplementation) {
  auto doc = load_clean(R"(interface I { @shadowable in property <int> v; @deprecated("x") in property <int> w;
                                   @shadowable in property <int> zeta; }
    component C { implements I <=> Inner; inner := Rectangle { in property <int> v; out property <int> w; } })");
  BuildDiagnostics diag;
  // For a child the error is anchored at the target of the statement, the identifier after the
  // arrow, and no longer at the interface name.
  const auto target = statement(*doc, "C").child_node(SyntaxKind::DeclaredIdentifier)->to_source_location();
  EXPECT_FALSE(validate_interface_implementation(*doc->root("C")->children[0], doc->root("I"), "I", target,
                                                 ImplementedInterface::Child{"inner", "Inner"}, diag));
  // No shadowable or deprecation checks, and no attributes in the texts.
  EXPECT_EQ(doc->describe(diag), R"(error: Cannot implement 'I' based on 'Inner'.
- 'Inner.w' must be 'in' (found 'out')
- missing 'in property <int> zeta;' @`Inner`
note: 'inner' declares 'w' here, 'I' expects 'in property <int> w;' @`out`
)");
}

// What forwarding put on the root for one member: "decl@`node` binding".
std::string forwarded(const testing::Document& doc, const Element& root, const std::string& name) {
  // "none" means the root does not declare the member at all. Otherwise the text in backquotes
  // tells the origin: the interface name from an implement statement for a forwarded member, or
  // the full declaration for one the user wrote.
  auto declaration = root.property_declarations.find(name);
  if (declaration == root.property_declarations.end()) return "none";
  const auto span = declaration->second.node->span();
  std::string out = fmt::format("{}@`{}`", declaration->second.property_type.to_string(), doc.source(span));
  const auto* binding = root.binding(name);
  if (!binding) return out + " unbound";
  // Checked for every binding rendered here: the forwarding binding has priority 0 and no source
  // span.
  EXPECT_EQ(binding->priority, 0);
  EXPECT_FALSE(binding->span);
  for (const auto& link : binding->two_way_bindings) {
    const auto& property = std::get<TwoWayBinding::Property>(link.value);
    EXPECT_TRUE(property.field_access.empty());
    out += " <=> " + property.property.debug_string();
  }
  // Functions and other members are forwarded in different ways. A function gets a body of one
  // call to the child's function; properties and callbacks get a two-way binding, and their
  // expression has to stay Invalid.
  if (const auto* block = binding->expression.as<Expression::CodeBlock>()) {
    EXPECT_EQ(block->statements.size(), 1u);
    const auto& call = *block->statements.front().as<Expression::FunctionCall>();
    EXPECT_FALSE(call.source_location);
    out += " calls " + std::get<Callable::Function>(call.function.value).reference.debug_string() + "(";
    // The call passes the root function's own parameters on, in order and with their types, so
    // f(a: int, b: string) prints "0:int 1:string ".
    for (const auto& argument : call.arguments) {
      const auto& parameter = *argument.as<Expression::FunctionParameterReference>();
      out += fmt::format("{}:{} ", parameter.index, parameter.ty.to_string());
    }
    out += ")";
  } else {
    EXPECT_TRUE(binding->expression.is<Expression::Invalid>());
  }
  return out;
}

// Inner declares exactly the members of I, so it conforms and a failing case has to come from the
// component added after this text.
constexpr std::string_view kForwardedInterface = R"(
  interface I { in property <int> value; callback clicked(int); public function f(a: int, b: string) -> int; }
  component Inner { in property <int> value; callback clicked(int); public function f(a: int, b: string) -> int { } }
)";

// Runs the two steps in their required order, as forwarding consumes the resolved child entries.
// Both write to the same `diag`, so an empty description covers resolving as well as forwarding.
std::unique_ptr<testing::Document> apply(std::string_view component, BuildDiagnostics& diag) {
  auto doc = load_clean(std::string(kForwardedInterface) + std::string(component));
  auto implemented = get_implemented_interfaces(doc->element_node("C"), *doc->tr, diag);
  apply_child_implement_statements(doc->root("C"), implemented.child_implemented, diag);
  return doc;
}

// One member of each kind. The new root declarations are anchored at the interface name in the
// statement and keep the interface's type and visibility.
TEST(ApplyChildImplementStatements, ForwardsEveryMemberToTheChild) {
  BuildDiagnostics diag;
  auto doc = apply("component C { implements I <=> inner; inner := Inner {} }", diag);
  EXPECT_EQ(doc->describe(diag), "");
  const auto& root = *doc->root("C");
  EXPECT_EQ(forwarded(*doc, root, "value"), "int@`I` <=> inner.value");
  EXPECT_EQ(forwarded(*doc, root, "clicked"), "callback(int)@`I` <=> inner.clicked");
  EXPECT_EQ(forwarded(*doc, root, "f"), "function(a: int, b: string) -> int@`I` calls inner.f(0:int 1:string )");
  EXPECT_EQ(root.property_declarations.at("value").visibility, PropertyVisibility::Input);
}

// An unknown child is accepted when statements are resolved and is reported by the forwarding
// step, at the target as written. Nothing is added to the root then.
TEST(ApplyChildImplementStatements, MissingOrNonConformingChild) {
  BuildDiagnostics diag;
  auto doc = apply("component C { implements I <=> No_Such; }", diag);
  EXPECT_EQ(doc->describe(diag), "error: 'No_Such' does not exist @`No_Such`\n");
  EXPECT_TRUE(doc->root("C")->property_declarations.empty());

  // The child's problems are left to the import passes.
  BuildDiagnostics quiet;
  // This child has value but neither clicked nor f. Forwarding is all or nothing for a child that
  // does not conform: not even value reaches the root, and no message is given. A second
  // diagnostics object is needed since the first still holds its error.
  doc = apply("component C { implements I <=> inner; inner := Rectangle { in property <int> value; } }", quiet);
  EXPECT_EQ(doc->describe(quiet), "");
  EXPECT_TRUE(doc->root("C")->property_declarations.empty());
  EXPECT_TRUE(doc->root("C")->bindings.empty());
}

// Unlike a child that does not conform, a clash on the root costs just the member concerned. `own`
// is declared by C and reported at that declaration; `background` comes from C's base, has no
// declaration to point at and is reported at the interface name; `value` is still forwarded.
TEST(ApplyChildImplementStatements, ClashesAreReportedAndOthersForwarded) {
  BuildDiagnostics diag;
  auto doc =
      load_clean(R"(interface I { in property <int> value; in property <brush> background; in property <int> own; }
    component Inner inherits Rectangle { in property <int> value; in property <int> own; }
    component C inherits Rectangle { implements I <=> inner; in property <int> own; inner := Inner {} })");
  auto implemented = get_implemented_interfaces(doc->element_node("C"), *doc->tr, diag);
  apply_child_implement_statements(doc->root("C"), implemented.child_implemented, diag);
  EXPECT_EQ(doc->describe(diag), R"(error: Cannot override 'own' from 'I' @`own`
note: 'I' declares 'own' as 'in property <int> own;' @`I`
error: Cannot implement 'I' based on 'inner'.
- 'background' conflicts with an existing property in 'Rectangle' @`I`
)");
  const auto& root = *doc->root("C");
  EXPECT_EQ(forwarded(*doc, root, "value"), "int@`I` <=> inner.value");
  EXPECT_EQ(forwarded(*doc, root, "background"), "none");
  EXPECT_EQ(forwarded(*doc, root, "own"), "int@`in property <int> own;` unbound");
}

// An entry under the member's name that `declaration` does not report (here
// a member stored under another key) stays the user's.
TEST(ApplyChildImplementStatements, NeverReplacesAnExistingEntry) {
  BuildDiagnostics diag;
  auto doc = load_clean(std::string(kForwardedInterface) +
                        "component C { implements I <=> inner; in property <int> value; inner := Inner {} }");
  auto& root = *doc->root("C");
  // Only the written name changes; the map key stays "value". The second line keeps the lookup
  // from written name to key in step, and the assertion confirms that `declaration` no longer
  // finds "value" while the map entry exists.
  root.property_declarations.at("value").written_name = "shown-value";
  root.written_name_keys.emplace("shown-value", "value");
  ASSERT_FALSE(root.declaration("value"));
  auto implemented = get_implemented_interfaces(doc->element_node("C"), *doc->tr, diag);
  apply_child_implement_statements(doc->root("C"), implemented.child_implemented, diag);
  EXPECT_EQ(doc->describe(diag), R"(error: Cannot override 'value' from 'I' @`value`
note: 'I' declares 'value' as 'in property <int> value;' @`I`
)");
  // The user's entry must survive unchanged, with its written name, its source node and no
  // binding. `clicked` shows that the rest of the interface is still forwarded.
  EXPECT_EQ(root.property_declarations.at("value").written_name.to_optional(), "shown-value");
  EXPECT_EQ(forwarded(*doc, root, "value"), "int@`in property <int> value;` unbound");
  EXPECT_EQ(forwarded(*doc, root, "clicked"), "callback(int)@`I` <=> inner.clicked");
}

// I1 and I2 both inherit `shared` from I0 but name different children. The root can declare it
// once, so the first entry wins and the second is skipped without a message, while a and b go to
// their own child.
TEST(ApplyChildImplementStatements, SharedMemberForwardedOnceToTheFirstChild) {
  BuildDiagnostics diag;
  auto doc = load_clean(R"(interface I0 { in property <int> shared; }
    interface I1 inherits I0 { in property <int> a; } interface I2 inherits I0 { in property <int> b; }
    component X { in property <int> shared; in property <int> a; }
    component Y { in property <int> shared; in property <int> b; }
    component C { implements I1 <=> x; implements I2 <=> y; x := X {} y := Y {} })");
  // Built by hand because resolving would drop the second statement: a member reached through two
  // interfaces is accepted there only on one target.
  const std::vector<ImplementedInterface> entries = {
      {"I1", ImplementedInterface::Child{"x", "x"}, statement(*doc, "C", 0), doc->root("I1")},
      {"I2", ImplementedInterface::Child{"y", "y"}, statement(*doc, "C", 1), doc->root("I2")},
  };
  apply_child_implement_statements(doc->root("C"), entries, diag);
  EXPECT_EQ(doc->describe(diag), "");
  const auto& root = *doc->root("C");
  EXPECT_EQ(forwarded(*doc, root, "shared"), "int@`I1` <=> x.shared");
  EXPECT_EQ(forwarded(*doc, root, "a"), "int@`I1` <=> x.a");
  EXPECT_EQ(forwarded(*doc, root, "b"), "int@`I2` <=> y.b");
}

// References address a member by its key in the child's declarations, which may differ from the
// name used in the source. The fixture stores `value` under "value-key" and records the mapping.
TEST(MemberReference, UsesTheChildsStorageKey) {
  auto doc = load_clean("component C { inner := Rectangle { in property <int> value; } }");
  const auto& child = doc->root("C")->children[0];
  auto moved = std::move(child->property_declarations.at("value"));
  child->property_declarations.erase("value");
  moved.written_name = "value";
  child->property_declarations.emplace("value-key", std::move(moved));
  child->written_name_keys.emplace("value", "value-key");
  EXPECT_EQ(member_reference(child, "value"), NamedReference::make(child, "value-key"));
  // A name the child does not declare is passed through as it is, so the function yields a
  // reference here too.
  EXPECT_EQ(member_reference(child, "other"), NamedReference::make(child, "other"));
}

}  // namespace
}  // namespace i_tarno_compiler
