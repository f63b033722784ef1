#include "core/properties/property.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace i_tarno_core::properties {
namespace {

void expect_values(const std::vector<const Property<int>*>& properties, int expected) {
  for (std::size_t i = 0; i < properties.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(properties[i]->get(), expected);
  }
}

TEST(TwoWayBinding, UnboundPairFollowsEachOther) {
  Property<int> first(1), second(2);
  Property<int>::link_two_way(first, second);
  expect_values({&first, &second}, 2);
  first.set(5);
  EXPECT_EQ(second.get(), 5);
  second.set(7);
  EXPECT_EQ(first.get(), 7);
}

TEST(TwoWayBinding, SecondBindingDrivesTheGroup) {
  Property<int> source(10);
  Property<int> first(1), second;
  Property<int> reader_of_second;
  second.set_binding([&] { return source.get() + 1; });
  reader_of_second.set_binding([&] { return second.get() * 2; });
  EXPECT_EQ(reader_of_second.get(), 22);
  Property<int>::link_two_way(first, second);
  expect_values({&first, &second}, 11);
  source.set(20);
  expect_values({&first, &second}, 21);
  EXPECT_EQ(reader_of_second.get(), 42);
}

TEST(TwoWayBinding, FirstBindingIsDropped) {
  Property<int> source(10);
  Property<int> first, second(3);
  first.set_binding([&] { return source.get(); });
  first.get();
  Property<int>::link_two_way(first, second);
  expect_values({&first, &second}, 3);
  source.set(11);
  expect_values({&first, &second}, 3);
}

TEST(TwoWayBinding, LaterBindingsAndWritesActOnTheGroup) {
  for (bool bind_first : {true, false}) {
    SCOPED_TRACE(bind_first);
    Property<int> source(4);
    Property<int> first, second;
    Property<int>::link_two_way(first, second);
    (bind_first ? first : second).set_binding([&] { return source.get() * 3; });
    expect_values({&first, &second}, 12);
    source.set(5);
    expect_values({&first, &second}, 15);
    (bind_first ? second : first).set(1);
    source.set(6);
    expect_values({&first, &second}, 1);
    EXPECT_TRUE(first.handle().has_binding());  // the link itself stays
  }
}

TEST(TwoWayBinding, Chains) {
  {
    Property<int> a(1), b(2), c(3);
    Property<int>::link_two_way(a, b);
    Property<int>::link_two_way(b, c);
    expect_values({&a, &b, &c}, 3);
    a.set(9);
    EXPECT_EQ(c.get(), 9);
  }
  {
    Property<int> a(1), b(2), c(3);
    Property<int>::link_two_way(a, b);
    Property<int>::link_two_way(c, b);
    expect_values({&a, &b, &c}, 2);
    c.set(8);
    expect_values({&a, &b}, 8);
  }
}

TEST(TwoWayBinding, JoiningGroups) {
  Property<int> a(1), b(2), c(3), d(4);
  Property<int>::link_two_way(a, b);
  Property<int>::link_two_way(c, d);
  Property<int>::link_two_way(a, c);
  expect_values({&a, &b, &c, &d}, 4);
  for (Property<int>* member : {&a, &b, &c, &d}) {
    member->set(member == &a ? 10 : member->get() + 1);
    int expected = member->get();
    expect_values({&a, &b, &c, &d}, expected);
  }
  Property<int> source(50);
  d.set_binding([&] { return source.get(); });
  expect_values({&a, &b, &c, &d}, 50);
  // Linking within one group does nothing.
  Property<int>::link_two_way(b, d);
  Property<int>::link_two_way(a, a);
  source.set(51);
  expect_values({&a, &b, &c, &d}, 51);
}

TEST(TwoWayBinding, RemovedMemberKeepsItsLastValue) {
  Property<int> a(1), b(2), c(3);
  Property<int>::link_two_way(a, b);
  Property<int>::link_two_way(a, c);
  expect_values({&a, &b, &c}, 3);
  b.handle().remove_binding();
  a.set(6);
  EXPECT_EQ(b.get(), 3);
  EXPECT_EQ(c.get(), 6);
}

TEST(TwoWayBinding, CommonPropertyLivesUntilLastMemberIsGone) {
  auto token = std::make_shared<int>(0);
  auto first = std::make_unique<Property<int>>(1);
  auto second = std::make_unique<Property<int>>(2);
  Property<int>::link_two_way(*first, *second);
  second->set_binding([token] { return 5; });
  EXPECT_EQ(first->get(), 5);
  first.reset();
  EXPECT_EQ(token.use_count(), 2);  // still held by the common property's binding
  EXPECT_EQ(second->get(), 5);
  second.reset();
  EXPECT_EQ(token.use_count(), 1);
}

TEST(TwoWayBinding, EqualWriteMarksNothingButRemovesCommonBinding) {
  Property<int> source(2);
  Property<int> a, b;
  Property<int>::link_two_way(a, b);
  a.set_binding([&] { return source.get(); });
  Property<int> reader;
  int evaluations = 0;
  reader.set_binding([&] {
    ++evaluations;
    return b.get();
  });
  EXPECT_EQ(reader.get(), 2);
  a.set(2);
  EXPECT_EQ(reader.get(), 2);
  EXPECT_EQ(evaluations, 1);
  source.set(3);
  expect_values({&a, &b}, 2);
}

// A link within one group would make a common property forward to itself; it must leave
// everything as it was: the same holders, the group's binding, and writes reaching all.
TEST(TwoWayBinding, LinkingWithinOneGroupDoesNothing) {
  Property<int> source(1);
  Property<int> a(10), b(20), c(30), d(40);
  Property<int>::link_two_way(a, b);
  Property<int>::link_two_way(c, d);
  Property<int>::link_two_way(a, c);  // joins the groups: d reads c's common, which reads a's
  a.set_binding([&] { return source.get() * 2; });
  expect_values({&a, &b, &c, &d}, 2);

  Property<int>* members[] = {&a, &b, &c, &d};
  for (Property<int>* first : members) {
    for (Property<int>* second : members) {
      SCOPED_TRACE(::testing::Message() << (first - &a) << " with " << (second - &a));
      std::vector<BindingHolder*> holders;
      for (Property<int>* member : members) holders.push_back(member->handle().binding());
      Property<int>::link_two_way(*first, *second);
      for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(members[i]->handle().binding(), holders[i]);
    }
  }
  // The group's binding survived every call and still drives all members.
  source.set(3);
  expect_values({&a, &b, &c, &d}, 6);
  d.set(7);
  expect_values({&a, &b, &c, &d}, 7);
  b.set_binding([&] { return source.get() + 100; });
  expect_values({&a, &b, &c, &d}, 103);
}

TEST(TwoWayBinding, LinkingAnUnlinkedPropertyWithItselfDoesNothing) {
  Property<int> plain(4);
  Property<int>::link_two_way(plain, plain);
  EXPECT_FALSE(plain.handle().has_binding());
  EXPECT_EQ(plain.get(), 4);

  Property<int> source(1);
  Property<int> bound;
  bound.set_binding([&] { return source.get() + 1; });
  BindingHolder* holder = bound.handle().binding();
  Property<int>::link_two_way(bound, bound);
  EXPECT_EQ(bound.handle().binding(), holder);
  source.set(5);
  EXPECT_EQ(bound.get(), 6);
}

}  // namespace
}  // namespace i_tarno_core::properties
