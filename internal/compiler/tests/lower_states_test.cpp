// State lowering: the state property, the chains of conditions of the
// properties states change, and transitions as their animations.
#include <gtest/gtest.h>

#include <string>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "compiler/expression_tree/pretty_print.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/lower_states.h"
#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler {
namespace {

std::string describe_animation(const PropertyAnimation& animation) {
  const auto* transition = std::get_if<PropertyAnimation::Transition>(&animation.value);
  if (!transition) return "static";
  std::string out = pretty_print_to_string(transition->state_ref) + " [";
  for (const auto& entry : transition->animations)
    out += fmt::format(" {}:{}", entry.state_id, i_tarno_compiler::debug_name(entry.direction));
  return out + " ]";
}

// The bindings of the component's tree whose names `shown` lists, with their
// priority and flags and their animation, then the diagnostics.
std::string lower_states_and_describe(std::string source, std::initializer_list<std::string_view> shown) {
  auto compiled = testing::compile_source(std::move(source));
  EXPECT_EQ(testing::describe_diagnostics(compiled), "");
  SymbolCounters counters;
  ForwardedReferenceCache cache;
  const auto app = compiled.component("App");
  passes::lower_states(app, *compiled.loader->type_register, {counters, cache}, compiled.diag);
  std::string out;
  recurse_elem<int>(app->root_element, 0, [&](const ElementRc& element, const int&) {
    EXPECT_TRUE(element->states.empty());
    EXPECT_TRUE(element->transitions.empty());
    for (std::string_view name : shown) {
      const BindingExpression* binding = element->binding(name);
      if (!binding) continue;
      out += fmt::format("{}.{}: {} (priority {}{}{})\n", element->id, name,
                         pretty_print_to_string(binding->expression), binding->priority,
                         binding->from_source ? ", from source" : "", binding->from_state ? ", from state" : "");
      if (binding->animation) out += fmt::format("  animate {}\n", describe_animation(*binding->animation));
    }
    return 0;
  });
  return out + testing::describe_diagnostics(compiled);
}

struct ShownCase {
  const char* source;
  std::initializer_list<std::string_view> shown;
  const char* expected;
};

void check_shown(std::span<const ShownCase> cases) {
  for (const ShownCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(lower_states_and_describe(c.source, c.shown), c.expected);
  }
}

TEST(LowerStates, StatesBecomeAStatePropertyAndConditionChains) {
  const ShownCase cases[] = {
      {R"tarno(
export component App {
    in property <bool> c;
    property <int> count;
    states [ pressed when c: { count: 5; } ]
}
)tarno",
       {"state", "count"},
       "root.state: if (root.c) { 1 } else { 0 } (priority 0)\n"
       "root.count: if ((root.state == 1)) { (5/* as int */) } else { (0/* as int */) } (priority 1, from source)\n"},
      // An element with its own "state" gets the next free name; the first
      // state whose condition holds wins.
      {R"tarno(
export component App {
    in property <bool> a;
    in property <bool> b;
    property <string> state;
    property <int> p: 3;
    states [
        first when a: { p: 1; }
        second when b: { p: 2; }
    ]
}
)tarno",
       {"state-1", "p"},
       "root.state-1: if (root.a) { 1 } else { if (root.b) { 2 } else { 0 } } (priority 0)\n"
       "root.p: if ((root.state-1 == 1)) { (1/* as int */) } else { if ((root.state-1 == 2)) { (2/* as int */) } "
       "else { (3/* as int */) } } (priority 1, from source)\n"},
      // A property bound through a plain two-way link falls back on the linked
      // property's value; one inherited from a base falls back on the base's
      // binding rebased onto the instance.
      {R"tarno(
component Base { in property <int> v: 42; }
export component App {
    in property <bool> c;
    property <int> q: 3;
    property <int> p <=> q;
    b := Base { }
    states [ s when c: { p: 1; b.v: 2; } ]
}
)tarno",
       {"p", "v"},
       "root.p: if ((root.state == 1)) { (1/* as int */) } else { (3/* as int */) } (priority 1, from source)\n"
       "b.v: if ((root.state == 1)) { (2/* as int */) } else { (42/* as int */) } (priority 1, from source)\n"},
  };
  check_shown(cases);
}

TEST(LowerStates, TransitionsBecomeAnimationsOfTheChangedProperties) {
  const ShownCase cases[] = {
      // With transitions the state property is a state record and the tests
      // read its current state; an explicit `in` and a catch-all `out` both
      // land in the list, and a catch-all skips what cannot be animated.
      {R"tarno(
export component App {
    in property <bool> c;
    property <int> count;
    property <string> label;
    states [
        pressed when c: {
            count: 5;
            label: "down";
            in { animate count { duration: 100ms; } }
            out { animate * { duration: 50ms; } }
        }
    ]
}
)tarno",
       {"count", "label"},
       "root.count: if ((root.state.current-state == 1)) { (5/* as int */) } else { (0/* as int */) } (priority 1, "
       "from source)\n"
       "  animate root.state [ 1:In 1:Out ]\n"
       "root.label: if ((root.state.current-state == 1)) { \"down\" } else { \"\" } (priority 1, from source)\n"},
      // A catch-all adds nothing where an explicit in-out animation covers
      // the state, nor to a property with an animation of its own.
      {R"tarno(
export component App {
    in property <bool> c;
    property <int> p;
    property <int> q;
    animate q { duration: 10ms; }
    states [
        s when c: {
            p: 1;
            q: 2;
            in-out { animate p { duration: 100ms; } }
            in { animate * { duration: 50ms; } }
        }
    ]
}
)tarno",
       {"p", "q"},
       "root.p: if ((root.state.current-state == 1)) { (1/* as int */) } else { (0/* as int */) } (priority 1, from "
       "source)\n"
       "  animate root.state [ 1:InOut ]\n"
       "root.q: if ((root.state.current-state == 1)) { (2/* as int */) } else { (0/* as int */) } (priority 1, from "
       "source)\n"
       "  animate static\n"},
  };
  check_shown(cases);
}

TEST(LowerStates, Errors) {
  struct Case {
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      // The link of `p` loops back on itself.
      {R"tarno(
export component App {
    in property <bool> c;
    property <int> p <=> p;
    states [ s when c: { p: 1; } ]
}
)tarno",
       "5:26: error: Cannot change the property 'p' in a state because it is initialized with a two-way binding\n"},
      {R"tarno(
export component App {
    in property <bool> c;
    property <int> p;
    property <int> q;
    states [ s when c: { p: 1; in { animate q { duration: 10ms; } } } ]
}
)tarno",
       "6:45: error: The property is not changed as part of this transition\n"},
      {R"tarno(
export component App {
    in property <bool> c;
    property <int> p;
    animate p { duration: 10ms; }
    states [ s when c: { p: 1; in { animate p { duration: 10ms; } } } ]
}
)tarno",
       "6:45: error: The property 'p' cannot have transition because it already has an animation\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(lower_states_and_describe(c.source, {}), c.expected);
  }
}

TEST(LowerStates, TransitionOfAnUnknownStateCountsForTheDefaultState) {
  auto compiled = testing::compile_source(R"tarno(
export component App {
    in property <bool> c;
    property <int> p;
    states [ s when c: { p: 1; in { animate p { duration: 10ms; } } } ]
}
)tarno");
  ASSERT_EQ(testing::describe_diagnostics(compiled), "");
  const auto root = compiled.component("App")->root_element;
  ASSERT_EQ(root->transitions.size(), 1u);
  root->transitions.front().state_id = "missing";
  SymbolCounters counters;
  ForwardedReferenceCache cache;
  passes::lower_states(compiled.component("App"), *compiled.loader->type_register, {counters, cache}, compiled.diag);
  EXPECT_EQ(testing::describe_diagnostics(compiled), "5:32: error: State 'missing' does not exist\n");
  const auto& animation = root->binding("p")->animation;
  ASSERT_TRUE(animation);
  EXPECT_EQ(describe_animation(*animation), "root.state [ 0:In ]");
}

}  // namespace
}  // namespace i_tarno_compiler
