/*
 * Checks what an EvaluationContext finds for a member reference (binding, animation, type,
 * analysis, use-count cell or function) and how a ContextMap carries expressions and contexts from
 * one place to another. Most tests take the unit of unit_fixture, add bindings with bind and look
 * at it from Outer, from Row through a ParentScope link to Outer, or from the global. A lookup
 * returns a binding together with a map, which tells how references written where the binding
 * stands are to be read from the asking context. The death tests fix the messages for references
 * that cannot be resolved.
 */
#include "compiler/llr/evaluation_context.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/llr/expression_children.h"
#include "compiler/llr/tests/hand_built_unit.h"

namespace i_tarno_compiler::llr {
namespace {

using X = Expression;

using testing::local_property;
using testing::simple;

// `level` is the number of parent links to follow up, `path` the instances to step down through
// from there, and `index` the property in the sub-component reached. From Row, relative(1, {0}, 1)
// goes up to Outer, down its instance 0 to Inner and names b.
MemberReference relative(std::size_t level, std::vector<std::size_t> path, std::size_t index) {
  return MemberReference::relative(level, local_property(std::move(path), index));
}

llr::Property declared_property(std::string name, TypeKind kind) { return {std::move(name), simple(kind)}; }

void bind(SubComponent& sub_component, LocalMemberReference target, double value) {
  auto reference = MemberReference::relative(0, target);
  // Takes the size before the append below, so it is the position the new binding gets: 0 for the
  // first one. The lookup depends on this number agreeing with the list.
  sub_component.prop_analysis[reference].property_init = sub_component.property_init.size();
  BindingExpression binding;
  binding.expression = Expression(X::NumberLiteral{value});
  sub_component.property_init.emplace_back(std::move(reference), std::move(binding));
}

// Needs a binding that is present and holds a number, as neither is checked here; the tests assert
// info.binding first.
double bound_number(const PropertyInfoResult& info) {
  return info.binding->first->expression.borrow().get_if<X::NumberLiteral>()->value;
}

// 0 "Outer" { inner: Inner (sub-component 1) }, 1 "Inner" { a, b, item rect },
// 2 "Row", repeated in Outer; global 0 with one property and one callback.
CompilationUnit unit_fixture() {
  CompilationUnit unit;
  auto rectangle = std::make_shared<NativeClass>();
  rectangle->class_name = "Rectangle";
  rectangle->properties["background"].ty = simple(TypeKind::Brush);
  auto path = std::make_shared<NativeClass>();
  path->class_name = "Path";
  // "background" is declared on the parent class alone, so finding it for a Path item takes a step
  // up the class chain.
  path->parent = rectangle;

  SubComponent outer;
  outer.name = "Outer";
  outer.properties = {declared_property("outer_x", TypeKind::LogicalLength)};
  // Instance 0 of Outer, the one a path of {0} steps through. Its SubComponentIdx(1) has to agree
  // with the place of Inner in the vector filled below.
  outer.sub_components.push_back({SubComponentIdx(1), "inner", 0, 1, 0});
  SubComponent inner;
  inner.name = "Inner";
  inner.properties = {declared_property("a", TypeKind::Int32), declared_property("b", TypeKind::String)};
  inner.items.push_back({path, "shape", 1});
  SubComponent row;
  row.name = "Row";
  row.properties = {declared_property("row_y", TypeKind::LogicalLength)};
  // The tests address these by position: Outer 0, Inner 1, Row 2.
  unit.sub_components = {std::move(outer), std::move(inner), std::move(row)};

  llr::GlobalComponent global;
  global.name = "Settings";
  global.properties = {declared_property("dark", TypeKind::Bool)};
  // The last member, Int32, is the type that property_info reports for this callback, not the void
  // type before it.
  global.callbacks.push_back({"changed", Type::void_type(), {}, simple(TypeKind::Int32)});
  // One entry for each property of the global, found by the property's index.
  global.prop_analysis.resize(1);
  unit.globals.push_back(std::move(global));
  return unit;
}

TEST(PropertyInfo, AnOuterBindingOfANestedPropertyWinsAndComesWithItsMap) {
  auto unit = unit_fixture();
  bind(unit.sub_components[0], local_property({0}, 0), 1);  // Outer sets inner.a
  bind(unit.sub_components[1], local_property({}, 0), 2);   // Inner sets a itself
  bind(unit.sub_components[1], local_property({}, 1), 3);   // only Inner sets b
  auto context = EvaluationContext::for_sub_component(unit, SubComponentIdx(0), nullptr);

  auto a = context.property_info(relative(0, {0}, 0));
  ASSERT_TRUE(a.binding);
  EXPECT_EQ(bound_number(a), 1);
  // The winning binding stands in Outer, the asking context itself, so its references need no
  // mapping.
  EXPECT_TRUE(std::holds_alternative<ContextMap::Identity>(a.binding->second.value));
  ASSERT_NE(a.ty, nullptr);
  EXPECT_EQ(*a.ty, simple(TypeKind::Int32));
  // The cell belongs to the place of declaration: it is Inner's, even though Outer supplies the
  // binding.
  EXPECT_EQ(a.use_count, &unit.sub_components[1].properties[0].use_count);

  auto b = context.property_info(relative(0, {0}, 1));
  ASSERT_TRUE(b.binding);
  EXPECT_EQ(bound_number(b), 3);
  // This binding was written inside Inner. To be read from Outer its references must go through
  // instance 0 and up no level, which is what the path {0} and the parent 0 say.
  const auto* map = std::get_if<ContextMap::InSubComponent>(&b.binding->second.value);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->path, std::vector<SubComponentInstanceIdx>{SubComponentInstanceIdx(0)});
  EXPECT_EQ(map->parent, 0u);
  ASSERT_NE(b.ty, nullptr);
  EXPECT_EQ(*b.ty, simple(TypeKind::String));
  ASSERT_NE(b.analysis, nullptr);
  // Inner files its own property under level 0 and an empty path, not under the reference Outer
  // uses.
  EXPECT_EQ(b.analysis, &unit.sub_components[1].prop_analysis.at(relative(0, {}, 1)).analysis);
}

TEST(PropertyInfo, TheOuterAnalysisAndAnimationReplaceTheNestedOnes) {
  auto unit = unit_fixture();
  bind(unit.sub_components[1], local_property({}, 0), 2);
  auto outer_reference = relative(0, {0}, 0);
  // Creates an entry in Outer with analysis flags but no binding. The lookup must therefore take
  // the analysis from here and still go on to Inner for the binding.
  unit.sub_components[0].prop_analysis[outer_reference].analysis.is_read_externally = true;
  unit.sub_components[0].animations[local_property({0}, 0)] = X::BoolLiteral{true};
  unit.sub_components[1].animations[local_property({}, 0)] = X::BoolLiteral{false};
  auto context = EvaluationContext::for_sub_component(unit, SubComponentIdx(0), nullptr);

  auto info = context.property_info(outer_reference);
  ASSERT_TRUE(info.binding);
  // The 2 was bound in Inner, so the binding, unlike the analysis and the animation, comes from
  // the nested side.
  EXPECT_EQ(bound_number(info), 2);
  ASSERT_NE(info.analysis, nullptr);
  EXPECT_TRUE(info.analysis->is_read_externally);
  ASSERT_TRUE(info.animation);
  EXPECT_EQ(*info.animation->first, Expression(X::BoolLiteral{true}));
  EXPECT_TRUE(std::holds_alternative<ContextMap::Identity>(info.animation->second.value));
}

TEST(PropertyInfo, ParentLevelsAndGlobals) {
  auto unit = unit_fixture();
  bind(unit.sub_components[0], local_property({}, 0), 7);
  // Makes Outer the parent of Row, with nothing above it: from Row level 1 is valid and level 2 is
  // not. The context gets the link's address, so the link must live as long as the context is
  // used.
  ParentScope link{llr::RepeatedElementIdx(0), SubComponentIdx(0), nullptr};
  auto row = EvaluationContext::for_sub_component(unit, SubComponentIdx(2), &link);

  auto up = row.property_info(relative(1, {}, 0));
  ASSERT_TRUE(up.binding);
  EXPECT_EQ(bound_number(up), 7);
  const auto* map = std::get_if<ContextMap::InSubComponent>(&up.binding->second.value);
  ASSERT_NE(map, nullptr);
  EXPECT_TRUE(map->path.empty());
  // One level up and no step down leads from Row to the place where the binding was written.
  EXPECT_EQ(map->parent, 1u);

  // Going up past the last parent gives an empty result here, while property_ty stops on the same
  // reference.
  auto missing = row.property_info(relative(2, {}, 0));
  EXPECT_FALSE(missing.binding);
  EXPECT_FALSE(missing.animation);
  EXPECT_EQ(missing.ty, nullptr);
  EXPECT_EQ(missing.analysis, nullptr);
  EXPECT_EQ(missing.use_count, nullptr);

  // A global keeps its bindings in init_values, keyed by member, and not in a list with positions
  // as sub-components do.
  unit.globals[0].init_values[LocalMemberIndex{PropertyIdx(0)}].expression = Expression(X::NumberLiteral{5});
  auto global = row.property_info(MemberReference::global(GlobalIdx(0), LocalMemberIndex{PropertyIdx(0)}));
  ASSERT_TRUE(global.binding);
  EXPECT_EQ(bound_number(global), 5);
  EXPECT_TRUE(std::holds_alternative<ContextMap::InGlobal>(global.binding->second.value));
  EXPECT_EQ(global.analysis, &unit.globals[0].prop_analysis[0]);
  auto callback = row.property_info(MemberReference::global(GlobalIdx(0), LocalMemberIndex{CallbackIdx(0)}));
  ASSERT_NE(callback.ty, nullptr);
  EXPECT_EQ(*callback.ty, simple(TypeKind::Int32));
  // A callback has a type and a use count, but no property analysis.
  EXPECT_EQ(callback.analysis, nullptr);
  EXPECT_EQ(callback.use_count, &unit.globals[0].callbacks[0].use_count);

  // In a global's own context a relative reference names the global's member.
  auto in_global = EvaluationContext::for_global(unit, GlobalIdx(0));
  auto own = in_global.property_info(relative(0, {}, 0));
  ASSERT_TRUE(own.binding);
  // The same binding was InGlobal when asked for from Row; within the global itself nothing has to
  // be mapped.
  EXPECT_TRUE(std::holds_alternative<ContextMap::Identity>(own.binding->second.value));
}

TEST(PropertyInfo, TheUseCountCellAloneIsTheOneTheFullLookupFinds) {
  auto unit = unit_fixture();
  bind(unit.sub_components[0], local_property({0}, 0), 1);
  bind(unit.sub_components[0], local_property({}, 0), 7);
  ParentScope link{llr::RepeatedElementIdx(0), SubComponentIdx(0), nullptr};
  auto outer = EvaluationContext::for_sub_component(unit, SubComponentIdx(0), nullptr);
  auto row = EvaluationContext::for_sub_component(unit, SubComponentIdx(2), &link);
  auto in_global = EvaluationContext::for_global(unit, GlobalIdx(0));
  // A property of an item inside Inner. It has no use-count cell, so null is expected.
  const MemberReference native = MemberReference::relative(
      0, LocalMemberReference{{SubComponentInstanceIdx(0)},
                              LocalMemberIndex{LocalMemberIndex::Native{ItemInstanceIdx(0), "background",
                                                                        NativeMemberKind::Property}}});
  // The expected values are addresses. Comparing the counts themselves would not tell one cell
  // from another that holds the same number.
  const struct {
    const EvaluationContext* context;
    MemberReference reference;
    const std::size_t* expected;
  } cases[] = {
      {&outer, relative(0, {}, 0), &unit.sub_components[0].properties[0].use_count},
      {&outer, relative(0, {0}, 0), &unit.sub_components[1].properties[0].use_count},
      {&outer, relative(0, {0}, 1), &unit.sub_components[1].properties[1].use_count},
      {&outer, native, nullptr},
      {&row, relative(1, {}, 0), &unit.sub_components[0].properties[0].use_count},
      {&row, relative(1, {0}, 1), &unit.sub_components[1].properties[1].use_count},
      {&row, relative(2, {}, 0), nullptr},
      {&row, MemberReference::global(GlobalIdx(0), LocalMemberIndex{CallbackIdx(0)}),
       &unit.globals[0].callbacks[0].use_count},
      {&in_global, relative(0, {}, 0), &unit.globals[0].properties[0].use_count},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(debug_string(c.reference));
    EXPECT_EQ(c.context->use_count(c.reference), c.expected);
    // The short lookup and the full one must agree with each other as well as with the table.
    EXPECT_EQ(c.context->property_info(c.reference).use_count, c.expected);
  }
}

TEST(PropertyType, FollowsLevelsPathsAndNativeClasses) {
  auto unit = unit_fixture();
  ParentScope link{llr::RepeatedElementIdx(0), SubComponentIdx(0), nullptr};
  auto row = EvaluationContext::for_sub_component(unit, SubComponentIdx(2), &link);
  auto outer = EvaluationContext::for_sub_component(unit, SubComponentIdx(0), nullptr);
  // A property of item 0 in Inner, as seen from Outer through instance 0.
  auto native = [](std::string name) {
    return MemberReference::relative(
        0, {{SubComponentInstanceIdx(0)},
            LocalMemberIndex{LocalMemberIndex::Native{ItemInstanceIdx(0), std::move(name), NativeMemberKind::Property}}});
  };
  EXPECT_EQ(row.property_ty(relative(1, {0}, 1)), simple(TypeKind::String));
  // Level 0 stays in Row and finds row_y.
  EXPECT_EQ(row.property_ty(relative(0, {}, 0)), simple(TypeKind::LogicalLength));
  // Found in the parent class of the item's class.
  EXPECT_EQ(outer.property_ty(native("background")), simple(TypeKind::Brush));
  // Neither class of the fixture declares this name or the next one, yet both have a type on a
  // Path item.
  EXPECT_EQ(outer.property_ty(native("stroke-dash-array")), simple(TypeKind::ArrayOfCoord));
  EXPECT_EQ(outer.property_ty(native("elements")), simple(TypeKind::PathData));
}

// EXPECT_DEATH runs its statement in a child process, so the unit here is unchanged and one test
// can hold several stops.
TEST(PropertyTypeDeathTest, UntypableReferencesStop) {
  auto unit = unit_fixture();
  ParentScope link{llr::RepeatedElementIdx(0), SubComponentIdx(0), nullptr};
  auto row = EvaluationContext::for_sub_component(unit, SubComponentIdx(2), &link);
  auto outer = EvaluationContext::for_sub_component(unit, SubComponentIdx(0), nullptr);
  EXPECT_DEATH((void)row.property_ty(relative(2, {}, 0)), "internal error: invalid parent reference");
  EXPECT_DEATH((void)outer.property_ty(MemberReference::local(LocalMemberIndex{TimerIdx(0)})),
               "internal error: entered unreachable code: a timer reference has no type");
  // "nope" is neither on Path nor on its parent class. The message gives the item's name, 'shape',
  // and not the name of its class.
  EXPECT_DEATH((void)outer.property_ty(MemberReference::relative(
                   0, {{SubComponentInstanceIdx(0)},
                       LocalMemberIndex{LocalMemberIndex::Native{ItemInstanceIdx(0), "nope",
                                                                 NativeMemberKind::Property}}})),
               "internal error: Failed to lookup property 'nope' for 'shape'");
  EXPECT_DEATH((void)outer.property_ty(MemberReference::global(GlobalIdx(0), LocalMemberIndex{TimerIdx(0)})),
               "internal error: entered unreachable code");
  // A context with no sub-component and no global around it, so a relative reference has nothing
  // to start from.
  EvaluationContext constant(unit, {EvaluationScope::None{}}, nullptr, {});
  EXPECT_DEATH((void)constant.property_info(relative(0, {}, 0)),
               "internal error: property reference in a constant expression");
}

TEST(FunctionInfo, FindsFunctionsWithTheMapOfTheirOwnContext) {
  auto unit = unit_fixture();
  unit.sub_components[1].functions.push_back({"f", simple(TypeKind::Int32), {}, {}});
  unit.globals[0].functions.push_back({"g", simple(TypeKind::Bool), {}, {}});
  auto outer = EvaluationContext::for_sub_component(unit, SubComponentIdx(0), nullptr);
  auto inner = EvaluationContext::for_sub_component(unit, SubComponentIdx(1), nullptr);
  // The counterpart of `relative` for functions, with the same meaning of level, path and index.
  auto function = [](std::size_t level, std::vector<std::size_t> path, std::size_t index) {
    LocalMemberReference local{{}, LocalMemberIndex{FunctionIdx(index)}};
    for (auto p : path) local.sub_component_path.emplace_back(p);
    return MemberReference::relative(level, std::move(local));
  };

  auto nested = outer.function_info(function(0, {0}, 0));
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->function->name, "f");
  const auto* map = std::get_if<ContextMap::InSubComponent>(&nested->map.value);
  ASSERT_NE(map, nullptr);
  // One step down: the function's body is written in terms of Inner, and Outer reaches it through
  // instance 0.
  EXPECT_EQ(map->path.size(), 1u);
  auto own = inner.function_info(function(0, {}, 0));
  ASSERT_TRUE(own);
  EXPECT_TRUE(std::holds_alternative<ContextMap::Identity>(own->map.value));
  auto global = inner.function_info(MemberReference::global(GlobalIdx(0), LocalMemberIndex{FunctionIdx(0)}));
  ASSERT_TRUE(global);
  EXPECT_EQ(global->function->name, "g");

  // Failures here give an empty result and do not stop: an index past the end, a level without a
  // parent, a reference to a property, and an index past the end in a global.
  EXPECT_FALSE(inner.function_info(function(0, {}, 1)));
  EXPECT_FALSE(inner.function_info(function(1, {}, 0)));
  EXPECT_FALSE(inner.function_info(relative(0, {}, 0)));
  EXPECT_FALSE(inner.function_info(MemberReference::global(GlobalIdx(0), LocalMemberIndex{FunctionIdx(1)})));
}

TEST(ContextMap, MapsReferencesIntoTheDestination) {
  // map_expression rewrites an expression in place, so the reference is wrapped in a node, mapped
  // and taken out again.
  auto map_reference = [](const ContextMap& map, MemberReference reference) {
    Expression expression = X::PropertyReference{std::move(reference)};
    map.map_expression(expression);
    return expression.get_if<X::PropertyReference>()->reference;
  };
  ContextMap in_sub{ContextMap::InSubComponent{{SubComponentInstanceIdx(0)}, 1}};
  // The map's level is added and its path goes in front: 1 + 1 = 2 and {0} before {2} give {0, 2};
  // the property index 3 stays.
  EXPECT_EQ(map_reference(in_sub, relative(1, {2}, 3)), relative(2, {0, 2}, 3));
  auto global = MemberReference::global(GlobalIdx(1), LocalMemberIndex{PropertyIdx(0)});
  // A reference to a global means the same from anywhere and must come out unchanged.
  EXPECT_EQ(map_reference(in_sub, global), global);
  ContextMap in_global{ContextMap::InGlobal{GlobalIdx(4)}};
  EXPECT_EQ(map_reference(in_global, relative(0, {}, 3)),
            MemberReference::global(GlobalIdx(4), LocalMemberIndex{PropertyIdx(3)}));

  // Every kind of node that holds a reference is rewritten, nested or not.
  Expression assignment = X::PropertyAssignment{
      relative(0, {}, 1), X::CallBackCall{MemberReference::relative(0, {{}, LocalMemberIndex{CallbackIdx(0)}}),
                                          {X::ModelDataAssignment{1, X::NumberLiteral{0}}}}};
  ContextMap one_up{ContextMap::InSubComponent{{}, 1}};
  one_up.map_expression(assignment);
  const auto& outer = *assignment.get_if<X::PropertyAssignment>();
  EXPECT_EQ(outer.property, relative(1, {}, 1));
  const auto& call = *outer.value->get_if<X::CallBackCall>();
  EXPECT_EQ(std::get<MemberReference::Relative>(call.callback.value).parent_level, 1u);
  // A model assignment holds a plain level and no reference, and this has to be raised too: 1 + 1
  // = 2. It sits in an argument of the call, which in turn is the value of the assignment.
  EXPECT_EQ(call.arguments[0].get_if<X::ModelDataAssignment>()->level, 2u);
}

TEST(ContextMapDeathTest, ReferencesAGlobalCannotHoldStop) {
  ContextMap in_global{ContextMap::InGlobal{GlobalIdx(4)}};
  // Takes the expression by value to have something that can be modified in place.
  auto map = [&](Expression expression) { in_global.map_expression(expression); };
  // A global has no nested instances and no parent, so a path or a level above 0 has no equivalent
  // there.
  EXPECT_DEATH(map(X::PropertyReference{relative(0, {1}, 3)}),
               "internal error: assertion failed: local_reference.sub_component_path.is_empty()");
  EXPECT_DEATH(map(X::PropertyReference{relative(1, {}, 3)}), "internal error: assertion failed: parent_level == 0");
  EXPECT_DEATH(map(X::ModelDataAssignment{0, X::NumberLiteral{0}}), "internal error: entered unreachable code");
  // A model assignment stores a level but no path, so a map that steps down into an instance
  // cannot be expressed in it.
  ContextMap down{ContextMap::InSubComponent{{SubComponentInstanceIdx(0)}, 0}};
  // The dereferenced temporary is modifiable and lives until the call is over.
  EXPECT_DEATH(down.map_expression(*std::make_unique<Expression>(X::ModelDataAssignment{0, X::NumberLiteral{0}})),
               "internal error: assertion failed: path.is_empty()");
}

TEST(ContextMap, MapContextFindsTheContextTheExpressionWasWrittenIn) {
  auto unit = unit_fixture();
  const std::vector<Type> arguments = {simple(TypeKind::Int32)};
  ParentScope link{llr::RepeatedElementIdx(0), SubComponentIdx(0), nullptr};
  // Built by the constructor because this test needs argument types, to see which maps keep them.
  EvaluationContext row(unit, {EvaluationScope::SubComponent{SubComponentIdx(2)}}, &link, arguments);

  // The identity map keeps both the arguments and the parent link.
  auto same = ContextMap::identity().map_context(row);
  EXPECT_EQ(same.argument_types.size(), 1u);
  EXPECT_EQ(same.parent, &link);

  // The arguments and the parent belong to Row, and the global's context must not inherit them.
  auto global = ContextMap{ContextMap::InGlobal{GlobalIdx(0)}}.map_context(row);
  EXPECT_EQ(global.compilation_unit, &unit);
  EXPECT_TRUE(global.argument_types.empty());
  EXPECT_EQ(global.parent, nullptr);
  EXPECT_EQ(std::get<EvaluationScope::Global>(global.current_scope.value).index, GlobalIdx(0));

  // One link up to Outer, then down its instance 0 to Inner.
  auto inner = ContextMap{ContextMap::InSubComponent{{SubComponentInstanceIdx(0)}, 1}}.map_context(row);
  EXPECT_EQ(std::get<EvaluationScope::SubComponent>(inner.current_scope.value).index, SubComponentIdx(1));
  // The only link was used up on the way to Outer, which has no parent of its own.
  EXPECT_EQ(inner.parent, nullptr);
  EXPECT_TRUE(inner.argument_types.empty());
  auto here = ContextMap{ContextMap::InSubComponent{{}, 0}}.map_context(row);
  // With no level and no path the map stays in Row, so Row's link is kept.
  EXPECT_EQ(here.parent, &link);

  // Row has a single link, so the second step up has nowhere to go.
  ContextMap two_up{ContextMap::InSubComponent{{}, 2}};
  ContextMap local{ContextMap::InSubComponent{{}, 0}};
  EXPECT_DEATH((void)two_up.map_context(row), "internal error: invalid parent reference");
  // A map relative to sub-components cannot be applied to a global's context, even when it moves
  // nowhere.
  EXPECT_DEATH((void)local.map_context(global), "internal error: invalid parent reference");
}

// The parameter tells whether the chain nests in the left operand. Both sides are run because a
// walk may loop along one operand and still recurse into the other.
class DeepMapExpression : public ::testing::TestWithParam<bool> {};

TEST_P(DeepMapExpression, RunsWithoutRecursionPerLevel) {
  // Deep enough that a call per level would be likely to exhaust the call stack.
  constexpr std::size_t kDepth = 100000;
  const bool nest_left = GetParam();
  auto leaf = [] { return Expression(X::PropertyReference{relative(0, {}, 0)}); };
  Expression chain = testing::deep_sum(kDepth, nest_left, leaf(), leaf);
  ContextMap{ContextMap::InSubComponent{{}, 1}}.map_expression(chain);
  std::size_t mapped = 0;
  chain.visit_recursive([&](const Expression& node) {
    if (const auto* reference = node.get_if<X::PropertyReference>()) {
      // Adds 1 for a reference that was moved up from level 0 and 0 for one that was missed.
      mapped += std::get<MemberReference::Relative>(reference->reference.value).parent_level == 1;
    }
  });
  // One leaf at the bottom and one more per level.
  EXPECT_EQ(mapped, kDepth + 1);
}

// Names the two runs by side instead of by number in the test output.
INSTANTIATE_TEST_SUITE_P(Nesting, DeepMapExpression, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Left" : "Right"; });

// The walks over references leave inert leaves off their stacks: each must
// be a node with nothing below it and no member of its own.
TEST(InertLeaf, OnlyNodesWithoutChildrenOrMembers) {
  // The answer goes by the kind of node and not by its content: a block counts as not inert even
  // when empty, and a property read has no children but names a member.
  const struct Case {
    const char* what;
    Expression node;
    bool inert;
  } cases[] = {
      {"string", X::StringLiteral{"s"}, true},
      {"number", X::NumberLiteral{1}, true},
      {"bool", X::BoolLiteral{true}, true},
      {"keys", X::KeysLiteral{}, true},
      {"parameter", X::FunctionParameterReference{0}, true},
      {"local read", X::ReadLocalVariable{"v", simple(TypeKind::Int32)}, true},
      {"enumeration", X::EnumerationValue{}, true},
      {"component factory", X::EmptyComponentFactory{}, true},
      {"data transfer", X::EmptyDataTransfer{}, true},
      {"dash array", X::DashArray{{1.0F}}, true},
      {"property read", X::PropertyReference{relative(0, {}, 0)}, false},
      {"function call", X::FunctionCall{MemberReference::local(LocalMemberIndex{FunctionIdx(0)}), {}}, false},
      {"cast", X::Cast{X::NumberLiteral{1}, simple(TypeKind::Float32)}, false},
      {"empty block", X::CodeBlock{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_inert_leaf(c.node), c.inert);
    // The two checks below are what inert promises; a node that is not inert may still pass one of
    // them, so nothing more is asked of it.
    if (!c.inert) continue;
    EXPECT_FALSE(has_children(c.node));
    EXPECT_EQ(member_reference_of(c.node), nullptr);
  }
}

}  // namespace
}  // namespace i_tarno_compiler::llr
