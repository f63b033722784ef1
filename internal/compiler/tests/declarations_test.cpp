// Property, callback and function declarations and callback connections.
#include <gtest/gtest.h>

#include "compiler/syntax/parser/grammar.h"
#include "grammar_check.h"

namespace i_tarno_compiler::testing {
namespace {

// A type may be left out only beside a two-way binding. Without one the error sits at the name,
// yet parsing goes on and the node still takes the name, any binding and the semicolon.
TEST(DeclarationGrammar, Properties) {
  // Each case holds the input, the expected messages and the expected tree. The carets in the
  // input number the same as the messages and stand where the errors belong; they are not part of
  // the tree. A missing name leaves an empty D(), and a missing semicolon still leaves a complete
  // node before it.
  const GrammarCase cases[] = {
      {" in-out property <int> value: 42; ", "",
       "PropertyDeclaration(in-out property < Type(Q(int)) > D(value) : BindingExpression(E(42) ;))"},
      {" in_out property <int> value; ", "", "PropertyDeclaration(in_out property < Type(Q(int)) > D(value) ;)"},
      {" private property <bool> flag; ", "", "PropertyDeclaration(private property < Type(Q(bool)) > D(flag) ;)"},
      {" property <[{a: int}]> list; ", "",
       "PropertyDeclaration(property < Type(ArrayType([ Type(ObjectType({ ObjectTypeMember(a : Type(Q(int))) })) ])) > "
       "D(list) ;)"},
      {" property value <=> other.prop; ", "",
       "PropertyDeclaration(property D(value) TwoWayBinding(<=> E(Q(other . prop)) ;))"},
      {" out property <int> x <=> a.b; ", "",
       "PropertyDeclaration(out property < Type(Q(int)) > D(x) TwoWayBinding(<=> E(Q(a . b)) ;))"},
      {" property ^value; ",
       "error: Missing type. The syntax to declare a property is `property <type> name;`. Only two way bindings can "
       "omit the type\n",
       "PropertyDeclaration(property D(value) ;)"},
      {" property ^value: 1; ",
       "error: Missing type. The syntax to declare a property is `property <type> name;`. Only two way bindings can "
       "omit the type\n",
       "PropertyDeclaration(property D(value) : BindingExpression(E(1) ;))"},
      {" property <int> ^; ", "error: Syntax error: expected Identifier\n",
       "PropertyDeclaration(property < Type(Q(int)) > D() ;)"},
      {" property <int> x ^", "error: Syntax error: expected ';'\n",
       "PropertyDeclaration(property < Type(Q(int)) > D(x))"},
  };
  for (const auto& c : cases) check_body(c);
}

TEST(DeclarationGrammar, PropertyRuleAlone) {
  // The lambda fits the two-argument rule to the one-argument form check_rule takes. With the
  // second argument empty, the qualifiers in front of the keyword still end up inside the node, as
  // "in out" shows.
  auto rule = [](DefaultParser& p) { parse_property_declaration(p, std::nullopt); };
  const GrammarCase cases[] = {
      // Conflicting qualifiers are left for later stages to judge.
      {"in out property <int> x;", "", "PropertyDeclaration(in out property < Type(Q(int)) > D(x) ;)"},
      // Without 'property' no node is built and the qualifiers stay outside.
      {"in ^foo x;", "error: Expected 'property' keyword\n", "in foo x ;"},
  };
  for (const auto& c : cases) check_rule(c, rule);
}

// A parameter is either a bare type or a name, a colon and a type, so "string" becomes a Type
// while "index: int" gets a D(index) first. A trailing comma and an empty list are both accepted.
TEST(DeclarationGrammar, Callbacks) {
  // A return type without parentheses and an alias with them are both errors, but the rest of the
  // declaration is still parsed into the node. In "f(int int)" the second int draws two errors at
  // once, for the missing ')' and then the missing ';'. The node ends there, so "int ) ;" is left
  // outside it, and the stray ')' gives the third error.
  const GrammarCase cases[] = {
      {" callback clicked; ", "", "CallbackDeclaration(callback D(clicked) ;)"},
      {" callback edited(string, index: int) -> bool; ", "",
       "CallbackDeclaration(callback D(edited) ( CallbackDeclarationParameter(Type(Q(string))) , "
       "CallbackDeclarationParameter(D(index) : Type(Q(int))) ) -> ReturnType(Type(Q(bool))) ;)"},
      {" pure callback f(int); ", "",
       "CallbackDeclaration(pure callback D(f) ( CallbackDeclarationParameter(Type(Q(int))) ) ;)"},
      {" callback f(int,); ", "",
       "CallbackDeclaration(callback D(f) ( CallbackDeclarationParameter(Type(Q(int))) , ) ;)"},
      {" callback f(); ", "", "CallbackDeclaration(callback D(f) ( ) ;)"},
      {" callback c <=> other.g; ", "", "CallbackDeclaration(callback D(c) TwoWayBinding(<=> E(Q(other . g))) ;)"},
      // The type then stands without `ReturnType`.
      {" callback f -> ^int; ",
       "error: Callback with return value must be declared with parentheses e.g. 'callback foo() -> int;'\n",
       "CallbackDeclaration(callback D(f) -> Type(Q(int)) ;)"},
      {" callback f() ^<=> other.g; ",
       "error: When declaring a callback alias, one must omit parentheses. e.g. 'callback foo <=> other.bar;'\n",
       "CallbackDeclaration(callback D(f) ( ) TwoWayBinding(<=> E(Q(other . g))) ;)"},
      {" callback f(int ^^int^); ",
       "error: Syntax error: expected ')'\nerror: Syntax error: expected ';'\nerror: Parse error\n",
       "CallbackDeclaration(callback D(f) ( CallbackDeclarationParameter(Type(Q(int)))) int ) ;"},
  };
  for (const auto& c : cases) check_body(c);
}

// The qualifiers pure and public are accepted in either order and kept in the order written. A
// body or a semicolon must end the function; when the input stops before either, the node is still
// built from what was read.
TEST(DeclarationGrammar, Functions) {
  const GrammarCase cases[] = {
      {" pure public function f(a: int, b: int,) -> int { a + b } ", "",
       "Function(pure public function D(f) ( ArgumentDeclaration(D(a) : Type(Q(int))) , "
       "ArgumentDeclaration(D(b) : Type(Q(int))) , ) -> ReturnType(Type(Q(int))) "
       "CodeBlock({ E(BinaryExpression(E(Q(a)) + E(Q(b)))) }))"},
      {" public pure function g(); ", "", "Function(public pure function D(g) ( ) ;)"},
      {" protected function h() ^", "error: Expected function body or semicolon\n",
       "Function(protected function D(h) ( ))"},
      // Without '(' the arguments and return type are skipped entirely.
      {" function f ^^^-> int; ",
       "error: Syntax error: expected '('\nerror: Expected function body or semicolon\nerror: Parse error\n",
       "Function(function D(f)) -> int ;"},
  };
  for (const auto& c : cases) check_body(c);
}

TEST(DeclarationGrammar, FunctionRuleAlone) {
  // Called directly, the rule can meet words that the body tests above never put in front of a
  // function. An identifier it does not accept as a qualifier, here private or foo, is reported
  // but kept in the node, and the function after it parses as usual.
  auto rule = [](DefaultParser& p) { parse_function(p, std::nullopt); };
  const GrammarCase cases[] = {
      {"^private function f() {}", "error: Unexpected identifier\n",
       "Function(private function D(f) ( ) CodeBlock({ }))"},
      {"^foo pure function f() {}", "error: Unexpected identifier\n",
       "Function(foo pure function D(f) ( ) CodeBlock({ }))"},
  };
  for (const auto& c : cases) check_rule(c, rule);
}

// What follows the arrow decides whether a semicolon is needed: a code block may end without one,
// an expression may not.
TEST(DeclarationGrammar, CallbackConnections) {
  // A brace after the arrow can open either form. "{ x: 1, y: 2 }" is read as an object literal
  // and so takes the semicolon of an expression, while an empty "{}" is a code block. Arguments
  // are bare names without types, and a trailing comma is allowed.
  const GrammarCase cases[] = {
      {" clicked => { root.count += 1; } ", "",
       "CallbackConnection(clicked => CodeBlock({ E(SelfAssignment(E(Q(root . count)) += E(1))) ; }))"},
      {" edited(text) => { } ", "", "CallbackConnection(edited ( D(text) ) => CodeBlock({ }))"},
      {" edited(a, b,) => { }; ", "", "CallbackConnection(edited ( D(a) , D(b) , ) => CodeBlock({ }) ;)"},
      {" compute(a, b) => a + b; ", "",
       "CallbackConnection(compute ( D(a) , D(b) ) => E(BinaryExpression(E(Q(a)) + E(Q(b)))) ;)"},
      {" make => { x: 1, y: 2 }; ", "",
       "CallbackConnection(make => E(ObjectLiteral({ ObjectMember(x : E(1) ,) ObjectMember(y : E(2)) })) ;)"},
      {" f => {} ", "", "CallbackConnection(f => CodeBlock({ }))"},
      {" f() => a ^", "error: Syntax error: expected ';'\n", "CallbackConnection(f ( ) => E(Q(a)))"},
  };
  for (const auto& c : cases) check_body(c);
}

}  // namespace
}  // namespace i_tarno_compiler::testing
