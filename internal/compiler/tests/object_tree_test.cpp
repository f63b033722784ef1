// The element record: bindings, lookups through the base chain, named
// references, binding merges, and walks over cyclic inheritance.
#include "compiler/object_tree/component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/loader/typeloader.h"
#include "compiler/namedreference/constness.h"
#include "compiler/tests/object_model_util.h"
#include "compiler/tests/parse_util.h"

namespace i_tarno_compiler {
namespace {

using testing::builtin_type;
using testing::declared;
using testing::make_component;
using testing::make_element;
using testing::number;

// A hook around an invalid expression with its synthetic flag set: an entry in the bindings map
// that the lookups below must treat as no binding.
Expression synthetic_hook(std::string id) { return Expression::DebugHook{Expression::Invalid{}, std::move(id), true}; }

// The default priority of 1 makes an ordinary binding; the tests pass 0 for a weak one, or a
// higher number to see it carried along.
BindingExpression binding_with(Expression e, std::int32_t priority = 1) {
  BindingExpression b(std::move(e));
  b.priority = priority;
  return b;
}

TwoWayBinding link_to(const NamedReference& r) { return TwoWayBinding{TwoWayBinding::Property{r, {}}}; }

TEST(NamedReference, UniquePerElementAndName) {
  auto a = make_element({}, "a");
  auto b = make_element({}, "b");
  EXPECT_EQ(NamedReference::make(a, "count"), NamedReference::make(a, "count"));
  EXPECT_NE(NamedReference::make(a, "count"), NamedReference::make(b, "count"));
  EXPECT_NE(NamedReference::make(a, "count"), NamedReference::make(a, "other"));
  // Equal references must hash alike, or a hashed container keyed by them would hold one property
  // twice.
  EXPECT_EQ(NamedReference::make(a, "count").hash(), NamedReference::make(a, "count").hash());

  EXPECT_FALSE(a->named_references.is_referenced("count"));  // only the container holds it now
  EXPECT_FALSE(a->named_references.is_referenced("unknown"));
  // Keeping the reference in a variable is what turns the answer to true: being registered is not
  // enough, someone besides the container has to hold the record.
  auto held = NamedReference::make(a, "count");
  EXPECT_TRUE(a->named_references.is_referenced("count"));
  // The geometry records are references too.
  EXPECT_TRUE(a->named_references.is_referenced("width"));
  EXPECT_EQ(a->geometry_props->x.element(), a);
}

// Handing references over moves the records: holders see the new element
// and name, the old element registers what stayed, and a name the target
// already registers is left in place and reported; with few references and
// with enough to be looked up by index, and with new names held in line and
// ones too long for that.
TEST(NamedReference, HandOverMovesRecordsAndLeavesClashes) {
  // This prefix is 30 bytes long, so with "move0" the new name has 35 and no longer fits the 31
  // bytes a key holds in line. With "a-" even "a-move23" takes just 8.
  const std::string long_prefix = "an-element-with-a-long-prefix-";
  // A count of 3 puts 3 + 3 + 1 = 7 named references on `a` besides its geometry, and a count of
  // 24 puts 49 there, which covers both ways of looking names up.
  for (const auto& [count, prefix] : {std::pair<std::size_t, std::string>{3, "a-"}, {24, "a-"}, {24, long_prefix}}) {
    SCOPED_TRACE(prefix + std::to_string(count));
    auto a = make_element({}, "a");
    auto root = make_element({}, "root");
    // Registered on the target before the hand-over, and held for the whole round, so that the
    // renamed "clash" finds its new name occupied.
    const NamedReference registered = NamedReference::make(root, prefix + "clash");
    std::vector<NamedReference> moving, staying;
    for (std::size_t i = 0; i < count; ++i) {
      moving.push_back(NamedReference::make(a, "move" + std::to_string(i)));
      staying.push_back(NamedReference::make(a, "stay" + std::to_string(i)));
    }
    const NamedReference clash = NamedReference::make(a, "clash");
    // Lives outside the callback because the callback returns a pointer to it, which must stay
    // valid after the return. Each renamed reference overwrites it.
    NameKey new_name;
    const auto clashes = a->named_references.hand_over(root, [&](const NameKey& name) -> const NameKey* {
      // A null result means that the reference stays with `a`. The "stay" names and the geometry
      // names take this way and are not reported as clashes.
      if (!name.starts_with("move") && name != "clash") return nullptr;
      new_name = prefix + std::string(name);
      return &new_name;
    });
    ASSERT_EQ(clashes.size(), 1u);
    EXPECT_EQ(clashes[0].left, clash);
    EXPECT_EQ(clashes[0].registered, registered);
    EXPECT_EQ(clash.element(), a);
    EXPECT_EQ(clash.name(), "clash");
    // The reference left behind must still be registered under its old name; otherwise this call
    // would make a second record and the two would differ.
    EXPECT_EQ(NamedReference::make(a, "clash"), clash);
    EXPECT_EQ(NamedReference::make(root, prefix + "clash"), registered);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string name = "move" + std::to_string(i);
      EXPECT_EQ(moving[i].element(), root);
      EXPECT_EQ(moving[i].name(), prefix + name);
      // Asking the target for the new name has to give the very record that moved, not a new one
      // beside it.
      EXPECT_EQ(NamedReference::make(root, prefix + name), moving[i]);
      EXPECT_TRUE(root->named_references.is_referenced(prefix + name));
      // Besides moving, the record must leave the old element's register, so that the old name no
      // longer counts as used there.
      EXPECT_FALSE(a->named_references.is_referenced(name));
      EXPECT_EQ(NamedReference::make(a, "stay" + std::to_string(i)), staying[i]);
    }
  }
}

// Names alike in length and first bytes, a prefix of another, the empty
// name and bytes above 127 stay apart, before and after the element holds
// enough references to be looked up by index; so do names at the length a
// key holds in line (31 bytes) and past it, which differ only in their last
// byte or in length. Each is found by its text and by a key of it.
TEST(NamedReference, LookalikeNamesStayApart) {
  const std::string at_limit = "rectangle-123-layoutinfo-h-1234";
  ASSERT_EQ(at_limit.size(), NameKey::kInline);
  // The last six names sit around the limit: two of 31 bytes that differ in the last byte, two of
  // 32 that do the same, one of 33, and one of 32 that lacks the first byte. Neither a comparison
  // of leading bytes nor one of length alone could tell all of these apart.
  const std::vector<std::string> names = {
      "",           "x",           "xx",           "layoutinfo-h", "layoutinfo-v",  "layoutinfo-h2",
      "abcdefg",    "abcdefh",     "abcdefgh",     "abcdefgi",     "\xff\x01",      "\xff\x02",
      "width",      "widthx",      "rectangle-10-x", "rectangle-10-y", "rectangle-1-x", "rectangle-100-x",
      at_limit,     at_limit.substr(0, 30) + "5", at_limit + "5", at_limit + "6", at_limit + "56",
      at_limit.substr(1) + "45",
  };
  auto a = make_element({}, "a");
  std::vector<NamedReference> made;
  // Earlier names are asked for again after every addition, so a record lost or mixed up when the
  // lookup changes its method is caught at the step where it happens.
  for (const std::string& name : names) {
    made.push_back(NamedReference::make(a, name));
    // Every earlier name is still found, and found as itself.
    for (std::size_t i = 0; i < made.size(); ++i) {
      EXPECT_EQ(NamedReference::make(a, names[i]), made[i]) << names[i];
      // This variant is given a finished key instead of text, and must arrive at the same record.
      EXPECT_EQ(NamedReference::make_taking_name(a, NameKey(names[i])), made[i]) << names[i];
      EXPECT_EQ(made[i].name(), names[i]);
    }
  }
  // Compares each pair once, which for the 24 names makes 24 * 23 / 2 = 276 comparisons. Finding
  // every name again would not by itself prove that two names don't share a record.
  for (std::size_t i = 0; i < made.size(); ++i)
    for (std::size_t j = i + 1; j < made.size(); ++j) EXPECT_NE(made[i], made[j]) << names[i] << " / " << names[j];
}

TEST(NamedReference, DeadElementIsCheckedOrStops) {
  auto element = make_element({}, "gone");
  auto reference = NamedReference::make(element, "count");
  // Drops the one owner. The reference does not keep its element alive, but it does keep the name,
  // which is why the messages below can still say "count".
  element.reset();
  EXPECT_EQ(reference.try_element(), nullptr);
  EXPECT_EQ(reference.debug_string(), "<null>.count");
  // The death checks run their statement in a child process, so the test goes on after each.
  // `try_element` is the way to ask without stopping.
  EXPECT_DEATH(reference.element(), "internal error: count: NamedReference to a dead element");
  EXPECT_DEATH(reference.ty(), "count: NamedReference to a dead element");
  EXPECT_DEATH(reference.mark_as_set(), "count: NamedReference to a dead element");
}

TEST(NamedReference, DeclaredNameAndType) {
  auto base = make_component("Base", builtin_type("Rectangle"));
  base->root_element->property_declarations.emplace("shown", declared(Type::simple(TypeKind::Int32)));
  auto element = make_element(ElementType::component(base), "e");
  auto shadow = declared(Type::simple(TypeKind::String));
  // The declaration is stored under the key "shown-1" while the source spells it "shown". The map
  // filled below leads from the written name to the key, and both have to agree.
  shadow.written_name = "shown";
  element->property_declarations.emplace("shown-1", shadow);
  element->written_name_keys.emplace("shown", "shown-1");
  EXPECT_EQ(NamedReference::make(element, "shown-1").declared_name(), "shown");
  // Taken as a key, "shown" is not declared on the element itself, so it refers to the base's
  // integer. The string that shadows it is reached through "shown-1" alone, as the types below
  // confirm.
  EXPECT_EQ(NamedReference::make(element, "shown").declared_name(), "shown");
  EXPECT_EQ(NamedReference::make(element, "width").declared_name(), "width");
  EXPECT_EQ(NamedReference::make(element, "shown-1").ty(), Type::simple(TypeKind::String));
  EXPECT_EQ(NamedReference::make(element, "shown").ty(), Type::simple(TypeKind::Int32));
}

TEST(NamedReference, Constness) {
  auto target = make_element({}, "t");
  target->property_declarations.emplace("value", declared(Type::simple(TypeKind::Int32)));
  // One situation for a property "p" of a fresh element. `setup` changes that element after "p" is
  // declared, and `constant` is the answer expected.
  struct Case {
    std::string name;
    std::function<void(Element&)> setup;
    // False asks the question without regard to the element's binding: the same unanalysed binding
    // gives "not constant" when checked and "constant" when not.
    bool check_binding;
    bool constant;
  };
  const Case cases[] = {
      {"plain declaration", [](Element&) {}, true, true},
      {"exposed in-out", [](Element& e) { e.property_declarations.at("p").exposed_in_api = true; }, true, false},
      {"exposed out",
       [](Element& e) {
         e.property_declarations.at("p").exposed_in_api = true;
         // Exposure alone does not make a property change: an exposed output is still constant,
         // while an exposed in-out can be written from outside.
         e.property_declarations.at("p").visibility = PropertyVisibility::Output;
       },
       true, true},
      {"hook on the element", [](Element& e) { e.bindings.emplace("p", binding_with(synthetic_hook("h"))); }, true,
       false},
      {"binding without analysis", [](Element& e) { e.bindings.emplace("p", binding_with(number(1))); }, true, false},
      {"binding without analysis, unchecked", [](Element& e) { e.bindings.emplace("p", binding_with(number(1))); },
       false, true},
      {"set", [](Element& e) { e.property_analysis["p"].is_set = true; }, true, false},
      {"link to model data",
       [](Element& e) {
         BindingExpression b(Expression::Invalid{});
         // The analysis calls the binding itself constant, so the expected "not constant" can come
         // from nothing but the link to model data.
         b.analysis.emplace().is_const = true;
         b.two_way_bindings.push_back(TwoWayBinding{TwoWayBinding::ModelData{{}, {}}});
         e.bindings.emplace("p", b);
       },
       true, false},
      {"link to a constant property",
       [&](Element& e) {
         BindingExpression b(Expression::Invalid{});
         b.analysis.emplace().is_const = true;
         // The mirror of the case above: here the link leads to a property that is constant
         // itself, and so the answer stays "constant".
         b.two_way_bindings.push_back(link_to(NamedReference::make(target, "value")));
         e.bindings.emplace("p", b);
       },
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto element = make_element({}, "e");
    element->property_declarations.emplace("p", declared(Type::simple(TypeKind::Int32)));
    c.setup(*element);
    if (c.check_binding) {
      // Asked of the element, with its entries at hand, the answer is the
      // same, and no reference is registered for the question.
      OwnEntries own;
      // A missing entry leaves the pointer null, which tells the callee that the element has no
      // analysis record or binding for the name.
      if (auto record = element->property_analysis.find("p"); record != element->property_analysis.end())
        own.record = &record->second;
      if (auto binding = element->bindings.find("p"); binding != element->bindings.end()) own.binding = &binding->second;
      // Taken before the question and compared after it. It has to come before the `make` call
      // further down, which does register "p".
      const std::size_t registered = element->named_references.size();
      EXPECT_EQ(is_constant_member(*element, "p", own), c.constant);
      EXPECT_EQ(element->named_references.size(), registered);
    }
    const NamedReference reference = NamedReference::make(element, "p");
    EXPECT_EQ(reference.is_constant_impl(c.check_binding), c.constant);
    // A plan answers the question with the binding checked, so the unchecked case has nothing to
    // compare it with.
    if (!c.check_binding) continue;
    // The plan made once answers as the full question does, also once the
    // binding's analysis record changes after it was made.
    const ConstnessPlan plan = reference.constness_plan();
    EXPECT_EQ(plan.is_constant(reference), c.constant);
    // The plan was made before these changes, so it must read the analysis when asked instead of
    // remembering an earlier value. Both values are tried, since one of them could agree by
    // chance.
    for (bool is_const : {true, false}) {
      auto binding = element->bindings.find("p");
      // Cases without a binding have no analysis to change, and leave the loop at once.
      if (binding == element->bindings.end()) break;
      // `emplace` replaces the whole analysis record or creates it where there was none, so the
      // binding without analysis is tried here too.
      binding->second.analysis.emplace().is_const = is_const;
      EXPECT_EQ(plan.is_constant(reference), reference.is_constant_impl(true)) << is_const;
    }
  }
  // Builtin properties: output and in-out change at run time, input and unknown do not.
  auto text = make_element(builtin_type("TextInput"));
  EXPECT_FALSE(NamedReference::make(text, "has-focus").is_constant_impl(true));
  EXPECT_TRUE(NamedReference::make(text, "font-size").is_constant_impl(true));
  EXPECT_TRUE(NamedReference::make(text, "no-such-thing").is_constant_impl(true));
}

// A caller holding the element's declaration of the name passes it (null
// when the element declares none, the name being inherited): the answers
// and plans must be those of the full lookup.
TEST(NamedReference, ConstnessWithTheDeclarationAtHand) {
  auto target = make_element({}, "t");
  target->property_declarations.emplace("value", declared(Type::simple(TypeKind::Int32)));
  struct Case {
    std::string name;
    std::string property;
    // Receives the element first and the root of its base second, so a case can change either end
    // of the inheritance.
    std::function<void(Element&, Element&)> setup;
    bool constant;
  };
  const Case cases[] = {
      {"own declaration", "own", [](Element&, Element&) {}, true},
      {"own declaration, exposed in-out", "own",
       [](Element& e, Element&) { e.property_declarations.at("own").exposed_in_api = true; }, false},
      {"inherited declaration", "inherited", [](Element&, Element&) {}, true},
      // Only the element's own declaration counts as exposed.
      {"inherited declaration, exposed in-out on the base", "inherited",
       [](Element&, Element& base) { base.property_declarations.at("inherited").exposed_in_api = true; }, true},
      {"inherited declaration, set", "inherited", [](Element& e, Element&) { e.property_analysis["inherited"].is_set = true; },
       false},
      {"own declaration, set in a derived one", "own",
       [](Element& e, Element&) { e.property_analysis["own"].is_set_in_derived = true; }, false},
      {"two-way binding to a constant property", "own",
       [&](Element& e, Element&) {
         BindingExpression b(Expression::Invalid{});
         b.analysis.emplace().is_const = true;
         // `target` is shared by all cases and captured by reference. This case counts on its
         // "value" being unset, a later one marks it as set.
         b.two_way_bindings.push_back(link_to(NamedReference::make(target, "value")));
         e.bindings.emplace("own", b);
       },
       true},
      {"inherited declaration, set on the base", "inherited",
       [](Element&, Element& base) { base.property_analysis["inherited"].is_set = true; }, false},
      {"inherited declaration, bound on the base by a changing binding", "inherited",
       [](Element&, Element& base) {
         BindingExpression b(Expression::Invalid{});
         // The binding sits on the base and not on the element, so the question must follow the
         // inheritance to find it.
         b.analysis.emplace().is_const = false;
         base.bindings.emplace("inherited", b);
       },
       false},
      // A synthetic hook is no binding of its own.
      {"inherited declaration, a synthetic hook on the base", "inherited",
       [](Element&, Element& base) {
         base.bindings.emplace("inherited",
                               BindingExpression(Expression::DebugHook{Expression::Invalid{}, "hook", true}));
       },
       true},
      {"inherited, two-way binding to a set property", "inherited",
       [&](Element& e, Element&) {
         // The element's own binding is analysed as constant; what makes the answer false is this
         // mark on the property at the other end of the link.
         target->property_analysis["value"].is_set = true;
         BindingExpression b(Expression::Invalid{});
         b.analysis.emplace().is_const = true;
         b.two_way_bindings.push_back(link_to(NamedReference::make(target, "value")));
         e.bindings.emplace("inherited", b);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the mark that a case may have left on the shared target, so that the result of one
    // case does not depend on those before it.
    target->property_analysis.clear();
    auto base = make_component("Base", builtin_type("Rectangle"));
    base->root_element->property_declarations.emplace("inherited", declared(Type::simple(TypeKind::Int32)));
    auto element = make_element(ElementType::component(base), "e");
    element->property_declarations.emplace("own", declared(Type::simple(TypeKind::Int32)));
    c.setup(*element, *base->root_element);
    OwnEntries own;
    if (auto record = element->property_analysis.find(c.property); record != element->property_analysis.end())
      own.record = &record->second;
    // Both entries are those of the element itself. For an inherited name they are often null even
    // though the base root has entries, and the callee has to look further.
    if (auto binding = element->bindings.find(c.property); binding != element->bindings.end())
      own.binding = &binding->second;
    const auto found = element->property_declarations.find(c.property);
    // Null states that the element was searched and declares no such name. This differs from
    // leaving the argument out, where the callee has to find that out.
    const PropertyDeclaration* declaration = found != element->property_declarations.end() ? &found->second : nullptr;
    EXPECT_EQ(is_constant_member(*element, c.property, own), c.constant);
    EXPECT_EQ(is_constant_member(*element, c.property, own, declaration), c.constant);
    EXPECT_EQ(NamedReference::make(element, c.property).is_constant_impl(true), c.constant);
    // With the base root's entries at hand as well, where it declares the name.
    const Element& root = *base->root_element;
    // The base root declares "inherited" but not "own", so this last form is tried for the
    // inherited cases.
    if (auto declared_there = root.property_declarations.find(c.property);
        declared_there != root.property_declarations.end()) {
      // Names the root and its declaration; the analysis and binding pointers start out null and
      // are filled in below where the root has such entries.
      BaseRootEntries at_root{&root, &declared_there->second, {}};
      if (auto record = root.property_analysis.find(c.property); record != root.property_analysis.end())
        at_root.own.record = &record->second;
      if (auto binding = root.bindings.find(c.property); binding != root.bindings.end())
        at_root.own.binding = &binding->second;
      // Handing over more of what was already looked up may save work but must not alter the
      // answer.
      EXPECT_EQ(is_constant_member(*element, c.property, own, declaration, at_root), c.constant);
    }
  }
}

// The chain runs from the element over C to D, which declares "p". The element gets `is_set`, and
// both roots below it get `is_set_in_derived`, including C's, which does not declare the property.
TEST(NamedReference, MarkAsSetReachesTheDeclaringBase) {
  auto d = make_component("D", builtin_type("Rectangle"));
  d->root_element->property_declarations.emplace("p", declared(Type::simple(TypeKind::Int32)));
  auto c = make_component("C", ElementType::component(d));
  auto element = make_element(ElementType::component(c));
  NamedReference::make(element, "p").mark_as_set();
  EXPECT_TRUE(element->property_analysis.at("p").is_set);
  EXPECT_TRUE(c->root_element->property_analysis.at("p").is_set_in_derived);
  EXPECT_TRUE(d->root_element->property_analysis.at("p").is_set_in_derived);
  // The two flags are kept apart: D's root is not written directly, just through something derived
  // from it.
  EXPECT_FALSE(d->root_element->property_analysis.at("p").is_set);
}

TEST(Element, SyntheticHooksAreNoBinding) {
  auto element = make_element(builtin_type("Rectangle"));
  element->bindings.emplace("width", binding_with(synthetic_hook("hook-1")));
  // The entry is present in the map, yet the lookup hides it. Code that reads `bindings` directly
  // must check for synthetic hooks itself.
  EXPECT_EQ(element->binding("width"), nullptr);
  EXPECT_FALSE(element->is_binding_set("width", false));
  EXPECT_FALSE(element->is_property_set("width"));

  // The result is the real binding that was replaced, and a synthetic hook is not one, so the
  // result is empty although the entry changed.
  EXPECT_FALSE(element->set_binding("width", binding_with(number(5))));
  const BindingExpression* bound = element->binding("width");
  ASSERT_NE(bound, nullptr);
  // The hook survives: the new expression goes inside it, its id "hook-1" is kept, and clearing
  // the flag turns the entry into a real binding.
  const auto* hook = bound->expression.as<Expression::DebugHook>();
  ASSERT_NE(hook, nullptr);
  EXPECT_FALSE(hook->synthetic);
  EXPECT_EQ(hook->id, "hook-1");
  EXPECT_TRUE(hook->expression->is<Expression::NumberLiteral>());

  // A real binding is replaced and returned.
  auto old = element->set_binding("width", binding_with(number(6)));
  ASSERT_TRUE(old);
  // The old binding comes back with its hook around the 5, since it was stored in that form.
  EXPECT_TRUE(old->expression.is<Expression::DebugHook>());

  element->bindings.insert_or_assign("height", binding_with(synthetic_hook("hook-2")));
  // Unlike `binding`, this call does return a synthetic hook, and it removes the entry from the
  // map.
  auto taken = element->take_binding_including_synthetic("height");
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->expression.is<Expression::DebugHook>());
  EXPECT_FALSE(element->bindings.contains("height"));
}

TEST(Element, BindingSetRules) {
  auto other = make_element({}, "o");
  auto element = make_element(builtin_type("Rectangle"));
  BindingExpression linked(Expression::Invalid{});
  // The expression is invalid, but a two-way link is enough for the property to count as bound.
  // The entry "invalid" below has neither and does not count.
  linked.two_way_bindings.push_back(link_to(NamedReference::make(other, "v")));
  element->bindings.emplace("linked", linked);
  element->bindings.emplace("invalid", binding_with(Expression::Invalid{}));
  element->bindings.emplace("weak", binding_with(number(1), 0));
  EXPECT_TRUE(element->is_binding_set("linked", false));
  EXPECT_FALSE(element->is_binding_set("invalid", false));
  EXPECT_TRUE(element->is_binding_set("weak", false));
  // With the second argument true, the binding of priority 0 no longer counts, though it does when
  // the argument is false.
  EXPECT_FALSE(element->is_binding_set("weak", true));
}

TEST(Element, SetBindingIfNotSetFillsTheStateDefault) {
  auto element = make_element(builtin_type("Rectangle"));
  // Builds a condition marked as a state change, whose false branch is the value used while the
  // state is not active.
  auto state_change = [](Expression value, Expression fallback) -> Expression {
    return Expression::Condition{Expression::BoolLiteral{true}, std::move(value), std::move(fallback),
                                 ConditionLocation{ConditionLocation::StateChange{}}};
  };
  // Two states are nested, with a hook between them: true ? 1 : hook(true ? 2 : 0). The 0 at the
  // bottom is the default that gets replaced.
  BindingExpression from_state(
      state_change(number(1), Expression::DebugHook{state_change(number(2), number(0)), "h", false}));
  // Marks the binding as one that states produced. It has an expression, yet its default may still
  // be filled in, which is why the call below returns true.
  from_state.from_state = true;
  element->bindings.emplace("x", from_state);
  int calls = 0;
  EXPECT_TRUE(element->set_binding_if_not_set("x", [&] {
    ++calls;
    return number(9);
  }));
  // The value is made once, even though the search passes through two conditions.
  EXPECT_EQ(calls, 1);
  const auto& outer = *element->bindings.at("x").expression.as<Expression::Condition>();
  // The way down leads through the hook, so the outer false branch must still be that hook, and
  // the 9 must stand in the inner condition, where the 0 was.
  const auto& inner = *outer.false_expr->as<Expression::DebugHook>()->expression->as<Expression::Condition>();
  EXPECT_EQ(inner.false_expr->as<Expression::NumberLiteral>()->value, 9);

  element->bindings.emplace("y", binding_with(number(3)));
  EXPECT_FALSE(element->set_binding_if_not_set("y", [&] {
    ++calls;
    return number(9);
  }));
  // Still 1: for a property that has a binding, the value is not even computed.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(element->set_binding_if_not_set("z", [] { return number(4); }));
  EXPECT_EQ(element->bindings.at("z").priority, BindingExpression::kMaxPriority);
}

// The element inherits from Base, Base from Deep, and Deep from the builtin Rectangle. Each name
// in the table is found at a different depth or not at all.
TEST(Element, LookupsThroughTheBaseChain) {
  auto deep = make_component("Deep", builtin_type("Rectangle"));
  deep->root_element->property_declarations.emplace("deep", declared(Type::simple(TypeKind::Bool)));
  auto base = make_component("Base", ElementType::component(deep));
  base->root_element->property_declarations.emplace("total", declared(Type::simple(TypeKind::Int32)));
  auto secret = declared(Type::simple(TypeKind::String), PropertyVisibility::Private);
  // The private property is written "count" but stored under "count-1", which is why the table
  // asks for both spellings, each in its own mode.
  secret.written_name = "count";
  base->root_element->property_declarations.emplace("count-1", secret);
  base->root_element->written_name_keys.emplace("count", "count-1");
  auto element = make_element(ElementType::component(base));
  element->property_declarations.emplace("own", declared(Type::simple(TypeKind::Float32)));

  struct Case {
    std::string name;
    PropertyLookupMode mode;
    std::string type;
    // True just for a declaration on the element itself, here "own". `direct` is true for what
    // Base declares; "deep" and the builtin "background" lie further down and have both false.
    bool local;
    bool direct;
  };
  const Case cases[] = {
      {"own", PropertyLookupMode::Local, "float", true, false},
      {"total", PropertyLookupMode::Local, "int", false, true},
      // The private shadow is invisible from derived elements; the search goes on below.
      {"count", PropertyLookupMode::Local, "<error>", false, false},
      {"count-1", PropertyLookupMode::ByKey, "string", false, true},
      {"deep", PropertyLookupMode::Local, "bool", false, false},
      {"background", PropertyLookupMode::Local, "brush", false, false},
      {"nothing", PropertyLookupMode::Local, "<error>", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = element->lookup_property(c.name, c.mode);
    EXPECT_EQ(result.property_type.to_string(), c.type);
    EXPECT_EQ(result.is_local_to_component, c.local);
    EXPECT_EQ(result.is_in_direct_base, c.direct);
  }
  // On the base itself: the written name finds the shadow locally, the key does not.
  auto local = base->root_element->lookup_property("count", PropertyLookupMode::Local);
  EXPECT_EQ(local.property_type, Type::simple(TypeKind::String));
  // The result names the key under which the declaration is stored, not the name that was asked
  // for.
  EXPECT_EQ(local.declaration_name, "count-1");
  EXPECT_FALSE(base->root_element->declaration("count-1"));
  EXPECT_EQ(element->builtin_type()->name, "Rectangle");
}

// With no debug entries these questions give empty, invalid or null answers instead of stopping,
// so callers must be ready for that.
TEST(Element, PositionsAndInfosWithoutDebugEntries) {
  auto element = make_element(builtin_type("Rectangle"));
  EXPECT_EQ(element->element_infos(), "");
  EXPECT_FALSE(element->span().is_valid());
  EXPECT_EQ(element->to_source_location().source_file, nullptr);
  EXPECT_FALSE(element->edition());
}

TEST(Element, InfosAndPositionsFromDebugEntries) {
  auto parsed = testing::parse_text("component A { Rectangle { } }");
  auto node = testing::find_node(parsed.root, SyntaxKind::SubElement);
  ASSERT_TRUE(node);
  auto element_node = node->child_node(SyntaxKind::Element);
  ASSERT_TRUE(element_node);
  // The edition belongs to the source file. The element has none of its own and reaches this one
  // through the node in its debug entry.
  parsed.root.source_file()->set_edition({1, 19});
  auto base = make_component("Base", builtin_type("Rectangle"));
  base->root_element->debug.push_back({std::nullopt, "Rectangle", *element_node, std::nullopt, 0, false});
  auto element = make_element(ElementType::component(base));
  BoxLayout box;
  box.orientation = Orientation::Vertical;
  const Layout vertical_box{box};
  // Two entries on one element, as when one element stands for two in the source. The first has an
  // id and a layout, the second neither.
  element->debug.push_back({std::string("e"), "Base", *element_node, vertical_box, 0, true});
  element->debug.push_back({std::nullopt, "Other", *element_node, std::nullopt, 0, false});
  // Each entry is written as type, id, layout, with empty places kept. A slash joins the entries
  // of one element, and a semicolon leads on to those of the base's root, so "Rectangle,," comes
  // from the base.
  EXPECT_EQ(element->element_infos(), "Base,e,v-box/Other,,;Rectangle,,");
  // The position is that of the type name in the source, not of the whole element with its braces.
  EXPECT_EQ(element->span(), element_node->child_node(SyntaxKind::QualifiedName)->span());
  EXPECT_EQ(element->edition(), (TarnoEdition{1, 19}));
}

// C0 (on a Rectangle) <- C1 <- C2 <- C3 <- an instance of C3.
struct BuiltinChain {
  std::vector<ComponentRc> components;
  ElementRc element;

  // Each component is made on the one before it, so the instance reaches the Rectangle through C3,
  // C2, C1 and C0.
  BuiltinChain() {
    components.push_back(make_component("C0", builtin_type("Rectangle")));
    for (int k = 1; k < 4; ++k)
      components.push_back(make_component("C" + std::to_string(k), ElementType::component(components.back())));
    element = make_element(ElementType::component(components.back()));
  }
  ~BuiltinChain() {
    // A base type keeps its component alive, so components in a cycle would hold each other for
    // good. Resetting the base types breaks that, and is harmless for a chain without a cycle.
    for (auto& c : components) c->root_element->base_type = ElementType::error();  // may form a cycle
  }
  Element& root(int k) { return *components[k]->root_element; }
};

// The builtin at the end of a chain is found once and kept; every way a pass
// changes a base type along the chain must show in the next answer, whichever
// elements asked before.
TEST(Element, BuiltinTypeFollowsChangesAlongTheChain) {
  struct Case {
    // The text describes the change and serves as the trace message when a case fails.
    const char* change;
    // Which elements ask before the change: -1 the instance, k the root of Ck.
    std::vector<int> asked_before;
    // A plain function pointer, so the changes capture nothing and work through the chain they are
    // given.
    void (*apply)(BuiltinChain&);
    const char* expected;  // null: no builtin
  };
  const Case cases[] = {
      {"the last base changes", {-1}, [](BuiltinChain& c) { c.root(0).base_type = builtin_type("Text"); }, "Text"},
      {"the last base changes after the middle asked", {1, -1},
       [](BuiltinChain& c) { c.root(0).base_type = builtin_type("Image"); }, "Image"},
      {"a middle root is inlined onto another builtin", {-1, 0, 1, 2},
       [](BuiltinChain& c) { c.root(2).base_type = builtin_type("Path"); }, "Path"},
      {"a middle root is replaced by a moved element", {-1},
       [](BuiltinChain& c) {
         Element replacement;
         replacement.base_type = builtin_type("TouchArea");
         // Assigns a whole element, so the base type changes without anyone assigning to that
         // field. A kept answer has to notice this way too.
         c.root(1) = std::move(replacement);
       },
       "TouchArea"},
      {"a root takes another element's base type", {-1},
       [](BuiltinChain& c) { c.root(3).base_type = make_element(builtin_type("Text"))->base_type; }, "Text"},
      {"the instance itself changes", {-1, 0},
       [](BuiltinChain& c) { c.element->base_type = builtin_type("Image"); }, "Image"},
      {"the chain becomes a cycle", {-1, 3},
       [](BuiltinChain& c) { c.root(0).base_type = ElementType::component(c.components[3]); }, nullptr},
      {"the chain ends in an error", {-1}, [](BuiltinChain& c) { c.root(1).base_type = ElementType::error(); },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    BuiltinChain chain;
    for (int asker : c.asked_before) {
      const Element& element = asker < 0 ? *chain.element : chain.root(asker);
      // Asking here makes the chain keep an answer; without it the change below would have nothing
      // outdated to show.
      ASSERT_EQ(element.builtin_type()->name, "Rectangle");
    }
    c.apply(chain);
    auto builtin = chain.element->builtin_type();
    if (!c.expected) {
      EXPECT_EQ(builtin, nullptr);
      continue;
    }
    ASSERT_NE(builtin, nullptr);
    EXPECT_EQ(builtin->name, c.expected);
  }
}

// A component that inherits itself, directly or through another.
TEST(Element, WalksStopAtInheritanceCycles) {
  // Length 1 is a component that inherits itself. With 2 and 3 the walk passes through other
  // components before it meets one again.
  for (int length : {1, 2, 3}) {
    SCOPED_TRACE(length);
    std::vector<ComponentRc> ring;
    // The components start on an error type because the next one in the ring may not exist yet;
    // the loop below links them.
    for (int i = 0; i < length; ++i) ring.push_back(make_component("C" + std::to_string(i), ElementType::error()));
    // The remainder closes the ring: with length 3 the bases are C1, C2 and C0, and with length 1
    // it is C0 itself.
    for (int i = 0; i < length; ++i) ring[i]->root_element->base_type = ElementType::component(ring[(i + 1) % length]);
    // Declared on the last component, so the lookup has to go through the whole ring to find it
    // and must not give up early.
    ring.back()->root_element->property_declarations.emplace("p", declared(Type::simple(TypeKind::Int32)));
    auto element = make_element(ElementType::component(ring.front()));

    EXPECT_EQ(element->lookup_property("p", PropertyLookupMode::Local).property_type, Type::simple(TypeKind::Int32));
    // A name found nowhere is the harder case, since no match ends the walk; the check for a
    // repeated component has to.
    EXPECT_FALSE(element->lookup_property("missing", PropertyLookupMode::Local).is_valid());
    EXPECT_FALSE(element->is_binding_set("p", false));
    EXPECT_EQ(element->builtin_type(), nullptr);
    EXPECT_EQ(element->element_infos(), "");
    EXPECT_FALSE(element->inherited_layout_info_v_with_constraint());
    EXPECT_TRUE(NamedReference::make(element, "p").is_constant_impl(true));
    // "q" is declared nowhere, so no declaration ends the marking. It still marks the first root
    // and then stops.
    NamedReference::make(element, "q").mark_as_set();
    EXPECT_TRUE(ring.front()->root_element->property_analysis.at("q").is_set_in_derived);
    const ElementType type = ElementType::component(ring.front());
    // One entry for "p", not one for each time round the ring.
    EXPECT_EQ(type.property_list().size(), 1u);
    EXPECT_FALSE(type.property_declaration_node("missing"));
    auto tr = root_register(0);
    EXPECT_FALSE(type.lookup_type_for_child_element("Rectangle", *tr));
    for (auto& c : ring) c->root_element->base_type = ElementType::error();  // break the ownership cycle
  }
}

TEST(BindingExpression, MergeWith) {
  auto other_element = make_element({}, "o");
  auto link = link_to(NamedReference::make(other_element, "v"));
  // Makes a binding with the given number of links, all to the same property. Their number is what
  // the cases count.
  auto with_links = [&](Expression e, int links) {
    BindingExpression b(std::move(e));
    for (int i = 0; i < links; ++i) b.two_way_bindings.push_back(link);
    return b;
  };
  struct Case {
    std::string name;
    BindingExpression target;
    BindingExpression other;
    // The expected result of the merge: whether the other binding's expression was taken over.
    bool taken;
    std::string expression;
    // Links are expected to add up whether or not the expression is taken: a target with none and
    // another with 2 ends with 2.
    std::size_t links;
  };
  auto x = binding_with(number(7), 5);
  // Together with the priority of 5 this makes the other binding recognizable, so the checks after
  // the loop can tell whose values the target ended up with.
  x.from_source = true;
  auto hook_with_state = with_links(synthetic_hook("h"), 0);
  hook_with_state.from_state = true;
  Case cases[] = {
      {"invalid takes the expression", with_links(Expression::Invalid{}, 0), x, true, "NumberLiteral", 0},
      {"invalid with empty", with_links(Expression::Invalid{}, 0), with_links(Expression::Invalid{}, 0), true,
       "Invalid", 0},
      {"real keeps its expression", with_links(number(1), 0), with_links(Expression::Invalid{}, 2), false,
       "NumberLiteral", 2},
      {"links keep invalid", with_links(Expression::Invalid{}, 1), x, false, "Invalid", 1},
      {"hook wraps the expression", with_links(synthetic_hook("h"), 0), x, true, "DebugHook", 0},
      {"hook with a linked empty", hook_with_state, with_links(Expression::Invalid{}, 1), true, "Invalid", 1},
      {"hook with empty", with_links(synthetic_hook("h"), 0), with_links(Expression::Invalid{}, 0), false, "DebugHook",
       0},
  };
  // Taken by reference because the merge changes the targets in place, and the checks after the
  // loop read them again. In "links keep invalid" the 7 is refused, as a link already counts as a
  // value.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.target.merge_with(c.other), c.taken);
    EXPECT_EQ(alternative_name(c.target.expression), c.expression);
    EXPECT_EQ(c.target.two_way_bindings.size(), c.links);
  }
  EXPECT_EQ(cases[0].target.priority, 5);
  EXPECT_TRUE(cases[0].target.from_source);
  // Here the taken expression went inside the hook, which kept its id and stopped being synthetic.
  // In case 5 the other side had a link but no expression, and the hook was dropped.
  const auto* hook = cases[4].target.expression.as<Expression::DebugHook>();
  EXPECT_FALSE(hook->synthetic);
  EXPECT_EQ(hook->id, "h");
  EXPECT_TRUE(cases[5].target.from_state);  // kept, while priority and from_source come from the other
  EXPECT_EQ(cases[5].target.priority, BindingExpression::kMaxPriority);
}

// Merging into an empty target copies the animation element, so that a later change to one
// binding's animation does not show in the other's.
TEST(BindingExpression, AnimationsAreNeverShared) {
  auto animation = make_element(builtin_type("Rectangle"), "anim");
  animation->bindings.emplace("duration", binding_with(number(100)));
  BindingExpression source(number(1));
  source.animation.emplace(PropertyAnimation::Static{animation});
  BindingExpression target(Expression::Invalid{});
  target.merge_with(source);
  ASSERT_TRUE(target.animation);
  const auto& copied = std::get<PropertyAnimation::Static>(target.animation->value).animation;
  EXPECT_NE(copied, animation);
  EXPECT_EQ(copied->id, "anim");
  // Changes the copy's own bindings. The original must still read 100, which a copy sharing its
  // bindings would not give.
  copied->bindings.at("duration").expression = number(5);
  EXPECT_EQ(animation->bindings.at("duration").expression.as<Expression::NumberLiteral>()->value, 100);

  BindingExpression plain(number(1));
  EXPECT_FALSE(plain.to_source_location().span.is_valid());
  EXPECT_EQ(plain.to_source_location().source_file, nullptr);
}

TEST(Snapshotter, ExpressionsPointToTheCopies) {
  auto original = make_element({}, "o");
  auto copy = make_element({}, "o");
  auto gone = make_element({}, "g");
  Snapshotter snapshotter;
  // The copy is registered by hand here. Without this entry the original would be unknown, and
  // `use_element` stops on such an element.
  snapshotter.register_element_copy(original, copy);
  Expression expression =
      Expression::BinaryExpression{Expression::PropertyReference{NamedReference::make(original, "p")},
                                   Expression::ElementReference{original}, U'+', std::nullopt};
  Expression snapshot = snapshotter.snapshot_expression(expression);
  const auto& b = *snapshot.as<Expression::BinaryExpression>();
  EXPECT_EQ(b.lhs->as<Expression::PropertyReference>()->reference.element(), copy);
  // An element reference is weak, so it has to be locked to compare it with the copy.
  EXPECT_EQ(b.rhs->as<Expression::ElementReference>()->element.lock(), copy);
  // The copy's registered reference, the one `make` gives.
  EXPECT_EQ(b.lhs->as<Expression::PropertyReference>()->reference, NamedReference::make(copy, "p"));

  Expression dangling = Expression::PropertyReference{NamedReference::make(gone, "p")};
  // Once its element is gone, a reference can't be mapped to a copy. The snapshot passes it on as
  // dead instead of stopping.
  gone.reset();
  Expression dangling_copy = snapshotter.snapshot_expression(dangling);
  EXPECT_EQ(dangling_copy.as<Expression::PropertyReference>()->reference.try_element(), nullptr);

  auto unknown = make_element({}, "u");
  // A living element that was never registered is an error in the order of calls, and this one
  // does stop.
  EXPECT_DEATH(snapshotter.use_element(unknown), "Elements should have been known at this point");
}

TEST(ObjectTree, FindElementByIdSkipsRepeatedChildren) {
  auto root = make_element({}, "root");
  auto repeated = make_element({}, "target");
  repeated->repeated.emplace(RepeatedElementInfo{Expression::Invalid{}, std::nullopt, "", "", std::nullopt, false});
  auto plain = make_element({}, "target");
  // The repeated child comes first and has the same id, so finding `plain` proves that the search
  // passed over it and went on.
  root->children = {repeated, plain};
  EXPECT_EQ(find_element_by_id(root, "target"), plain);
  EXPECT_EQ(find_element_by_id(root, "root"), root);
  EXPECT_EQ(find_element_by_id(root, "none"), nullptr);

  SymbolCounters counters;
  EXPECT_EQ(counters.generate_name("tmpobj_conv_"), "tmpobj_conv_0");
  // One counter serves all prefixes, so the second name ends in 1 although its prefix is new.
  EXPECT_EQ(counters.generate_name("debug_struct"), "debug_struct1");
}

}  // namespace
}  // namespace i_tarno_compiler
