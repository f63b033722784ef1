// Element bodies: which form each member takes, the old '=' and ':=' forms,
// recovery and the body's once-only "Parse error".
#include <gtest/gtest.h>

#include "compiler/syntax/parser/grammar.h"
#include "grammar_check.h"

namespace i_tarno_compiler::testing {
namespace {

// The cases hold no `^`, so none may report an error. Several words are decided by what follows
// them: `for`, `if` and `property` before a `:` are plain binding names, and `match` before `(a)
// =>` is a callback connection. `pure` and the visibility may come in either order and stay in the
// tree as written.
TEST(ElementGrammar, MemberForms) {
  const GrammarCase cases[] = {
      {" /* nothing */ ", "", ""},
      {" Foo { x: 1; } ", "", "SubElement(Element(Q(Foo) { Binding(x : BindingExpression(E(1) ;)) }))"},
      {" x := Rectangle { } ", "", "SubElement(x := Element(Q(Rectangle) { }))"},
      {" x: 42; ", "", "Binding(x : BindingExpression(E(42) ;))"},
      {" x <=> y.z; ", "", "TwoWayBinding(x <=> E(Q(y . z)) ;)"},
      {" if a : Foo {} ", "", "ConditionalElement(if E(Q(a)) : SubElement(Element(Q(Foo) { })))"},
      {" if (a) : Foo {} ", "", "ConditionalElement(if E(( E(Q(a)) )) : SubElement(Element(Q(Foo) { })))"},
      {" clicked(a) => { } ", "", "CallbackConnection(clicked ( D(a) ) => CodeBlock({ }))"},
      // The scan after "match" meets "=>" before any "{".
      {" match (a) => { } ", "", "CallbackConnection(match ( D(a) ) => CodeBlock({ }))"},
      {" for item[i] in model : Foo {} ", "",
       "RepeatedElement(for D(item) RepeatedIndex([ i ]) in E(Q(model)) : SubElement(Element(Q(Foo) { })))"},
      {" for item in model : Foo {} ", "",
       "RepeatedElement(for D(item) in E(Q(model)) : SubElement(Element(Q(Foo) { })))"},
      {" pure public function f() {} ", "", "Function(pure public function D(f) ( ) CodeBlock({ }))"},
      {" public pure function f() {} ", "", "Function(public pure function D(f) ( ) CodeBlock({ }))"},
      {" protected function f(); ", "", "Function(protected function D(f) ( ) ;)"},
      {" pure callback c(); ", "", "CallbackDeclaration(pure callback D(c) ( ) ;)"},
      {" in-out property <int> v; ", "", "PropertyDeclaration(in-out property < Type(Q(int)) > D(v) ;)"},
      {" changed width => { } ", "", "PropertyChangedCallback(changed D(width) => CodeBlock({ }))"},
      {" changed width => foo(); ", "",
       "PropertyChangedCallback(changed D(width) => E(FunctionCallExpression(E(Q(foo)) ( ))) ;)"},
      {" implements Foo <=> bar; ", "", "ImplementStatement(implements Q(Foo) <=> D(bar) ;)"},
      {" states [ ] transitions [ ] ", "", "States(states [ ]) Transitions(transitions [ ])"},
      {" @children ", "", "ChildrenPlaceholder(@ children)"},
      // Keywords are words only where the dispatch tests them.
      {" for: 1; if: 2; property: 3; ", "",
       "Binding(for : BindingExpression(E(1) ;)) Binding(if : BindingExpression(E(2) ;)) "
       "Binding(property : BindingExpression(E(3) ;))"},
  };
  for (const auto& c : cases) check_body(c);
}

// A `{` after the colon can open an object literal or a code block. A name followed by `:` makes
// it a literal, and so does an empty `{}`; `{ a }` and `{ a; }` are code blocks. After a code
// block the `;` may be left out, after a plain expression it may not: `1 ^y` is reported at `y`,
// which then parses as a binding of its own.
TEST(ElementGrammar, BindingValues) {
  const GrammarCase cases[] = {
      {" x: { a: 1 }; ", "", "Binding(x : BindingExpression(E(ObjectLiteral({ ObjectMember(a : E(1)) })) ;))"},
      {" x: { a } ", "", "Binding(x : BindingExpression(CodeBlock({ E(Q(a)) })))"},
      {" x: {}; ", "", "Binding(x : BindingExpression(E(ObjectLiteral({ })) ;))"},
      {" x: { a; }; ", "", "Binding(x : BindingExpression(CodeBlock({ E(Q(a)) ; }) ;))"},
      {" x: 1 ^y: 2; ", "error: Syntax error: expected ';'\n",
       "Binding(x : BindingExpression(E(1))) Binding(y : BindingExpression(E(2) ;))"},
  };
  for (const auto& c : cases) check_body(c);
}

// The message follows from the choice between element and binding: `x = Rectangle { }` has a name
// and a `{`, so it becomes an element and the advice is `:=`, while `x = 42;` becomes a binding
// and the advice is `:`. The operator stays in the tree as it was written.
TEST(ElementGrammar, OldOperatorForms) {
  const GrammarCase cases[] = {
      {" x ^:= 42; ", "error: Parse error: expected an element after ':='. Use ':' instead of ':=' to set a binding\n",
       "Binding(x := BindingExpression(E(42) ;))"},
      {" x ^= Rectangle { } ", "error: Parse error: unexpected '='. Use ':=' instead of '=' to name an element\n",
       "SubElement(x = Element(Q(Rectangle) { }))"},
      {" x ^= 42; ", "error: Parse error: unexpected '='. Use ':' instead of '=' to set a binding\n",
       "Binding(x = BindingExpression(E(42) ;))"},
      // A dotted name after ':=' is an element even without its '{'; the failed
      // element sets the body's error flag, so 'Baz' is dropped silently.
      {" x := Foo.Bar ^Baz ", "error: Syntax error: expected '{'\n", "SubElement(x := Element(Q(Foo . Bar))) Baz"},
      {" x ^= Foo.Bar ^",
       "error: Parse error: unexpected '='. Use ':' instead of '=' to set a binding\n"
       "error: Syntax error: expected ';'\n",
       "Binding(x = BindingExpression(E(Q(Foo . Bar))))"},
      {" x := ^", "error: Syntax error: expected Identifier\n", "SubElement(x := Element(Q()))"},
  };
  for (const auto& c : cases) check_body(c);
}

// A body reports its first stray token and passes over further ones silently: `) ] ;` gives one
// message, and parsing goes on at `x: 1;`. Where a `for` or an `if` breaks off, empty nodes such
// as `SubElement(Element())` fill the missing places, so the parent still has those children, and
// the tokens that follow are read as members of their own.
TEST(ElementGrammar, Recovery) {
  const GrammarCase cases[] = {
      {" ^) ] ; x: 1; ", "error: Parse error\n", ") ] ; Binding(x : BindingExpression(E(1) ;))"},
      // The error flag belongs to one body: the child's does not silence the parent's.
      {" Foo { ^) } ^) ", "error: Parse error\nerror: Parse error\n", "SubElement(Element(Q(Foo) { ) })) )"},
      // An unknown word is reported at the token right after it, trivia included.
      {" x^ ", "error: Parse error\n", "x"},
      {" Foo^.Bar { } ", "error: Parse error\n", "Foo . SubElement(Element(Q(Bar) { }))"},
      {" public^ property <int> x; ", "error: Parse error\n",
       "public PropertyDeclaration(property < Type(Q(int)) > D(x) ;)"},
      {" for item ^x: 1; ", "error: Invalid 'for' syntax: there should be a 'in' token\n",
       "RepeatedElement(for D(item) E() SubElement(Element())) Binding(x : BindingExpression(E(1) ;))"},
      {" if a ^Foo {} ", "error: Syntax error: expected ':'\n",
       "ConditionalElement(if E(Q(a)) SubElement(Element())) SubElement(Element(Q(Foo) { }))"},
      {" ^match x ", "error: Error: Expected '{'\n", "match x"},
      // A missing type name is reported once: the '{' is still taken.
      {" x := ^{ y: 1; } ", "error: Syntax error: expected Identifier\n",
       "SubElement(x := Element(Q() { Binding(y : BindingExpression(E(1) ;)) }))"},
      // Two words before 'function' reach the function rule, which rejects the first.
      {" ^foo pure function f() {} ", "error: Unexpected identifier\n",
       "Function(foo pure function D(f) ( ) CodeBlock({ }))"},
      {" @foo ^", "error: Parse error: Expected @children\n", "@ foo"},
      // The '@' message does not set the flag, so the ';' is reported too.
      {" @ ^^; ", "error: Parse error: Expected @children\nerror: Parse error\n", "@ ;"},
  };
  for (const auto& c : cases) check_body(c);
}

// Starts from a whole component, because the outer body has to lack its brace as well. Two `^` at
// one place stand for two errors there.
TEST(ElementGrammar, NestedBodyWithoutClosingBrace) {
  // Both missing braces are reported at the end of input, where an editor shows them.
  GrammarCase c{"component C { Foo { x: 1; ^^",
                "error: Syntax error: expected '}'\nerror: Syntax error: expected '}'\n", ""};
  ParseResult r = check_parse(c);
  // Both bodies keep what was read, with no `}` in either.
  EXPECT_EQ(
      document_shape(r.root),
      "Component(component D(C) Element({ SubElement(Element(Q(Foo) { Binding(x : BindingExpression(E(1) ;))))))");
}

// The two operators have opposite defaults. After `:=` the answer is an element unless the value
// starts with something like `1`, ends in a dot or is a name followed by `;`. After `=` it is a
// binding unless a complete name is followed by `{`: `x = a.b {` is an element, `x = {` and `x = a
// . {` are not.
TEST(ElementGrammar, OperatorDecision) {
  struct Case {
    // Includes the name and the operator, since the parser still stands at `x` when the question
    // is asked.
    std::string text;
    bool after_colon_equal;
    bool sub_element;
  };
  const Case cases[] = {
      {"x :=", true, true},         {"x := {", true, true},     {"x := }", true, true},      {"x := Foo {", true, true},
      {"x := a.b.c {", true, true}, {"x := a.b.c", true, true}, {"x := a b", true, true},    {"x := a }", true, true},
      {"x := a ;", true, false},    {"x := 1", true, false},    {"x := a.", true, false},    {"x = a {", false, true},
      {"x = a.b {", false, true},   {"x = a", false, false},    {"x = a b", false, false},   {"x = a }", false, false},
      {"x =", false, false},        {"x = {", false, false},    {"x = a . {", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts as the wrong answer, so the check fails if the rule is never run.
    bool answer = !c.sub_element;
    ParseResult r = parse_with_rule(
        c.text, [&](DefaultParser& p) { answer = is_sub_element_after_operator(p, c.after_colon_equal); });
    EXPECT_EQ(answer, c.sub_element);
    EXPECT_EQ(child_kinds(r.root), "") << "looking ahead must not build nodes";
  }
}

}  // namespace
}  // namespace i_tarno_compiler::testing
