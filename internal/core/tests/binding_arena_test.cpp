#include "core/properties/binding_arena.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/properties/property.h"

namespace i_tarno_core::properties {
namespace {

// Counts its destruction, as an object the bindings of an arena point at would be.
struct DestructionCounter {
  int* destroyed;
  ~DestructionCounter() { ++*destroyed; }
};

TEST(BindingArena, HoldsTheBindingsMadeWhileCurrentAndGoesWithTheLastOfThem) {
  int destroyed = 0;
  Property<int> source(1);
  std::optional<Property<int>> first, second;
  first.emplace();
  second.emplace();
  {
    BindingArenaScope scope(64);
    scope.arena().emplace<DestructionCounter>(&destroyed);
    first->set_binding([&] { return source.get() + 1; });
    second->set_binding([&] { return source.get() * 10; });
    EXPECT_NE(first->handle().binding()->arena_offset, 0u);
    EXPECT_NE(second->handle().binding()->arena_offset, 0u);
    // More than the first block holds: the arena chains a block and counts it all.
    EXPECT_GT(scope.used(), 2 * sizeof(BindingHolder));
  }
  // Made outside any scope: a holder of its own.
  Property<int> plain;
  plain.set_binding([&] { return source.get(); });
  EXPECT_EQ(plain.handle().binding()->arena_offset, 0u);

  EXPECT_EQ(first->get(), 2);
  EXPECT_EQ(second->get(), 10);
  first.reset();
  EXPECT_EQ(destroyed, 0);
  source.set(3);
  EXPECT_EQ(second->get(), 30);
  second.reset();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(plain.get(), 3);
}

TEST(BindingArena, AnArenaNobodyUsedIsNeverMade) {
  BindingArenaScope scope(64);
  EXPECT_EQ(scope.used(), 0u);
  EXPECT_EQ(current_binding_arena_scope(), &scope);
  {
    BindingArenaScope inner(64);
    EXPECT_EQ(current_binding_arena_scope(), &inner);
  }
  EXPECT_EQ(current_binding_arena_scope(), &scope);
}

// A two-way link made in an arena moves a binding onto a property that outlives the
// properties of the arena's instance: the link and the moved binding keep working, read
// and set, after everything else made with the arena is gone.
TEST(BindingArena, ABindingMovedOntoALongerLivedPropertyKeepsItsArena) {
  Property<std::string> outer("outer");
  Property<int> base(1);
  Property<int> counted;
  counted.set_binding([&] { return base.get() + 1; });
  {
    auto inner = std::make_unique<Property<std::string>>();
    auto bound = std::make_unique<Property<int>>();
    {
      BindingArenaScope scope(16);
      inner->set_binding([] { return std::string("inner"); });
      // The outer's value wins; its link is made in the arena.
      Property<std::string>::link_two_way(*inner, outer);
      // The second's binding wins and moves, from the arena, to the common property.
      bound->set_binding([&] { return base.get() * 100; });
      Property<int>::link_two_way(counted, *bound);
    }
    EXPECT_EQ(inner->get(), "outer");
    EXPECT_EQ(counted.get(), 100);
    inner.reset();
    bound.reset();
  }
  EXPECT_EQ(outer.get(), "outer");
  outer.set("written");
  EXPECT_EQ(outer.get(), "written");
  // The binding moved from the dropped property is still evaluated where it went.
  EXPECT_EQ(counted.get(), 100);
  base.set(2);
  EXPECT_EQ(counted.get(), 200);
  counted.set(7);
  EXPECT_EQ(counted.get(), 7);
}

}  // namespace
}  // namespace i_tarno_core::properties
