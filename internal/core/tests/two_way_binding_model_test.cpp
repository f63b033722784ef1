#include "core/properties/two_way_binding_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace i_tarno_core::properties {
namespace {

using ::testing::ElementsAre;

// One model row: its data property (what the repeated instance reads) and the writes the
// model received.
struct Row {
  Property<int> data{10};
  bool alive = true;
  bool wrong_kind = false;
  std::vector<int> writes;
};

void link_to_row(Property<int>& property, const std::shared_ptr<Row>& row) {
  std::weak_ptr<Row> weak = row;
  link_two_way_to_model_data(
      property, weak,
      [](const std::weak_ptr<Row>& context) -> std::optional<int> {
        auto row = context.lock();
        if (!row || !row->alive || row->wrong_kind) return std::nullopt;
        return row->data.get();
      },
      [](const std::weak_ptr<Row>& context, const int& value) {
        if (auto row = context.lock()) row->writes.push_back(value);
      });
}

TEST(TwoWayBindingModel, ReadsRowAndFollowsItsChanges) {
  auto row = std::make_shared<Row>();
  Property<int> p(0);
  link_to_row(p, row);
  EXPECT_EQ(p.get(), 10);
  row->data.set(11);
  EXPECT_EQ(p.get(), 11);
}

TEST(TwoWayBindingModel, WritesReachSetterOnceAndShowAtOnce) {
  auto row = std::make_shared<Row>();
  Property<int> p(0);
  link_to_row(p, row);
  p.get();
  p.set(42);
  EXPECT_THAT(row->writes, ElementsAre(42));
  EXPECT_EQ(p.get(), 42);
  EXPECT_TRUE(p.handle().has_binding());
}

TEST(TwoWayBindingModel, NothingFromGetterKeepsLastValue) {
  auto row = std::make_shared<Row>();
  Property<int> p(0);
  link_to_row(p, row);
  EXPECT_EQ(p.get(), 10);
  row->wrong_kind = true;
  row->data.set(12);
  EXPECT_EQ(p.get(), 10);
  row.reset();
  p.handle().binding()->dirty = true;
  EXPECT_EQ(p.get(), 10);
  p.set(3);  // the setter finds nothing to write to
  EXPECT_EQ(p.get(), 3);
}

TEST(TwoWayBindingModel, OrdinaryBindingReplacesTheLink) {
  auto row = std::make_shared<Row>();
  Property<int> p(0);
  link_to_row(p, row);
  p.set_binding([] { return 5; });
  EXPECT_EQ(p.get(), 5);
  p.set(6);
  EXPECT_TRUE(row->writes.empty());
}

TEST(TwoWayBindingModel, TwoWayLinkWithModelLinkedProperty) {
  {
    auto row = std::make_shared<Row>();
    Property<int> plain(1), linked(0);
    link_to_row(linked, row);
    Property<int>::link_two_way(plain, linked);
    EXPECT_EQ(plain.get(), 10);
    EXPECT_EQ(linked.get(), 10);
    plain.set(20);
    linked.set(21);
    EXPECT_THAT(row->writes, ElementsAre(20, 21));
    row->data.set(30);
    EXPECT_EQ(plain.get(), 30);
  }
  {
    auto row = std::make_shared<Row>();
    Property<int> linked(0), plain(1);
    link_to_row(linked, row);
    Property<int>::link_two_way(linked, plain);
    EXPECT_EQ(linked.get(), 1);
    linked.set(2);
    EXPECT_TRUE(row->writes.empty());
    EXPECT_EQ(plain.get(), 2);
  }
}

}  // namespace
}  // namespace i_tarno_core::properties
