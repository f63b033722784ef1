// Match elements, slot declarations, slot assignments and forwardings, and
// the attributes of member declarations.
#include <gtest/gtest.h>

#include "grammar_check.h"

namespace i_tarno_compiler::testing {
namespace {

// An error does not stop the match from being parsed: cases after '*' still enter the tree. That
// error comes once per match, so where '1' and a second '*' follow the first '*', one message
// covers both.
TEST(MatchGrammar, Cases) {
  // A row holds the source, the expected messages and the expected tree. The source carries one
  // caret per expected message, so a changed message count needs its carets changed too. The tree
  // keeps rejected tokens, such as the '=>' in MatchCase(E(1) => ...).
  const GrammarCase cases[] = {
      {" match x { 1 : A {} 2 : {} * : B {} } ", "",
       "MatchElement(match E(Q(x)) { MatchCase(E(1) : SubElement(Element(Q(A) { }))) MatchCase(E(2) : { }) "
       "WildcardMatchCase(* : SubElement(Element(Q(B) { }))) })"},
      {" match x { } ", "", "MatchElement(match E(Q(x)) { })"},
      {" match x { 1 : { ^A {} } } ", "error: Remove '{ }' around case element\n",
       "MatchElement(match E(Q(x)) { MatchCase(E(1) : { SubElement(Element(Q(A) { })) }) })"},
      {" match x { * : A {} ^1 : B {} * : C {} } ", "error: Cases after the '*' case are never hit\n",
       "MatchElement(match E(Q(x)) { WildcardMatchCase(* : SubElement(Element(Q(A) { }))) "
       "MatchCase(E(1) : SubElement(Element(Q(B) { }))) WildcardMatchCase(* : SubElement(Element(Q(C) { }))) })"},
      {" match x { * : A {} ^* : B {} } ", "error: Cases after the '*' case are never hit\n",
       "MatchElement(match E(Q(x)) { WildcardMatchCase(* : SubElement(Element(Q(A) { }))) "
       "WildcardMatchCase(* : SubElement(Element(Q(B) { }))) })"},
      // A wrong separator is skipped; an identifier is taken for the element.
      {" match x { 1 ^=> A {} } ", "error: Expected ':' after match case\n",
       "MatchElement(match E(Q(x)) { MatchCase(E(1) => SubElement(Element(Q(A) { }))) })"},
      {" match x { * ^A {} } ", "error: Expected ':' after '*'\n",
       "MatchElement(match E(Q(x)) { WildcardMatchCase(* SubElement(Element(Q(A) { }))) })"},
      // Without its '{' the match takes the element's '}' as its own.
      {" match x ^1 : A {} } ", "error: Expected '{' to start cases\n",
       "MatchElement(match E(Q(x)) MatchCase(E(1) : SubElement(Element(Q(A) { }))) })"},
  };
  for (const auto& c : cases) check_body(c);
}

// What follows 'if' or 'for' decides how the word is read: 'if {' is an element of that type and
// 'for :=' an element with that id, while 'if c :' and 'for x in m :' are refused as default
// content, though their element is still parsed.
TEST(SlotGrammar, Declarations) {
  // An empty '{ }' is an error here, whereas AssignmentsAndForwardings accepts 'header << { }'.
  // The ';' belongs to a declaration without content; after content it is reported and stays
  // outside the node.
  const GrammarCase cases[] = {
      {" slot content; ", "", "SlotDeclaration(slot D(content) ;)"},
      {" slot<Item> item << Text {} ", "",
       "SlotDeclaration(slot < Q(Item) > D(item) << SubElement(Element(Q(Text) { })))"},
      {" slot s << ^{} ", "error: Use 'slot s;' for a slot without default content\n",
       "SlotDeclaration(slot D(s) << { })"},
      {" slot s << { ^A {} } ", "error: Remove '{ }' around slot element\n",
       "SlotDeclaration(slot D(s) << { SubElement(Element(Q(A) { })) })"},
      {" slot s << ^if c : A {} ", "error: Wrap the 'if' in an element to use it as slot default content\n",
       "SlotDeclaration(slot D(s) << if c : SubElement(Element(Q(A) { })))"},
      {" slot s << ^for x in m : A {} ", "error: Wrap the 'for' in an element to use it as slot default content\n",
       "SlotDeclaration(slot D(s) << for x in m : SubElement(Element(Q(A) { })))"},
      // Elements that merely have the word as id or type name.
      {" slot s << if {} slot t << for := A {} ", "",
       "SlotDeclaration(slot D(s) << SubElement(Element(Q(if) { }))) "
       "SlotDeclaration(slot D(t) << SubElement(for := Element(Q(A) { })))"},
      {" slot s << Text {} ^; ", "error: Remove the ';' after the slot content\n",
       "SlotDeclaration(slot D(s) << SubElement(Element(Q(Text) { }))) ;"},
      {" slot ^; ", "error: Syntax error: expected Identifier\n", "SlotDeclaration(slot D() ;)"},
  };
  for (const auto& c : cases) check_body(c);
}

// What follows '<<' picks the node: an element or '{ }' gives a SlotAssignment, which takes no
// ';', and an expression such as root.title gives a SlotForwarding, which must end in one.
TEST(SlotGrammar, AssignmentsAndForwardings) {
  // The two carets in '^^x' stand for two messages at one position: the element lacks its '{',
  // then the assignment reports that it got no element.
  const GrammarCase cases[] = {
      {" header << Text {} ^; ", "error: Remove the ';' after the slot content\n",
       "SlotAssignment(D(header) << SubElement(Element(Q(Text) { }))) ;"},
      {" header << t := Text {} ", "", "SlotAssignment(D(header) << SubElement(t := Element(Q(Text) { })))"},
      {" header << { } ", "", "SlotAssignment(D(header) << { })"},
      {" header << root.title; ", "", "SlotForwarding(D(header) << E(Q(root . title)) ;)"},
      // A failed assignment or forwarding sets the body's error flag, so the
      // stray tokens after it are dropped silently.
      {" header << t := Text ^^x ", "error: Syntax error: expected '{'\nerror: Expected element after '<<'\n",
       "SlotAssignment(D(header) << SubElement(t := Element(Q(Text)))) x"},
      {" header << ^; x ", "error: invalid expression\n", "SlotForwarding(D(header) << E()) ; x"},
      {" header << root.title ^x ", "error: Syntax error: expected ';'\n",
       "SlotForwarding(D(header) << E(Q(root . title))) x"},
  };
  for (const auto& c : cases) check_body(c);
}

// Attributes become children of the declaration that follows, in source order. An error does not
// detach them: a repeated @testable is reported and both nodes stay.
TEST(MemberAttributeGrammar, Attributes) {
  // @deprecated fails in two ways. Without parentheses it asks for a message; with parentheses
  // around nothing, an identifier or a string holding an expression, it asks for a plain literal.
  const GrammarCase cases[] = {
      {R"( @testable @deprecated("use y") out property <int> x; )", "",
       R"(PropertyDeclaration(TestableAttribute(@ testable) PropertyDeprecation(@ deprecated ( "use y" )) )"
       R"(out property < Type(Q(int)) > D(x) ;))"},
      {" @shadowable public pure function f() {} ", "",
       "Function(ShadowableAttribute(@ shadowable) public pure function D(f) ( ) CodeBlock({ }))"},
      {R"( @ deprecated ("x") callback c; )", "",
       R"(CallbackDeclaration(PropertyDeprecation(@ deprecated ( "x" )) callback D(c) ;))"},
      {" @testable @testable^ callback c(); ", "error: Duplicated @testable attribute\n",
       "CallbackDeclaration(TestableAttribute(@ testable) TestableAttribute(@ testable) callback D(c) ( ) ;)"},
      {" @deprecated ^property <int> x; ",
       "error: @deprecated requires a message in parentheses. Use '@deprecated(\"\")' to deprecate without "
       "advising on a replacement\n",
       "PropertyDeclaration(PropertyDeprecation(@ deprecated) property < Type(Q(int)) > D(x) ;)"},
      {" @deprecated(^x) function f(); ",
       "error: @deprecated message must be a plain string literal, without any '\\{}' expressions\n",
       "Function(PropertyDeprecation(@ deprecated ( x )) function D(f) ( ) ;)"},
      {R"( @deprecated(^"a\{b}") function f(); )",
       "error: @deprecated message must be a plain string literal, without any '\\{}' expressions\n",
       R"(Function(PropertyDeprecation(@ deprecated ( "a\{ b }" )) function D(f) ( ) ;))"},
      {" @deprecated(^) property <int> p; ",
       "error: @deprecated message must be a plain string literal, without any '\\{}' expressions\n",
       "PropertyDeclaration(PropertyDeprecation(@ deprecated ( )) property < Type(Q(int)) > D(p) ;)"},
      // The declaration rule judges the qualifiers it is given.
      {" @testable ^private function f(); ", "error: Unexpected identifier\n",
       "Function(TestableAttribute(@ testable) private function D(f) ( ) ;)"},
  };
  for (const auto& c : cases) check_body(c);
}

// With no declaration to join, attribute nodes stand beside the Binding instead of inside it. The
// error is raised once and names the first attribute, so '@deprecated("") @testable x: 5;' blames
// @deprecated alone.
TEST(MemberAttributeGrammar, WithoutDeclaration) {
  // Qualifiers are consumed before the error is raised, which is why the last caret stands after
  // 'in out' and both words stay as loose tokens ahead of the binding.
  const GrammarCase cases[] = {
      {" @testable ^x: 5; ", "error: @testable can only be applied to a member declaration\n",
       "TestableAttribute(@ testable) Binding(x : BindingExpression(E(5) ;))"},
      {R"( @deprecated("") @testable ^x: 5; )", "error: @deprecated can only be applied to a member declaration\n",
       R"(PropertyDeprecation(@ deprecated ( "" )) TestableAttribute(@ testable) Binding(x : BindingExpression(E(5) ;)))"},
      {" @testable in out^ x: 5; ", "error: @testable can only be applied to a member declaration\n",
       "TestableAttribute(@ testable) in out Binding(x : BindingExpression(E(5) ;))"},
  };
  for (const auto& c : cases) check_body(c);
}

}  // namespace
}  // namespace i_tarno_compiler::testing
