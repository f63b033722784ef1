/*
 * Tests remove_unused on small units built by hand, where use counts are set directly to decide
 * what has to go. The helpers build properties, references and bindings in one line each, and
 * fixture joins them into three sub-components that refer to each other through an instance, a
 * repeater and a parent level. The tests run the pass on a unit in place and then check that the
 * survivors, and the indices that point at them, fit together. Further tests cover globals, a
 * second run, very deep expressions and a reference to something removed.
 */
#include "compiler/llr/optim_passes/remove_unused.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/llr/optim_passes/count_property_use.h"
#include "compiler/llr/tests/hand_built_unit.h"
#include "compiler/llr/tests/print_unit.h"

namespace i_tarno_compiler::llr {
namespace {

using namespace llr;
using X = llr::Expression;

// An Int32 property with a given use count; a count of 0 marks it for removal by the pass.
Property used(std::string name, std::size_t count) {
  Property property{std::move(name), Type::simple(TypeKind::Int32)};
  property.use_count = count;
  return property;
}

// A relative reference to a property: level counts parents upwards, path then leads down through
// instances, index is the property there. at(0, {0}, 1) is property 1 inside instance 0, at(1, {},
// 0) is property 0 of the parent.
MemberReference at(std::size_t level, std::vector<std::size_t> path, std::size_t index) {
  LocalMemberReference local{{}, LocalMemberIndex{PropertyIdx(index)}};
  for (auto p : path) local.sub_component_path.emplace_back(p);
  return MemberReference::relative(level, std::move(local));
}

// Gives the bare property index that an expression reads, whatever its level or path. The
// expression must be a relative reference to a property: get_if's result is used unchecked, and
// std::get throws on another alternative.
std::size_t read_index(const MutExpression& cell) {
  const auto& reference = cell.borrow().get_if<X::PropertyReference>()->reference;
  return std::get<PropertyIdx>(std::get<MemberReference::Relative>(reference.value).local_reference.reference.value)
      .value;
}

// The count belongs to the binding and is separate from its property's count, so a test can drop
// the one and keep the other.
BindingExpression binding_of(X expression, std::size_t count) {
  BindingExpression binding;
  binding.expression = std::move(expression);
  binding.use_count = count;
  return binding;
}

// 0 "Outer" { instance of 1, repeater of 2 }; 1 "Inner" { a (unused), b };
// 2 "Row" { model_data, model_index, x (unused), y }.
CompilationUnit fixture() {
  CompilationUnit unit;
  // All three are created before references into the vector are taken, as growing it later would
  // leave those references dangling.
  unit.sub_components.resize(3);
  auto& outer = unit.sub_components[0];
  outer.properties = {used("o", 1)};
  outer.sub_components.push_back({SubComponentIdx(1), "inner", 1, 2, 0});
  auto& repeated = outer.repeated.emplace_back();
  repeated.sub_tree.root = SubComponentIdx(2);
  repeated.data_prop = PropertyIdx(0);
  repeated.index_prop = PropertyIdx(1);
  // o reads inner.b, through the instance path.
  outer.property_init.emplace_back(at(0, {}, 0), binding_of(X::PropertyReference{at(0, {0}, 1)}, 1));
  // property_init in the analysis is a position in the property_init list, not a property index,
  // so it has to follow when bindings before it are removed.
  outer.prop_analysis[at(0, {}, 0)].property_init = 0;
  unit.public_components.emplace_back().item_tree.root = SubComponentIdx(0);

  auto& inner = unit.sub_components[1];
  inner.properties = {used("a", 0), used("b", 1)};
  inner.property_init.emplace_back(at(0, {}, 0), binding_of(X::NumberLiteral{1}, 0));
  inner.property_init.emplace_back(at(0, {}, 1), binding_of(X::NumberLiteral{2}, 1));
  inner.prop_analysis[at(0, {}, 0)].property_init = 0;
  inner.prop_analysis[at(0, {}, 1)].property_init = 1;
  // An animation on the unused property a, which has to disappear together with it.
  inner.animations[at(0, {}, 0).local()] = X::NumberLiteral{0};

  auto& row = unit.sub_components[2];
  // The two model properties have uses and come first, so dropping x at index 2 moves only y, from
  // 3 to 2.
  row.properties = {used("model_data", 2), used("model_index", 2), used("x", 0), used("y", 1)};
  // y reads o one level up, and a native property reads y.
  row.property_init.emplace_back(at(0, {}, 3), binding_of(X::PropertyReference{at(1, {}, 0)}, 1));
  row.property_init.emplace_back(
      MemberReference::local(LocalMemberIndex{LocalMemberIndex::Native{ItemInstanceIdx(0), "text", NativeMemberKind::Property}}),
      binding_of(X::PropertyReference{at(0, {}, 3)}, 1));
  return unit;
}

TEST(RemoveUnused, UnusedMembersGoAndEveryIndexIsRenumbered) {
  auto unit = fixture();
  // A binding nothing needs goes although its property stays.
  unit.sub_components[0].properties.insert(unit.sub_components[0].properties.begin(), used("kept", 1));
  unit.sub_components[0].property_init[0].first = at(0, {}, 1);
  // The fixture's entry is keyed by o's old index 0, which now means "kept"; both entries are
  // written anew below.
  unit.sub_components[0].prop_analysis.clear();
  unit.sub_components[0].property_init.insert(unit.sub_components[0].property_init.begin(),
                                              {at(0, {}, 0), binding_of(X::NumberLiteral{5}, 0)});
  unit.sub_components[0].prop_analysis[at(0, {}, 0)].property_init = 0;
  unit.sub_components[0].prop_analysis[at(0, {}, 1)].property_init = 1;
  // The row's y reads o in the parent, and o has moved from index 0 to 1.
  unit.sub_components[2].property_init[0].second.expression = X(X::PropertyReference{at(1, {}, 1)});

  remove_unused(unit);

  const auto& outer = unit.sub_components[0];
  // Both properties of Outer have a use and stay; only the binding of "kept", with count 0, goes.
  ASSERT_EQ(outer.properties.size(), 2u);
  ASSERT_EQ(outer.property_init.size(), 1u);
  EXPECT_EQ(outer.property_init[0].first, at(0, {}, 1));
  // inner.b was property 1 of Inner and is property 0 now.
  EXPECT_EQ(read_index(outer.property_init[0].second.expression), 0u);
  // The analysis of "kept" outlives its binding but must no longer point at one. The binding of o
  // moved from position 1 to 0, as the next check shows.
  EXPECT_EQ(outer.prop_analysis.at(at(0, {}, 0)).property_init, std::nullopt);
  EXPECT_EQ(outer.prop_analysis.at(at(0, {}, 1)).property_init, 0u);

  const auto& inner = unit.sub_components[1];
  ASSERT_EQ(inner.properties.size(), 1u);
  EXPECT_EQ(inner.properties[0].name, "b");
  ASSERT_EQ(inner.property_init.size(), 1u);
  EXPECT_EQ(inner.property_init[0].first, at(0, {}, 0));
  // The entry of a goes with its property, and b's moves to key 0 and position 0.
  EXPECT_EQ(inner.prop_analysis.size(), 1u);
  EXPECT_EQ(inner.prop_analysis.at(at(0, {}, 0)).property_init, 0u);
  EXPECT_TRUE(inner.animations.empty());

  const auto& row = unit.sub_components[2];
  ASSERT_EQ(row.properties.size(), 3u);
  // Outer lost no property, so the index stays 1. It would come out wrong if the row's own mapping
  // were applied to a reference into the parent.
  EXPECT_EQ(read_index(row.property_init[0].second.expression), 1u);  // one level up, into Outer
  EXPECT_EQ(row.property_init[0].first, at(0, {}, 2));
  EXPECT_EQ(read_index(row.property_init[1].second.expression), 2u);
  const auto* native = std::get_if<LocalMemberIndex::Native>(
      &std::get<MemberReference::Relative>(row.property_init[1].first.value).local_reference.reference.value);
  // Ends the test here, since the next line dereferences the pointer.
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->prop_name.str(), "text");
  EXPECT_EQ(outer.repeated[0].data_prop, PropertyIdx(0));
  EXPECT_EQ(outer.repeated[0].index_prop, PropertyIdx(1));
}

TEST(RemoveUnused, AnOwnItemsNativeMemberKeepsItsAnalysisWhichFollowsItsBinding) {
  auto unit = fixture();
  // This reference is used again after the pass, which works because the pass leaves the
  // sub-components where they are in the vector.
  auto& row = unit.sub_components[2];
  // A copy, as the binding that holds this reference changes its place during the pass.
  const MemberReference text = row.property_init[1].first;
  row.prop_analysis[at(0, {}, 3)].property_init = 0;
  row.prop_analysis[text].property_init = 1;
  row.prop_analysis[text].analysis.is_set = true;
  // The binding of y goes; the one of the native member moves down over it.
  row.property_init[0].second.use_count = 0;
  remove_unused(unit);
  ASSERT_EQ(row.property_init.size(), 1u);
  EXPECT_EQ(row.property_init[0].first, text);
  EXPECT_EQ(row.prop_analysis.at(text).property_init, 0u);
  EXPECT_TRUE(row.prop_analysis.at(text).analysis.is_set);
  EXPECT_EQ(row.prop_analysis.at(at(0, {}, 2)).property_init, std::nullopt);
}

TEST(RemoveUnused, TheModelPropertiesFollowTheRepeatedSubComponentsMapping) {
  auto unit = fixture();
  // Outer drops a property before its own, the row keeps its model properties.
  auto& row = unit.sub_components[2];
  // The row is now gone, model_data, model_index, x, y, which puts the model properties at 1 and 2
  // and y at 4.
  row.properties.insert(row.properties.begin(), used("gone", 0));
  unit.sub_components[0].repeated[0].data_prop = PropertyIdx(1);
  unit.sub_components[0].repeated[0].index_prop = PropertyIdx(2);
  // Moves the targets along with the insertion, here y from 3 to 4. The native "text" target holds
  // no PropertyIdx and is left alone.
  for (auto& [target, binding] : row.property_init) {
    if (auto* relative = std::get_if<MemberReference::Relative>(&target.value)) {
      if (auto* p = std::get_if<PropertyIdx>(&relative->local_reference.reference.value)) ++p->value;
    }
  }
  row.property_init[1].second.expression = X(X::PropertyReference{at(0, {}, 4)});
  remove_unused(unit);
  // With "gone" removed, 1 and 2 become 0 and 1. The indices are stored in Outer but count the
  // row's properties, so the row's mapping has to be used.
  EXPECT_EQ(unit.sub_components[0].repeated[0].data_prop, PropertyIdx(0));
  EXPECT_EQ(unit.sub_components[0].repeated[0].index_prop, PropertyIdx(1));
}

TEST(RemoveUnused, AGlobalsParallelListsShrinkWithItsProperties) {
  CompilationUnit unit;
  auto& global = unit.globals.emplace_back();
  // Only b and d have uses, so b moves from 1 to 0 and d from 3 to 1. The lists below are matched
  // to these by position or by key.
  global.properties = {used("a", 0), used("b", 1), used("c", 0), used("d", 3)};
  global.const_properties = {true, false, true, true};
  global.prop_analysis.resize(4);
  global.prop_analysis[3].is_read = true;
  global.init_values[LocalMemberIndex{PropertyIdx(2)}] = binding_of(X::NumberLiteral{1}, 0);
  global.init_values[LocalMemberIndex{PropertyIdx(3)}] =
      binding_of(X::PropertyReference{MemberReference::global(GlobalIdx(0), LocalMemberIndex{PropertyIdx(1)})}, 1);
  global.change_callbacks[PropertyIdx(3)] = X(X::NumberLiteral{0});
  remove_unused(unit);
  const auto& result = unit.globals[0];
  ASSERT_EQ(result.properties.size(), 2u);
  // The flags of b and d, the second and fourth of the four above.
  EXPECT_EQ(result.const_properties, (std::vector<bool>{false, true}));
  ASSERT_EQ(result.prop_analysis.size(), 2u);
  EXPECT_TRUE(result.prop_analysis[1].is_read);
  ASSERT_EQ(result.init_values.size(), 1u);
  const auto& [key, binding] = *result.init_values.begin();
  EXPECT_EQ(key, LocalMemberIndex{PropertyIdx(1)});
  const auto& read = binding.expression.borrow().get_if<X::PropertyReference>()->reference;
  // The global's own binding reads b through a global reference, so indices inside expressions
  // must be mapped as well as keys.
  EXPECT_EQ(read, MemberReference::global(GlobalIdx(0), LocalMemberIndex{PropertyIdx(0)}));
  EXPECT_TRUE(result.change_callbacks.contains(PropertyIdx(1)));
}

TEST(RemoveUnused, ASecondRunChangesNothing) {
  auto unit = fixture();
  // Replaces the fixture's hand-set counts by ones taken from the unit itself before the first
  // run.
  count_property_use(unit);
  remove_unused(unit);
  const std::string once = testing::print_unit(unit);
  remove_unused(unit);
  // Compares the printed text, so a difference in any printed part fails the test; the property
  // analysis isn't part of that text.
  EXPECT_EQ(testing::print_unit(unit), once);
}

// A binding 100 000 levels deep, nested on the left and on the right, whose
// every read is renumbered when an unused property before it goes: the walk
// takes no call per level.
class DeepRemoveUnused : public ::testing::TestWithParam<bool> {};

TEST_P(DeepRemoveUnused, RenumbersWithoutRecursionPerLevel) {
  constexpr std::size_t kDepth = 100000;
  const bool nest_left = GetParam();
  // A lambda, so that each place in the chain gets an expression of its own.
  auto read = [] { return X(X::PropertyReference{at(0, {}, 1)}); };
  X chain = testing::deep_sum(kDepth, nest_left, read(), read);
  CompilationUnit unit;
  auto& sc = unit.sub_components.emplace_back();
  // "read" is used once per level and once more for the innermost operand, hence kDepth + 1.
  // Removing "gone" moves it from 1 to 0 and "bound" from 2 to 1.
  sc.properties = {used("gone", 0), used("read", kDepth + 1), used("bound", 1)};
  sc.property_init.emplace_back(at(0, {}, 2), binding_of(std::move(chain), 1));
  sc.prop_analysis[at(0, {}, 2)].property_init = 0;
  unit.public_components.emplace_back().item_tree.root = SubComponentIdx(0);

  remove_unused(unit);

  ASSERT_EQ(unit.sub_components[0].properties.size(), 2u);
  EXPECT_EQ(unit.sub_components[0].property_init[0].first, at(0, {}, 1));
  std::size_t renumbered = 0;
  std::size_t other = 0;
  unit.sub_components[0].property_init[0].second.expression.borrow().visit_recursive([&](const X& node) {
    // The conditional picks the counter to increment. Counting both kinds shows that no read kept
    // its old index, without an assertion per node.
    if (const auto* read = node.get_if<X::PropertyReference>()) (read->reference == at(0, {}, 0) ? renumbered : other)++;
  });
  EXPECT_EQ(renumbered, kDepth + 1);
  EXPECT_EQ(other, 0u);
}

// Runs the test once per nesting side and names the runs Left and Right instead of by number.
INSTANTIATE_TEST_SUITE_P(Nesting, DeepRemoveUnused, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Left" : "Right"; });

TEST(RemoveUnusedDeathTest, AReferenceToARemovedMemberStops) {
  auto unit = fixture();
  // Outer's binding reads inner.a, which counts no use.
  unit.sub_components[0].property_init[0].second.expression = X(X::PropertyReference{at(0, {0}, 0)});
  // The removed property has no new index, so looking it up must end the process. The parentheses
  // are escaped because the text is matched as a regular expression.
  EXPECT_DEATH(remove_unused(unit), "internal error: called `Option::unwrap\\(\\)` on a `None` value");
}

}  // namespace
}  // namespace i_tarno_compiler::llr
