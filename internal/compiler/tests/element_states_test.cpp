// States and transitions read from an element's syntax: the records, the
// names a state may set, and catch-all animations.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "compiler/object_tree/states/states.h"
#include "compiler/tests/component_fixture.h"

namespace i_tarno_compiler {
namespace {

// `C` has members of every visibility, some through its base, and children
// with ids, one nested; the body under test replaces `BODY`.
constexpr std::string_view kStatesSource = R"tarno(
component Base inherits Rectangle {
  out property <int> total;
  property <int> hidden;
  in property <int> size-in;
}
component C inherits Base {
  in-out property <float> level;
  in property <int> own-input;
  out property <int> own-output;
  in-out property <string> title;
  in-out property <angle> turn;
  callback clicked;
  label := Text { }
  box := Rectangle { inner := Rectangle { } }
  BODY
}
)tarno";

// `doc` owns the source text and the element tree the results refer to, so a Read has to outlive
// references taken from it. `diag` holds just what read_states_and_transitions reports; the
// loader's own messages stay in `doc`.
struct Read {
  std::unique_ptr<testing::Document> doc;
  BuildDiagnostics diag;
};

// Loads the fixed source with `body` in place of the marker, then runs the reader on component C.
// Parsing and loading must give no messages, otherwise a typing mistake in a test body could pass
// for a result of the reader. `legacy` decides whether `transitions [...]` blocks are accepted
// without an error.
Read read_states(std::string_view body, bool legacy = false) {
  std::string text(kStatesSource);
  // Four is the length of the marker `BODY`, which occurs once in the source.
  text.replace(text.find("BODY"), 4, body);
  Read r{testing::load_components(std::move(text)), {}};
  EXPECT_EQ(testing::render_diagnostics(r.doc->parsed.diags), "") << body;
  EXPECT_EQ(r.doc->describe(r.doc->diag), "") << body;
  read_states_and_transitions(r.doc->element_node("C"), r.doc->root("C"), legacy, *r.doc->tr, r.diag);
  return r;
}

// Writes a reference as `element.member`. An element with the id `root` or with none becomes
// `self`, so `level` reads as `self.level` while a member of a child reads as `label.color`.
std::string reference_text(const NamedReference& reference) {
  const std::string& id = reference.element()->id;
  return (id == "root" || id.empty() ? "self" : id) + "." + reference.name();
}

// State values and conditions are expected to be unresolved syntax, shown as source text in
// backticks. An expression of another kind yields its alternative name without backticks, so a
// value resolved too early fails the comparison.
std::string uncompiled_text(const testing::Document& doc, const Expression& expression) {
  const auto* uncompiled = expression.as<Expression::Uncompiled>();
  if (!uncompiled) return std::string(alternative_name(expression));
  return "`" + doc.source(uncompiled->node.span()) + "`";
}

// The animation element's type and the settings written in the block.
std::string state_animation_text(const Element& animation) {
  std::string out = animation.base_type.to_string() + "{";
  std::string_view separator;
  for (const auto& [key, binding] : animation.bindings) {
    // Bindings the block did not write are left out, so the text for `animate level { }` is
    // `PropertyAnimation{}` whatever else the element was given.
    if (!binding.from_source) continue;
    out += std::string(separator) + key;
    separator = ",";
  }
  return out + "}";
}

// One line per state, assignment, transition and animation.
std::string records(const testing::Document& doc, const Element& element) {
  // All states come first, then all transitions, each in stored order, so the expected strings
  // also check the order of the lists.
  std::string out;
  for (const auto& state : element.states) {
    out += "state '" + state.id + "'";
    if (state.condition) out += " when " + uncompiled_text(doc, *state.condition);
    out += "\n";
    for (const auto& change : state.property_changes)
      out += "  " + reference_text(change.property) + " = " + uncompiled_text(doc, change.value) + "\n";
  }
  for (const auto& transition : element.transitions) {
    out += fmt::format("{} '{}'\n", i_tarno_compiler::debug_name(transition.direction), transition.state_id);
    for (const auto& animated : transition.property_animations)
      out += fmt::format("  animate {} @`{}` {}\n", reference_text(animated.property),
                         doc.source(animated.location.span), state_animation_text(*animated.animation));
    if (transition.catch_all_property_animation)
      out += "  animate * " + state_animation_text(*transition.catch_all_property_animation->animation) + "\n";
  }
  return out;
}

// One body with the records and the diagnostics it must produce. The fields are views and own
// nothing; the tests here fill them from string literals.
struct StatesCase {
  std::string_view body;
  std::string_view records;
  std::string_view diagnostics;
};

// Compares records and diagnostics separately and carries on after a mismatch, since a rejected
// entry may or may not leave a record and both sides matter.
void check_states(const StatesCase& c, bool legacy = false) {
  SCOPED_TRACE(c.body);
  Read r = read_states(c.body, legacy);
  EXPECT_EQ(records(*r.doc, *r.doc->root("C")), c.records);
  EXPECT_EQ(r.doc->describe(r.diag), c.diagnostics);
}

// An error does not always drop the assignment. `nobody.x` and `box.inner.x` leave no record,
// while `label.nothing` and `own-input` have an element to refer to and keep theirs. Visibility
// depends on where the member is declared: `own-input` is an input of C itself and is refused,
// `size-in` is an input of Base and is accepted. For outputs it is the reverse, with `own-output`
// accepted and `total` refused. The callback `clicked` exists but does not count as a property.
TEST(States, StatesAndTheirAssignments) {
  const StatesCase cases[] = {
      {"states [ idle : { level: 1; } ]", "state 'idle'\n  self.level = `1;`\n", ""},
      {"states [ pressed when level > 1 : { label.color: red; title: \"x\"; } ]",
       "state 'pressed' when `level > 1`\n  label.color = `red;`\n  self.title = `\"x\";`\n", ""},
      {"states [ my_state : { } other : { } ]", "state 'my-state'\nstate 'other'\n", ""},
      // A child of a child is found by its id.
      {"states [ a : { inner.x: 5px; } ]", "state 'a'\n  inner.x = `5px;`\n", ""},
      // An input of a base and an output of the element itself may be set.
      {"states [ a : { size-in: 1; own-output: 2; } ]", "state 'a'\n  self.size-in = `1;`\n  self.own-output = `2;`\n",
       ""},
      {"states [ a : { nobody.x: 1; level: 2; } ]", "state 'a'\n  self.level = `2;`\n",
       "error: 'nobody' is not a valid element id @`nobody.x`\n"},
      {"states [ a : { box.inner.x: 1; } ]", "state 'a'\n",
       "error: 'box.inner.x' is not a valid property @`box.inner.x`\n"},
      {"states [ a : { label.nothing: 1; } ]", "state 'a'\n  label.nothing = `1;`\n",
       "error: 'nothing' not found in 'label' @`label.nothing`\n"},
      {"states [ a : { own-input: 1; total: 2; hidden: 3; } ]",
       "state 'a'\n  self.own-input = `1;`\n  self.total = `2;`\n  self.hidden = `3;`\n",
       "error: 'own-input' cannot be set in a state because it is 'in' @`own-input`\n"
       "error: 'total' cannot be set in a state because it is 'out' @`total`\n"
       "error: 'hidden' cannot be set in a state because it is 'private' @`hidden`\n"},
      {"states [ a : { clicked: 1; nothing: 2; label.clicked: 3; } ]",
       "state 'a'\n  self.clicked = `1;`\n  self.nothing = `2;`\n  label.clicked = `3;`\n",
       "error: 'clicked' is not a valid property @`clicked`\n"
       "error: 'nothing' is not a valid property @`nothing`\n"
       "error: 'clicked' not found in 'label' @`label.clicked`\n"},
  };
  for (const auto& c : cases) check_states(c);
}

TEST(States, SelectionLocatesTheStateNameAndTheKeyword) {
  Read r = read_states("states [ pressed when level > 1 : { } plain : { } ]");
  const auto& states = r.doc->root("C")->states;
  // Fatal on a mismatch, because the lines below index both states.
  ASSERT_EQ(states.size(), 2u);
  ASSERT_TRUE(states[0].selection.has_value());
  const auto* selection = std::get_if<ConditionLocation::StateSelection>(&states[0].selection->value);
  ASSERT_NE(selection, nullptr);
  EXPECT_EQ(r.doc->source(selection->name.span), "pressed");
  EXPECT_EQ(r.doc->source(selection->when.span), "when");
  // Compares the position as well as the text, so the span has to be the keyword in this body.
  EXPECT_EQ(selection->when.span.offset, r.doc->text.find("when level"));
  // A state without `when` has neither a condition nor a selection.
  EXPECT_FALSE(states[1].condition.has_value());
  EXPECT_FALSE(states[1].selection.has_value());
}

TEST(States, PropertyChangesKeepTheirNode) {
  Read r = read_states("states [ a : { level: 1; } ]");
  const auto& change = r.doc->root("C")->states.at(0).property_changes.at(0);
  EXPECT_EQ(change.node.kind(), SyntaxKind::StatePropertyChange);
  EXPECT_EQ(r.doc->source(change.node.span()), "level: 1;");
  // The same reference as every other use of the member.
  EXPECT_EQ(change.property, NamedReference::make(r.doc->root("C"), "level"));
}

// Two checks run on an animated name. `nothing` fails the lookup and then the test for animatable
// properties, so it is reported twice; `title` is found but is a string, so just the second check
// speaks. `nobody.x` is reported by the lookup alone. In the `level, turn` case one block is
// applied to a float and to an angle: `angle-interpolation` is refused for `level` and `bogus` for
// both, three errors in all, and both settings are still recorded on both elements.
TEST(States, Transitions) {
  const StatesCase cases[] = {
      // Each named property gets its own animation element from the one block.
      {"states [ a : { in { animate level, label.color { duration: 100ms; } } } ]",
       "state 'a'\nIn 'a'\n  animate self.level @`level` PropertyAnimation{duration}\n"
       "  animate label.color @`label.color` PropertyAnimation{duration}\n",
       ""},
      {"states [ a : { out { animate level { } } in-out { animate * { easing: ease; } } in_out { } } ]",
       "state 'a'\nOut 'a'\n  animate self.level @`level` PropertyAnimation{}\nInOut 'a'\n"
       "  animate * PropertyAnimation{easing}\nInOut 'a'\n",
       ""},
      {"states [ a : { in { animate nothing, title { duration: 1ms; } } } ]", "state 'a'\nIn 'a'\n",
       "error: 'nothing' is not a valid property @`nothing`\n"
       "error: 'nothing' is not a property that can be animated @`nothing`\n"
       "error: 'title' is not a property that can be animated @`title`\n"},
      {"states [ a : { in { animate nobody.x, box.inner.x { } } } ]", "state 'a'\nIn 'a'\n",
       "error: 'nobody' is not a valid element id @`nobody.x`\n"
       "error: 'box.inner.x' is not a valid property @`box.inner.x`\n"},
      // A member a state may not set is still animated.
      {"states [ a : { in { animate own-input { } } } ]",
       "state 'a'\nIn 'a'\n  animate self.own-input @`own-input` PropertyAnimation{}\n",
       "error: 'own-input' cannot be set in a state because it is 'in' @`own-input`\n"},
      // The settings of a block are checked once per animated property.
      {"states [ a : { in { animate level, turn { bogus: 1; angle-interpolation: shortest; } } } ]",
       "state 'a'\nIn 'a'\n"
       "  animate self.level @`level` PropertyAnimation{angle-interpolation,bogus}\n"
       "  animate self.turn @`turn` PropertyAnimation{angle-interpolation,bogus}\n",
       "error: The 'angle-interpolation' property is only allowed when animating angle properties "
       "@`angle-interpolation`\n"
       "error: Unknown property bogus in PropertyAnimation @`bogus`\n"
       "error: Unknown property bogus in PropertyAnimation @`bogus`\n"},
  };
  for (const auto& c : cases) check_states(c);
}

// A conflict needs the same state and an overlapping direction, and `in-out` overlaps both others.
// Thus `in` and `out` of a and `in` of b can stand together, while `in-out` followed by `out` in
// one state is an error with a note for the first.
TEST(States, CatchAllAnimations) {
  const StatesCase cases[] = {
      // Entering and leaving one state, and two states: no conflict.
      {"states [ a : { in { animate * { } } out { animate * { } } } b : { in { animate * { } } } ]",
       "state 'a'\nstate 'b'\nIn 'a'\n  animate * PropertyAnimation{}\nOut 'a'\n  animate * PropertyAnimation{}\n"
       "In 'b'\n  animate * PropertyAnimation{}\n",
       ""},
      // The second block of one transition is not built: its settings report nothing.
      {"states [ a : { in { animate * { duration: 1ms; } animate * { bogus: 1; } } } ]",
       "state 'a'\nIn 'a'\n  animate * PropertyAnimation{duration}\n",
       "error: Only one 'animate *' is allowed per state and direction @`*`\n"
       "note: The first 'animate *' is here @`*`\n"},
      // Across transitions both keep their animation.
      {"states [ a : { in-out { animate * { } } out { animate * { } } } ]",
       "state 'a'\nInOut 'a'\n  animate * PropertyAnimation{}\nOut 'a'\n  animate * PropertyAnimation{}\n",
       "error: Only one 'animate *' is allowed per state and direction @`*`\n"
       "note: The first 'animate *' is here @`*`\n"},
  };
  for (const auto& c : cases) check_states(c);
}

// Where the duplicate and its note point, by the position of each `*`.
TEST(States, DuplicateCatchAllPointsAtTheLaterStar) {
  const std::string_view cases[] = {
      "states [ a : { in { animate * { } animate * { } } } ]",
      "states [ a : { in-out { animate * { } } out { animate * { } } } ]",
      "states [ a : { in { animate * { } } } ] transitions [ in a : { animate * { } } ]",
  };
  for (std::string_view body : cases) {
    SCOPED_TRACE(body);
    // Legacy mode, because the `transitions` block of the third body would otherwise add an error
    // of its own and the count below would be three.
    Read r = read_states(body, true);
    // The fixed source has no `*`, so the first two found in the text are those of the body under
    // test.
    const std::size_t first = r.doc->text.find('*');
    const std::size_t second = r.doc->text.find('*', first + 1);
    ASSERT_EQ(r.diag.size(), 2u);
    const auto& error = r.diag.begin()[0];
    const auto& note = r.diag.begin()[1];
    EXPECT_EQ(error.level, DiagnosticLevel::Error);
    EXPECT_EQ(error.location.span.offset, second);
    EXPECT_EQ(note.level, DiagnosticLevel::Note);
    EXPECT_EQ(note.location.span.offset, first);
  }
}

// The `transitions` list stands first in the body, yet its entries come last in the records. State
// `b` is declared nowhere, and `Out 'b'` is recorded all the same without a message.
TEST(States, TransitionsBlocks) {
  const std::string_view body =
      "transitions [ in a : { animate level { } } out b : { animate * { } } ] "
      "states [ a : { out { animate * { } } } ]";
  // Blocks of a `transitions` list follow those of the states, with their own state names.
  const std::string_view expected =
      "state 'a'\nOut 'a'\n  animate * PropertyAnimation{}\nIn 'a'\n"
      "  animate self.level @`level` PropertyAnimation{}\nOut 'b'\n  animate * PropertyAnimation{}\n";
  check_states({body, expected, ""}, true);
  // Without legacy mode the block is refused with one error spanning all of it, but it is still
  // read and the records are the same.
  check_states(
      {body, expected,
       "error: 'transitions' block are no longer supported. Use 'in {...}' and 'out {...}' directly in the state "
       "definition @`transitions [ in a : { animate level { } } out b : { animate * { } } ]`\n"},
      false);
}

// The catch-all rule spans both syntaxes: `in-out` in the list overlaps the `in` written inside
// state a. Legacy mode keeps the message about the block itself out of the result.
TEST(States, TransitionsBlockMeetsACatchAllOfAState) {
  check_states({"states [ a : { in { animate * { } } } ] transitions [ in-out a : { animate * { } } ]",
                "state 'a'\nIn 'a'\n  animate * PropertyAnimation{}\nInOut 'a'\n  animate * PropertyAnimation{}\n",
                "error: Only one 'animate *' is allowed per state and direction @`*`\n"
                "note: The first 'animate *' is here @`*`\n"},
               true);
}

TEST(States, TransitionKeepsItsNode) {
  Read r = read_states("states [ a : { in { } } ]");
  const auto& transition = r.doc->root("C")->transitions.at(0);
  EXPECT_EQ(transition.node.kind(), SyntaxKind::Transition);
  EXPECT_EQ(r.doc->source(transition.node.span()), "in { }");
}

// Lookups walk the base chain; a component that inherits itself ends it.
TEST(States, ComponentInheritingItselfStillReportsUnknownNames) {
  // Loads by hand instead of using read_states, since the base type has to change between loading
  // and reading.
  auto doc = testing::load_components(
      std::string(kStatesSource)
          .replace(std::string(kStatesSource).find("BODY"), 4, "states [ a : { nothing: 1; in { animate x { } } } ]"));
  const ElementRc& root = doc->root("C");
  // C now has itself as its base in place of Base, so a lookup that misses in C comes to C again.
  root->base_type = ElementType::component(doc->components.at("C"));
  // Break the cycle at the end, or the component never goes away.
  struct Unlink {
    Element& element;
    // Also runs when the ASSERT below returns early. `unlink` is declared after `doc`, so it is
    // destroyed while the element still exists.
    ~Unlink() { element.base_type = ElementType::error(); }
  } unlink{*root};
  BuildDiagnostics diag;
  read_states_and_transitions(doc->element_node("C"), root, false, *doc->tr, diag);
  // The chain no longer reaches Rectangle, so `x` is unknown too; it is reported once by the
  // lookup and once as not animatable.
  EXPECT_EQ(doc->describe(diag),
            "error: 'nothing' is not a valid property @`nothing`\n"
            "error: 'x' is not a valid property @`x`\n"
            "error: 'x' is not a property that can be animated @`x`\n");
  ASSERT_EQ(root->states.size(), 1u);
  EXPECT_EQ(root->states[0].property_changes.size(), 1u);
}

}  // namespace
}  // namespace i_tarno_compiler
