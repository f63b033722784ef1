#include "core/properties/two_way_binding_with_map.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>

namespace i_tarno_core::properties {
namespace {

// A dynamically typed common value stands in as text: numbers convert, anything else maps
// to the default 0.
int text_to_number(const std::string& text) {
  int number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() ? number : 0;
}
void number_into_text(std::string& text, const int& number) { text = std::to_string(number); }

SharedProperty<std::string> link(Property<int>& native) {
  auto common = SharedProperty<std::string>::make(std::to_string(native.get_untracked()));
  link_two_way_with_map_to_common_property(native, common, &text_to_number, &number_into_text);
  return common;
}

TEST(TwoWayBindingWithMap, UnboundPropertyReadsItsValueBack) {
  Property<int> native(7);
  auto common = link(native);
  EXPECT_EQ(common->get(), "7");
  EXPECT_EQ(native.get(), 7);
  EXPECT_EQ(mapped_common_property_of<std::string>(native)->get(), common.get());
  EXPECT_EQ(detail::common_property_of(native), nullptr);  // never taken for a plain link
}

TEST(TwoWayBindingWithMap, ExistingBindingMovesIntoAMapper) {
  Property<int> source(3);
  Property<int> native;
  native.set_binding([&] { return source.get() * 2; });
  auto common = link(native);
  EXPECT_EQ(native.get(), 6);
  EXPECT_EQ(common->get(), "6");
  source.set(5);
  EXPECT_EQ(native.get(), 10);
  EXPECT_EQ(common->get(), "10");
}

TEST(TwoWayBindingWithMap, WritesReachTheCommonProperty) {
  Property<int> native(1);
  auto common = link(native);
  native.get();
  native.set(42);
  EXPECT_EQ(common->get(), "42");
  EXPECT_EQ(native.get(), 42);
  common->set("8");
  EXPECT_EQ(native.get(), 8);
}

TEST(TwoWayBindingWithMap, LaterBindingTravelsToTheCommonProperty) {
  Property<int> source(4);
  Property<int> native(1);
  auto common = link(native);
  native.set_binding([&] { return source.get() + 1; });
  EXPECT_EQ(common->get(), "5");
  EXPECT_EQ(native.get(), 5);
  source.set(9);
  EXPECT_EQ(native.get(), 10);
  EXPECT_NE(mapped_common_property_of<std::string>(native), nullptr);
}

TEST(TwoWayBindingWithMap, WrongKindReadsDefaultAndCommonKeepsIt) {
  Property<int> native(1);
  auto common = link(native);
  common->set("not a number");
  EXPECT_EQ(native.get(), 0);
  EXPECT_EQ(common->get(), "not a number");
}

struct RemovingBinding {
  int* evaluations;
  BindingOutcome evaluate(void* value) {
    *static_cast<int*>(value) = ++*evaluations;
    return BindingOutcome::remove;
  }
};

TEST(TwoWayBindingWithMap, CarriedBindingAskingForRemovalStays) {
  Property<int> trigger(0);
  Property<int> native(1);
  auto common = link(native);
  int evaluations = 0;
  native.set_binding_holder(alloc_binding_holder(RemovingBinding{&evaluations}));
  EXPECT_EQ(native.get(), 1);
  EXPECT_TRUE(common->handle().has_binding());
  common->handle().binding()->dirty = true;
  EXPECT_EQ(common->get(), "2");
  EXPECT_TRUE(common->handle().has_binding());
}

TEST(TwoWayBindingWithMap, SettingCommonDropsCarriedBinding) {
  Property<int> source(4);
  Property<int> native(1);
  auto common = link(native);
  native.set_binding([&] { return source.get(); });
  EXPECT_EQ(native.get(), 4);
  common->set("12");
  EXPECT_FALSE(common->handle().has_binding());
  source.set(5);
  EXPECT_EQ(native.get(), 12);
}

TEST(TwoWayBindingWithMap, LinkThroughAPlainTwoWayGroup) {
  Property<int> a(1), native(2);
  Property<int>::link_two_way(a, native);
  auto common = link(native);
  // native's two-way binding took the mapped link to its own common property.
  EXPECT_NE(detail::common_property_of(native), nullptr);
  common->set("30");
  EXPECT_EQ(a.get(), 30);
  EXPECT_EQ(native.get(), 30);
  a.set(31);
  EXPECT_EQ(common->get(), "31");
}

}  // namespace
}  // namespace i_tarno_core::properties
