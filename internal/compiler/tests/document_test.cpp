// The top level of a file: imports, exports, components, structs, enums and
// '@rust-attr', with the messages and where they land.
#include <gtest/gtest.h>

#include "grammar_check.h"

namespace i_tarno_compiler::testing {
namespace {

// Runs tables of marked sources through the parser and compares messages and tree with expected
// text. In each row a caret stands where a message lands, one per expected message and two
// together when both land on the same spot. check_document passes the row to check_parse and then
// compares the shape of the returned root, where nodes are written as Name(...) and tokens bare.
// Tokens that appear bare after a closed node are those the parser left alone once it gave up.
void check_document(const GrammarCase& c) {
  SCOPED_TRACE(c.marked);
  ParseResult r = check_parse(c);
  EXPECT_EQ(document_shape(r.root), c.shape);
}

// An extra semicolon is an error that parsing survives, so component B after it still becomes a
// Component node. An unknown item ends parsing: the rest stays as bare tokens, and even the stray
// ')' draws no message.
TEST(DocumentGrammar, TopLevelItems) {
  const GrammarCase cases[] = {
      {"", "", ""},
      {"  // only a comment\n", "", ""},
      {"^;^;", "error: Extra semicolon. Remove this semicolon\nerror: Extra semicolon. Remove this semicolon\n", "; ;"},
      {"component A { } ^; component B { }", "error: Extra semicolon. Remove this semicolon\n",
       "Component(component D(A) Element({ })) ; Component(component D(B) Element({ }))"},
      // After the first failed item nothing more is parsed or reported.
      {"^foo bar ;; component C { ) }",
       "error: Parse error: expected a top-level item such as a component, a struct, or a global\n",
       "foo bar ; ; component C { ) }"},
      {"^@foo component C { }",
       "error: Parse error: expected a top-level item such as a component, a struct, or a global\n",
       "@ foo component C { }"},
  };
  for (const auto& c : cases) check_document(c);
}

// A trailing comma and empty braces are both accepted, and a bare file import has no identifier
// list at all.
TEST(DocumentGrammar, Imports) {
  // On failure the ImportSpecifier closes with what it has and the rest of the input stays bare,
  // including a well-formed component C that follows. In '{ A B }' the message lands on B, which
  // is left outside the node. A string with an interpolation is not plain, so the node holds just
  // the import keyword. With neither string nor brace, as in 'import ;', a list is begun and the
  // complaint is about the missing '{'.
  const GrammarCase cases[] = {
      {R"(import { A, B as C, } from "x.tarno";)", "",
       R"(ImportSpecifier(import ImportIdentifierList({ ImportIdentifier(ExternalName(A)) , )"
       R"(ImportIdentifier(ExternalName(B) as InternalName(C)) , }) from "x.tarno" ;))"},
      {R"(import "x.tarno";)", "", R"(ImportSpecifier(import "x.tarno" ;))"},
      {R"(import {} from "x.tarno";)", "", R"(ImportSpecifier(import ImportIdentifierList({ }) from "x.tarno" ;))"},
      {R"(import { A ^B } from "x.tarno"; component C { })", "error: Expected comma or brace\n",
       R"(ImportSpecifier(import ImportIdentifierList({ ImportIdentifier(ExternalName(A)))) B } from "x.tarno" ; )"
       R"(component C { })"},
      {R"(import { A } ^"x.tarno";)", "error: Expected from keyword for import statement\n",
       R"(ImportSpecifier(import ImportIdentifierList({ ImportIdentifier(ExternalName(A)) })) "x.tarno" ;)"},
      {R"(import ^"a\{b}c";)", "error: Expected plain string literal\n", R"(ImportSpecifier(import) "a\{ b }c" ;)"},
      {R"(import { A } from ^B;)", "error: Expected plain string literal\n",
       R"(ImportSpecifier(import ImportIdentifierList({ ImportIdentifier(ExternalName(A)) }) from) B ;)"},
      {R"(import ^;)", "error: Syntax error: expected '{'\n", R"(ImportSpecifier(import ImportIdentifierList()) ;)"},
      {R"(import "x.tarno" ^component C { })", "error: Syntax error: expected ';'\n",
       R"(ImportSpecifier(import "x.tarno") component C { })"},
  };
  for (const auto& c : cases) check_document(c);
}

// A braced export without 'from' needs no semicolon, whereas the re-exporting rows end in one,
// which belongs to ExportModule.
TEST(DocumentGrammar, Exports) {
  // In '{ A B }' the message lands on the closing brace, not on B as it does for imports: B has
  // already been taken into the ExportsList. 'export {' at the end of input reports a missing
  // identifier and then a missing comma at the same place, and still yields an empty
  // ExportIdentifier. After 'export', an unknown word gets the same message as an unknown
  // top-level item.
  const GrammarCase cases[] = {
      {R"(export { A as B } from "x.tarno";)", "",
       R"(ExportsList(export { ExportSpecifier(ExportIdentifier(A) as ExportName(B)) } )"
       R"(ExportModule(from "x.tarno" ;)))"},
      {R"(export { A, B, })", "",
       "ExportsList(export { ExportSpecifier(ExportIdentifier(A)) , ExportSpecifier(ExportIdentifier(B)) , })"},
      {R"(export * from "x.tarno";)", "", R"(ExportsList(export ExportModule(* from "x.tarno" ;)))"},
      {"export { A B ^}", "error: Expected comma\n", "ExportsList(export { ExportSpecifier(ExportIdentifier(A)) B) }"},
      {"export {^^", "error: Syntax error: expected Identifier\nerror: Expected comma\n",
       "ExportsList(export { ExportSpecifier(ExportIdentifier()))"},
      {R"(export * ^"x.tarno";)", "error: Expected from keyword for export statement\n",
       R"(ExportsList(export ExportModule(*)) "x.tarno" ;)"},
      {"export * from ^x;", "error: Expected plain string literal\n", "ExportsList(export ExportModule(* from)) x ;"},
      {"export component C { }", "", "ExportsList(export Component(component D(C) Element({ })))"},
      {"export struct S { }", "", "ExportsList(export StructDeclaration(struct D(S) ObjectType({ })))"},
      {"export enum E { a }", "", "ExportsList(export EnumDeclaration(enum D(E) { EnumValue(a) }))"},
      {"export ^Foo", "error: Parse error: expected a top-level item such as a component, a struct, or a global\n",
       "ExportsList(export) Foo"},
  };
  for (const auto& c : cases) check_document(c);
}

// Nodes exist even when their content is missing: 'component { }' gives an empty name and an empty
// Element, so code that walks the tree must expect both.
TEST(DocumentGrammar, Components) {
  // The ':=' after the first token selects the legacy form, whatever that token is. Hence
  // 'component := ...' declares something named component, and '5 := Foo' asks for an identifier
  // instead of a top-level item. For components and globals ':=' is a warning, for interfaces an
  // error, but in all three the body is still parsed. A global takes its base without 'inherits',
  // an interface with it.
  const GrammarCase cases[] = {
      {"component C { }", "", "Component(component D(C) Element({ }))"},
      {"component C inherits Rectangle { }", "", "Component(component D(C) inherits Element(Q(Rectangle) { }))"},
      {"component C ^Rectangle { } component D { }", "error: Expected '{' or keyword 'inherits'\n",
       "Component(component D(C) Element()) Rectangle { } component D { }"},
      {"component ^{ }", "error: Syntax error: expected Identifier\n", "Component(component D() Element()) { }"},
      {"component C {^", "error: Syntax error: expected '}'\n", "Component(component D(C) Element({))"},
      {"Foo ^:= Rectangle { }",
       "warning: ':=' to declare a component is deprecated. The new syntax declare components with 'component "
       "MyComponent {'. Read the documentation for more info\n",
       "Component(D(Foo) := Element(Q(Rectangle) { }))"},
      // The legacy form wins over the keywords.
      {"component ^:= Rectangle { }",
       "warning: ':=' to declare a component is deprecated. The new syntax declare components with 'component "
       "MyComponent {'. Read the documentation for more info\n",
       "Component(D(component) := Element(Q(Rectangle) { }))"},
      {"^5 := Foo { }", "error: Syntax error: expected Identifier\n", "Component(D() Element()) 5 := Foo { }"},
      {"global G { }", "", "Component(global D(G) Element({ }))"},
      {"global G ^:= { }", "warning: ':=' to declare a global is deprecated. Remove the ':='\n",
       "Component(global D(G) := Element({ }))"},
      {"global G Base { }", "", "Component(global D(G) Element(Q(Base) { }))"},
      {"interface I ^:= { }", "error: ':=' to declare an interface is not supported. Remove the ':='\n",
       "Component(interface D(I) := Element({ }))"},
      {"interface I inherits Base { }", "", "Component(interface D(I) inherits Element(Q(Base) { }))"},
  };
  for (const auto& c : cases) check_document(c);
}

// Only syntax is judged here: 'enum E { }' passes without a message, and the demand for at least
// one value comes when the document is built.
TEST(DocumentGrammar, StructsAndEnums) {
  // A ';' between struct fields is an error, but the next field is still parsed and the ';' stays
  // inside the member before it. Commas differ as well: a struct member contains its comma, while
  // in an enum the comma follows the EnumValue. A struct without '{' lets the top level go on, so
  // 'int' draws a second message at the same spot; an enum without '{' ends parsing after one.
  const GrammarCase cases[] = {
      {"struct S ^:= { a: int }", "warning: ':=' to declare a struct is deprecated. Remove the ':='\n",
       "StructDeclaration(struct D(S) := ObjectType({ ObjectTypeMember(a : Type(Q(int))) }))"},
      {"struct S { a: int^; b: int }", "error: Expected ','. Use ',' instead of ';' to separate fields in a struct\n",
       "StructDeclaration(struct D(S) ObjectType({ ObjectTypeMember(a : Type(Q(int)) ;) "
       "ObjectTypeMember(b : Type(Q(int))) }))"},
      {"struct S { a: int = 42, }", "",
       "StructDeclaration(struct D(S) ObjectType({ ObjectTypeMember(a : Type(Q(int)) = E(42) ,) }))"},
      // A missing '{' is reported once, not a second time as a missing '}'.
      {"struct S ^^int component C { }",
       "error: Syntax error: expected '{'\n"
       "error: Parse error: expected a top-level item such as a component, a struct, or a global\n",
       "StructDeclaration(struct D(S) ObjectType()) int component C { }"},
      {"enum E { }", "", "EnumDeclaration(enum D(E) { })"},
      {"enum E { a, b, }", "", "EnumDeclaration(enum D(E) { EnumValue(a) , EnumValue(b) , })"},
      {"enum E ^a component C { }", "error: Syntax error: expected '{'\n",
       "EnumDeclaration(enum D(E)) a component C { }"},
  };
  for (const auto& c : cases) check_document(c);
}

// An attribute changes where 'export' goes. Without one it is a direct child of ExportsList, ahead
// of the StructDeclaration; with one, attribute and 'export' both lie inside the declaration node.
TEST(DocumentGrammar, RustAttributes) {
  // Inner parentheses are balanced, so derive(Debug) is kept whole and the outer ')' stays outside
  // AtRustAttr. Several attributes are collected in one declaration. Before a component the
  // attribute is an error, its tokens stay at the top level and the component is still parsed. If
  // the input ends before the ')', the text read so far is kept in AtRustAttr.
  const GrammarCase cases[] = {
      {"@rust-attr(derive(Debug)) export struct S { }", "",
       "ExportsList(StructDeclaration(@ rust-attr ( AtRustAttr(derive ( Debug )) ) export struct D(S) "
       "ObjectType({ })))"},
      {"@rust-attr(x) export enum E { }", "",
       "ExportsList(EnumDeclaration(@ rust-attr ( AtRustAttr(x) ) export enum D(E) { }))"},
      {"@rust-attr(x) struct S { }", "",
       "StructDeclaration(@ rust-attr ( AtRustAttr(x) ) struct D(S) ObjectType({ }))"},
      {"@rust-attr(a) @rust-attr(b) enum E { }", "",
       "EnumDeclaration(@ rust-attr ( AtRustAttr(a) ) @ rust-attr ( AtRustAttr(b) ) enum D(E) { })"},
      {"@rust-attr(x) ^component C { }", "error: Expected enum or struct after @rust-attr\n",
       "@ rust-attr ( AtRustAttr(x) ) Component(component D(C) Element({ }))"},
      {"@rust-attr(x^", "error: unmatched parentheses in @rust-attr\n", "@ rust-attr ( AtRustAttr(x)"},
  };
  for (const auto& c : cases) check_document(c);
}

}  // namespace
}  // namespace i_tarno_compiler::testing
