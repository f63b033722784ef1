// States, transitions and property animations, and how their lists recover.
#include <gtest/gtest.h>

#include "grammar_check.h"

namespace i_tarno_compiler::testing {
namespace {

// States follow each other without a separator, and `when` with its condition is optional. A word
// other than `animate` inside a transition is reported and kept as a loose token, and the
// transition still closes at its own '}'.
TEST(StatesGrammar, States) {
  // Each '^' pairs with one expected diagnostic, in order, and is not part of the expected tree.
  // Two in a row mean two errors at the same place.
  const GrammarCase cases[] = {
      {" states [ pressed when area.pressed : { color: red; } ] ", "",
       "States(states [ State(D(pressed) when E(Q(area . pressed)) : { "
       "StatePropertyChange(Q(color) : BindingExpression(E(Q(red)) ;)) }) ])"},
      {" states [ a : { x: 1; in { animate x { duration: 1s; } } } ] ", "",
       "States(states [ State(D(a) : { StatePropertyChange(Q(x) : BindingExpression(E(1) ;)) "
       "Transition(in { PropertyAnimation(animate Q(x) { Binding(duration : BindingExpression(E(1s) ;)) }) }) }) ])"},
      {" states [ a : { } b when c : { t.x: 1; } ] ", "",
       "States(states [ State(D(a) : { }) State(D(b) when E(Q(c)) : { "
       "StatePropertyChange(Q(t . x) : BindingExpression(E(1) ;)) }) ])"},
      // A direction word not followed by '{' is a property name.
      {" states [ a : { in: 1; } ] ", "",
       "States(states [ State(D(a) : { StatePropertyChange(Q(in) : BindingExpression(E(1) ;)) }) ])"},
      {" states [ a : { in { x^ } } ] ", "error: Expected 'animate'\n",
       "States(states [ State(D(a) : { Transition(in { x }) }) ])"},
  };
  for (const auto& c : cases) check_body(c);
}

// A state that fails ends the whole list, not just itself. In the second row the missing '{'
// closes the State after its colon, the list then reports the missing ']', and the enclosing
// element meets "x ]" as stray tokens.
TEST(StatesGrammar, StateRecovery) {
  const GrammarCase cases[] = {
      // The failed change consumes the state's '}' and ends the list; 'b : { }'
      // is then a binding of the element and the ']' a stray token.
      {" states [ a : { x: ^} ^b : { } ^] ",
       "error: invalid expression\nerror: Syntax error: expected ']'\nerror: Parse error\n",
       "States(states [ State(D(a) : { Q(x) : BindingExpression(E()) })) Binding(b : BindingExpression(CodeBlock({ "
       "}))) ]"},
      {" states [ a : ^^x^ ] ",
       "error: Syntax error: expected '{'\nerror: Syntax error: expected ']'\nerror: Parse error\n",
       "States(states [ State(D(a) :)) x ]"},
  };
  for (const auto& c : cases) check_body(c);
}

// Four brackets are open when the input ends, but just two errors result: the ']' of the list and
// the '}' of the element. The transition and the state close silently.
TEST(StatesGrammar, StateListCutByEndOfInput) {
  GrammarCase c{"component C { states [ a : { in { ^^",
                "error: Syntax error: expected ']'\nerror: Syntax error: expected '}'\n", ""};
  // Uses a whole component, because the input has to end inside the nested lists. The row's shape
  // is left empty and the returned tree is compared instead.
  ParseResult r = check_parse(c);
  EXPECT_EQ(document_shape(r.root),
            "Component(component D(C) Element({ States(states [ State(D(a) : { Transition(in {)))))");
}

// Here a transition names its state, unlike one written inside a state. An unknown direction ends
// the list, so "a : { }" after `foo` becomes a binding of the element, with an empty code block as
// its value. A stray token inside a transition's body is merely skipped: after `1` the animation
// still parses.
TEST(StatesGrammar, Transitions) {
  const GrammarCase cases[] = {
      {" transitions [ in pressed : { animate color { duration: 1s; } } out pressed : { } ] ", "",
       "Transitions(transitions [ Transition(in D(pressed) : { PropertyAnimation(animate Q(color) { "
       "Binding(duration : BindingExpression(E(1s) ;)) }) }) Transition(out D(pressed) : { }) ])"},
      {" transitions [ in_out a : { } in-out b : { } ] ", "",
       "Transitions(transitions [ Transition(in_out D(a) : { }) Transition(in-out D(b) : { }) ])"},
      {" transitions [ ^^foo^ a : { } ] ",
       "error: Expected 'in', 'out', or 'in-out' to declare a transition\nerror: Syntax error: expected ']'\n"
       "error: Parse error\n",
       "Transitions(transitions [) foo Binding(a : BindingExpression(CodeBlock({ }))) ]"},
      {" transitions [ in a : ^^x^ ] ",
       "error: Syntax error: expected '{'\nerror: Syntax error: expected ']'\nerror: Parse error\n",
       "Transitions(transitions [ Transition(in D(a) :)) x ]"},
      {" transitions [ in a : { 1^ animate x { } } ] ", "error: Expected 'animate'\n",
       "Transitions(transitions [ Transition(in D(a) : { 1 PropertyAnimation(animate Q(x) { }) }) ])"},
  };
  for (const auto& c : cases) check_body(c);
}

// A binding written with '=' or ':=' is reported but still becomes a Binding with its value.
// Anything else is passed over with one error per token: "a := Foo {" gives four. The skipped '{'
// is not counted as nesting, so the next '}' closes the animation.
TEST(StatesGrammar, Animations) {
  const GrammarCase cases[] = {
      {" animate * { duration: 250ms; } ", "",
       "PropertyAnimation(animate * { Binding(duration : BindingExpression(E(250ms) ;)) })"},
      {" animate x, y.z { } ", "", "PropertyAnimation(animate Q(x) , Q(y . z) { })"},
      {" animate x { duration ^= 1s; } ",
       "error: Parse error: unexpected '='. Use ':' instead of '=' to set a binding\n",
       "PropertyAnimation(animate Q(x) { Binding(duration = BindingExpression(E(1s) ;)) })"},
      {" animate x { a ^:= 1; } ",
       "error: Parse error: expected an element after ':='. Use ':' instead of ':=' to set a binding\n",
       "PropertyAnimation(animate Q(x) { Binding(a := BindingExpression(E(1) ;)) })"},
      // The element's own '}' ends the animation early.
      {" animate x { Rectangle^ {^ } ",
       "error: Only bindings are allowed in animations\nerror: Only bindings are allowed in animations\n",
       "PropertyAnimation(animate Q(x) { Rectangle { })"},
      {" animate x { a^ :=^ Foo^ {^ } ",
       "error: Only bindings are allowed in animations\nerror: Only bindings are allowed in animations\n"
       "error: Only bindings are allowed in animations\nerror: Only bindings are allowed in animations\n",
       "PropertyAnimation(animate Q(x) { a := Foo { })"},
  };
  for (const auto& c : cases) check_body(c);
}

}  // namespace
}  // namespace i_tarno_compiler::testing
