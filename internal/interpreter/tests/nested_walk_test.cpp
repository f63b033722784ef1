// The walk over an instance and its nested sub-component instances that installs bindings
// and runs init code: each instance after those it holds, at any depth of nesting.
#include <cstddef>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "interpreter/instance.h"

namespace tarno_interpreter {
namespace {

std::shared_ptr<SubComponentInstance> bare_instance() { return std::make_shared<SubComponentInstance>(0, 0); }

std::vector<const SubComponentInstance*> visit_order(const std::shared_ptr<SubComponentInstance>& root) {
  std::vector<const SubComponentInstance*> order;
  for_each_nested_post_order(root,
                             [&](const std::shared_ptr<SubComponentInstance>& done) { order.push_back(done.get()); });
  return order;
}

TEST(NestedWalk, VisitsEachInstanceAfterThoseItHoldsInTheirOrder) {
  auto root = bare_instance(), first = bare_instance(), second = bare_instance(), inner = bare_instance();
  // A position of a nested instance not made (none there) is passed over.
  first->sub_components = {inner, nullptr};
  root->sub_components = {first, nullptr, second};
  EXPECT_EQ(visit_order(root), (std::vector<const SubComponentInstance*>{inner.get(), first.get(), second.get(),
                                                                          root.get()}));
  EXPECT_EQ(visit_order(inner), (std::vector<const SubComponentInstance*>{inner.get()}));
}

TEST(NestedWalk, AChainNestedDeeperThanTheStackGoesIsWalkedWhole) {
  constexpr std::size_t kDepth = 200'000;
  std::vector<std::shared_ptr<SubComponentInstance>> chain{bare_instance()};
  for (std::size_t level = 1; level < kDepth; ++level) {
    chain.push_back(bare_instance());
    chain[level - 1]->sub_components = {chain[level]};
  }
  const std::vector<const SubComponentInstance*> order = visit_order(chain.front());
  ASSERT_EQ(order.size(), kDepth);
  EXPECT_EQ(order.front(), chain.back().get());
  EXPECT_EQ(order.back(), chain.front().get());
  // Released one at a time: a chain this deep would end the program in its destructors.
  for (const auto& instance : chain) instance->sub_components.clear();
}

}  // namespace
}  // namespace tarno_interpreter
