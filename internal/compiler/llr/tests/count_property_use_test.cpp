/*
 * Builds small compilation units by hand, runs count_property_use on them and checks the use
 * counts it leaves in properties and bindings. The first tests fix the counts for single causes of
 * use: public properties, repeater model data, native bindings and change callbacks. The generated
 * test runs the sweeping variant on a copy of the same unit and compares the two results through
 * one flat list of counts.
 */
#include "compiler/llr/optim_passes/count_property_use.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/llr/tests/hand_built_unit.h"

namespace i_tarno_compiler::llr {
namespace {

using X = llr::Expression;

using testing::HandBuiltUnit;
using testing::property;
using testing::read;
using testing::sum;

// Property and binding counts, by position.
std::vector<std::size_t> counts(const CompilationUnit& unit) {
  // Properties and then bindings for each sub-component in turn; globals are left out. Two lists
  // can be compared place by place only if their units have the same shape, as a unit and its copy
  // do.
  std::vector<std::size_t> result;
  for (const auto& sc : unit.sub_components) {
    for (const auto& p : sc.properties) result.push_back(p.use_count);
    for (const auto& [target, binding] : sc.property_init) result.push_back(binding.use_count);
  }
  return result;
}

TEST(CountPropertyUse, ABindingIsTraversedOnceAndCountedPerUse) {
  // p0, p1, p2 public and each reading p3 once; p3 reads p4 twice; p5 is
  // unread and not public.
  HandBuiltUnit built(6, 3);
  for (std::size_t i = 0; i < 3; ++i) built.bind(i, read(3));
  built.bind(3, sum({4, 4}));
  built.bind(5, read(4));
  count_property_use(built.unit);
  const auto& sc = built.sc();
  EXPECT_EQ(sc.properties[3].use_count, 3u);
  // Both uses come from the one traversal of p3's binding, although three properties need it. The
  // read in p5's binding adds nothing, because p5 itself is unused.
  EXPECT_EQ(sc.properties[4].use_count, 2u);
  EXPECT_EQ(sc.properties[5].use_count, 0u);
  // Three reads and the needed-bindings step.
  EXPECT_EQ(sc.property_init[3].second.use_count, 4u);
  EXPECT_EQ(sc.property_init[4].second.use_count, 0u);
  // p4 has no binding, so entry 4 is p5's. An unneeded binding loses its expression to an empty
  // block.
  EXPECT_EQ(sc.property_init[4].second.expression.borrow(), X(X::CodeBlock{}));
  // No binding reads p0; its one use comes from being public.
  EXPECT_EQ(sc.properties[0].use_count, 1u);
}

TEST(CountPropertyUse, RepeaterModelPropertiesAreUsedTwiceAndNativeBindingsAlwaysNeeded) {
  HandBuiltUnit built(1, 0);
  auto& unit = built.unit;
  auto& row = unit.sub_components.emplace_back();
  row.properties = {{"model_data", Type::simple(TypeKind::String)}, {"model_index", Type::simple(TypeKind::Int32)}};
  auto& repeated = unit.sub_components[0].repeated.emplace_back();
  repeated.sub_tree.root = SubComponentIdx(1);
  repeated.data_prop = PropertyIdx(0);
  repeated.index_prop = PropertyIdx(1);
  repeated.model = X(X::NumberLiteral{3});
  // A native property's binding reads p0 of the outer sub-component.
  auto native = MemberReference::local(
      LocalMemberIndex{LocalMemberIndex::Native{llr::ItemInstanceIdx(0), "text", llr::NativeMemberKind::Property}});
  // The position the binding gets when it is appended below, the list still being empty.
  row.prop_analysis[native].property_init = 0;
  BindingExpression binding;
  binding.expression = X(X::PropertyReference{MemberReference::relative(1, {{}, LocalMemberIndex{PropertyIdx(0)}})});
  row.property_init.emplace_back(native, std::move(binding));

  count_property_use(unit);
  EXPECT_EQ(unit.sub_components[1].properties[0].use_count, 2u);
  EXPECT_EQ(unit.sub_components[1].properties[1].use_count, 2u);
  EXPECT_EQ(unit.sub_components[1].property_init[0].second.use_count, 1u);
  // This property is not public, so its use can only come from the native binding in the row.
  EXPECT_EQ(unit.sub_components[0].properties[0].use_count, 1u);
}

TEST(CountPropertyUse, AGlobalChangeCallbackMakesItsPropertyUsed) {
  CompilationUnit unit;
  auto& global = unit.globals.emplace_back();
  global.properties = {{"watched", Type::simple(TypeKind::Int32)}, {"other", Type::simple(TypeKind::Int32)}};
  // The callback watches property 0 and reads property 1, so each gets one use for a different
  // reason.
  global.change_callbacks[PropertyIdx(0)] = X(X::PropertyReference{property(1)});
  count_property_use(unit);
  EXPECT_EQ(unit.globals[0].properties[0].use_count, 1u);
  EXPECT_EQ(unit.globals[0].properties[1].use_count, 1u);
}

// Chains whose bindings become needed only through one another, written in
// every order: the work list must count exactly as the sweeps do.
TEST(CountPropertyUse, TheWorkListCountsAsTheSweepsOnGeneratedUnits) {
  std::uint64_t seed = 12345;
  auto next = [&](std::size_t bound) {
    // A fixed seed and unsigned wrap-around give the same units on every run. The high bits are
    // taken because the low bits of such a generator repeat quickly. The bound must not be 0.
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::size_t>((seed >> 33) % bound);
  };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const std::size_t count = 5 + next(60);
    HandBuiltUnit built(count, 1 + next(3));
    for (std::size_t i = 0; i < count; ++i) {
      if (next(4) == 0) continue;
      std::vector<std::size_t> reads;
      // Zero to two reads, of any property: the same one twice, a later one or the bound one
      // itself.
      for (std::size_t r = next(3); r-- > 0;) reads.push_back(next(count));
      built.bind(i, sum(reads));
    }
    auto& unit = built.unit;
    // Two-way entries and change callbacks make properties used without a
    // binding in between.
    if (next(2) == 0) {
      unit.sub_components[0].change_callbacks.emplace_back(property(next(count)), X(read(next(count))));
    }
    // Copied before the first count, as both functions write their results into the unit.
    CompilationUnit swept = unit;
    count_property_use(unit);
    count_property_use_by_sweeps(swept);
    EXPECT_EQ(counts(unit), counts(swept));
  }
}

TEST(CountPropertyUse, AChainWrittenBackwardsIsCountedWithoutRecursionPerLink) {
  constexpr std::size_t kLength = 10000;
  auto unit = testing::reversed_chain(kLength);
  count_property_use(unit);
  const auto& sc = unit.sub_components[0];
  // ASSERT ends the test at the first wrong link instead of printing thousands of failures.
  for (std::size_t i = 0; i < kLength; ++i) ASSERT_EQ(sc.properties[i].use_count, 1u) << i;
}

}  // namespace
}  // namespace i_tarno_compiler::llr
