/*
 * Checks the layer through which a dynamically typed interpreter reads, writes, binds and links
 * the typed properties and callbacks of a native item. The tests use a small value type in the
 * interpreter's place and constant descriptors that hold member pointers, so the item is passed
 * with each call. Values are converted on the way in and out. A direct set or call answers a
 * failed conversion with a refusal, while a binding, link or handler gives the native type's
 * default. The animation tests also depend on the thread's animation driver, whose time they move
 * by hand.
 */
#include "core/rtti/rtti.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>

#include "core/items/enums.h"
#include "core/lengths.h"
#include "core/testing/test_platform.h"

namespace i_tarno_core::rtti {
namespace {

// A small dynamic value with the conversion contract of the interpreter's: numbers,
// booleans, texts and enumeration values ("ColorScheme", "dark").
struct Enumeration {
  std::string enumeration, variant;
  friend bool operator==(const Enumeration&, const Enumeration&) = default;
};
struct TestValue {
  // The empty alternative is what a handler without a result returns.
  std::variant<std::monostate, double, bool, std::string, Enumeration> data;

  // All numbers are kept as double, as a dynamic value has a single number kind; the native type
  // comes back in try_into.
  static TestValue from(int v) { return {double(v)}; }
  static TestValue from(float v) { return {double(v)}; }
  static TestValue from(LogicalLength v) { return {double(v.value)}; }
  static TestValue from(bool v) { return {v}; }
  static TestValue from(const std::string& v) { return {v}; }
  static TestValue from(items::FocusReason v) {
    return {Enumeration{"FocusReason", std::string(items::enum_variant_name(v))}};
  }
  static TestValue from(items::EventResult v) {
    return {Enumeration{"EventResult", std::string(items::enum_variant_name(v))}};
  }

  // The order of the branches matters: bool is an arithmetic type too, so it must be matched
  // before the number branch, or number(2) would turn into true. Here it gives no value, which the
  // wrong-kind tests rely on. Numbers are cast, so 3.7 read as int gives 3.
  template <class T>
  std::optional<T> try_into() && {
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
      if (auto* v = std::get_if<T>(&data)) return *v;
    } else if constexpr (std::is_same_v<T, LogicalLength>) {
      if (auto* v = std::get_if<double>(&data)) return LogicalLength{float(*v)};
    } else if constexpr (std::is_arithmetic_v<T>) {
      if (auto* v = std::get_if<double>(&data)) return static_cast<T>(*v);
    } else if constexpr (items::NamedEnum<T>) {
      // The enumeration's name must match before the variant is looked up, so an equally named
      // variant of another enumeration is refused.
      if (auto* v = std::get_if<Enumeration>(&data); v && v->enumeration == items::EnumTraits<T>::name)
        return items::enum_from_variant_name<T>(v->variant);
    }
    return std::nullopt;
  }
  friend bool operator==(const TestValue&, const TestValue&) = default;
};
TestValue number(double v) { return {v}; }
TestValue text(std::string v) { return {std::move(v)}; }

// The native side. The count starts at 1 so that tests can tell this initial value from int's
// default, 0.
struct Item {
  properties::Property<int> count{1};
  properties::Property<bool> flag{false};
  properties::Property<std::string> label;
  properties::Property<LogicalLength> width;
  callbacks::Callback<void(items::FocusReason)> focused;
  callbacks::Callback<items::EventResult(int)> key;
};

// Descriptors hold no item and no state of a test, so all tests share them.
const FieldPropertyInfo<Item, int, TestValue> count_info(&Item::count);
const FieldPropertyInfo<Item, bool, TestValue> flag_info(&Item::flag);
const FieldPropertyInfo<Item, std::string, TestValue> label_info(&Item::label);
// The only descriptor here that accepts animations; the plain ones refuse them.
const MaybeAnimatedPropertyInfoWrapper<Item, LogicalLength, TestValue> width_info(&Item::width);

TEST(Rtti, PlainBindingConvertsAndRefusesAnimation) {
  Item item;
  double source = 3;
  EXPECT_TRUE(count_info.set_binding(item, [&] { return number(source); }, std::nullopt));
  EXPECT_EQ(item.count.get(), 3);
  EXPECT_EQ(count_info.get(item), number(3));

  // A refused binding must leave the property untouched: the label keeps its value and has no
  // binding.
  EXPECT_FALSE(label_info.set_binding(item, [] { return text("x"); },
                                      AnimatedBindingKind(AnimationProvider([] { return animations::PropertyAnimation{}; }))));
  EXPECT_EQ(item.label.get(), "");
  EXPECT_FALSE(item.label.handle().has_binding());
}

// Wrong kinds are never run-time errors: the type's default, one log line per binding.
TEST(Rtti, BindingOfTheWrongKindGivesTheDefaultAndLogsOnce) {
  // Runs on its own thread with its own platform, so that the log holds only this test's lines.
  testing::on_fresh_thread([] {
    auto state = testing::TestPlatform::install(false);
    ASSERT_TRUE(state);
    Item item;
    // Set to true first, so that the false read below must be the default and not a value left
    // over; the width of 5 serves the same end.
    item.flag.set(true);
    properties::Property<int> trigger;
    flag_info.set_binding(item, [&] { return number(trigger.get()); }, std::nullopt);
    EXPECT_FALSE(item.flag.get());
    // Makes the binding run and fail a second time, which must not log again.
    trigger.set(2);
    EXPECT_FALSE(item.flag.get());
    item.width.set({5});
    width_info.set_binding(item, [] { return text("wide"); },
                           AnimationProvider([] { return animations::PropertyAnimation{}; }));
    EXPECT_EQ(item.width.get().value, 0);
    // Two lines for two bindings, although the flag's binding ran twice.
    EXPECT_EQ(state->debug_lines,
              (std::vector<std::string>(2, "binding was of the wrong type; the property keeps its type's default")));
  });
}

TEST(Rtti, SetConvertsOrRefuses) {
  Item item;
  EXPECT_TRUE(count_info.set(item, number(9), std::nullopt));
  EXPECT_EQ(item.count.get(), 9);
  // Texts are not parsed as numbers, and a refused set leaves 9 in place.
  EXPECT_FALSE(count_info.set(item, text("9"), std::nullopt));
  // The value would convert; it is the animation that a plain descriptor refuses.
  EXPECT_FALSE(count_info.set(item, number(1), animations::PropertyAnimation{}));
  EXPECT_EQ(item.count.get(), 9);
}

TEST(Rtti, NativeLinkFollowsTheInterpreterPropertyBothWays) {
  Item item;
  item.count.set(5);
  // Gives a property of the dynamic type that is tied to the native one and starts with its value.
  auto common = count_info.prepare_for_two_way_binding(item);
  EXPECT_EQ(common->get(), number(5));
  // Asked again, the same common property is shared: no second native link.
  EXPECT_EQ(count_info.prepare_for_two_way_binding(item).get(), common.get());

  auto interpreted = properties::SharedProperty<TestValue>::make(number(7));
  // On linking, the interpreter's value wins: the count goes from 5 to 7. The null mapping means
  // that values pass with type conversion alone.
  count_info.link_two_way_with_map(item, interpreted, nullptr);
  EXPECT_EQ(item.count.get(), 7);
  item.count.set(11);
  EXPECT_EQ(interpreted->get(), number(11));
  interpreted->set(number(2));
  EXPECT_EQ(item.count.get(), 2);
  // A value that does not convert gives the native default; the interpreter keeps it.
  interpreted->set(text("two"));
  // The default is that of the type, 0, not the member's initial value 1.
  EXPECT_EQ(item.count.get(), 0);
  EXPECT_EQ(interpreted->get(), text("two"));
}

TEST(Rtti, LinkThroughAMappingAndASecondInterpreterProperty) {
  // The interpreter's property holds tenfold the native value.
  struct Tenfold : TwoWayBindingMapping<TestValue> {
    // Turns the shared value into the one the native property sees, 30 into 3; map_from goes back,
    // 4 into 40. std::get throws for anything but a number, so this mapping suits numeric
    // properties only.
    TestValue map_to(const TestValue& common) const override {
      return number(std::get<double>(common.data) / 10);
    }
    void map_from(TestValue& common, const TestValue& mapped) const override {
      common = number(std::get<double>(mapped.data) * 10);
    }
  };
  Item item;
  auto first = properties::SharedProperty<TestValue>::make(number(30));
  auto tenfold = SharedMapping<TestValue>::make<Tenfold>();
  count_info.link_two_way_with_map(item, first, tenfold);
  // The link's two map functions hold one share each.
  EXPECT_EQ(tenfold.share_count(), 3);
  EXPECT_EQ(item.count.get(), 3);
  item.count.set(4);
  EXPECT_EQ(first->get(), number(40));

  auto second = properties::SharedProperty<TestValue>::make(number(6));
  // A second link joins the first instead of replacing it. The new value 6 wins over 3 and also
  // runs through the mapping into the first property, giving 60.
  count_info.link_two_way_with_map(item, second, nullptr);
  EXPECT_EQ(item.count.get(), 6);
  EXPECT_EQ(first->get(), number(60));
  item.count.set(8);
  EXPECT_EQ(first->get(), number(80));
  EXPECT_EQ(second->get(), number(8));
}

// Linking must not turn the binding into a fixed value: the result goes from 6 to 12 when the
// source goes from 2 to 4, on both sides of the link.
TEST(Rtti, NativeLinkOfABoundPropertyKeepsTheBindingResult) {
  Item item;
  properties::Property<int> source(2);
  item.count.set_binding([&] { return source.get() * 3; });
  auto common = count_info.prepare_for_two_way_binding(item);
  EXPECT_EQ(item.count.get(), 6);
  EXPECT_EQ(common->get(), number(6));
  source.set(4);
  EXPECT_EQ(item.count.get(), 12);
  EXPECT_EQ(common->get(), number(12));
}

TEST(Rtti, NativeLinkOfADirtyBindingRunsItOnceAndOnlyWhenRead) {
  Item item;
  properties::Property<int> source(2);
  int evaluations = 0;
  item.count.set_binding([&] {
    ++evaluations;
    return source.get() * 3;
  });
  auto common = count_info.prepare_for_two_way_binding(item);
  // Linking alone does not run the binding. The first read does, and the second read, from the
  // other side, uses that result.
  EXPECT_EQ(evaluations, 0);
  EXPECT_EQ(common->get(), number(6));
  EXPECT_EQ(item.count.get(), 6);
  EXPECT_EQ(evaluations, 1);
  source.set(5);
  EXPECT_EQ(item.count.get(), 15);
  EXPECT_EQ(evaluations, 2);
}

TEST(Rtti, ModelDataLinkConvertsBothWays) {
  Item item;
  std::optional<TestValue> row = number(4);
  std::vector<TestValue> written;
  // Takes a getter for the row and a function that receives native writes, already converted to
  // the dynamic type.
  count_info.link_two_way_to_model_data(
      item, [&] { return row; }, [&](const TestValue& v) { written.push_back(v); });
  EXPECT_EQ(item.count.get(), 4);
  item.count.set(6);
  EXPECT_EQ(written, std::vector<TestValue>{number(6)});
  // The write function did not change the row, which still holds 4, yet the property keeps the 6
  // it was given.
  EXPECT_EQ(item.count.get(), 6);
  // Another kind, or nothing at all: the property keeps its value.
  row = text("x");
  // The row is a plain variable that notifies nobody, so the test marks the binding dirty by hand
  // to force a new read.
  item.count.handle().binding()->dirty = true;
  EXPECT_EQ(item.count.get(), 6);
  row.reset();
  item.count.handle().binding()->dirty = true;
  EXPECT_EQ(item.count.get(), 6);
}

// Moves the animation driver's time for the tests. The base lies 1000 ms after the driver's
// current instant, so time only goes forward even if earlier tests moved it.
struct Clock {
  animations::Instant base;
  Clock() {
    auto& driver = animations::current_animation_driver();
    base = driver.global_instant().get_untracked().plus_milliseconds(1000);
    driver.update_animations(base);
  }
  // Times count from the base, not from the previous call.
  void at(std::uint64_t milliseconds) const {
    animations::current_animation_driver().update_animations(base.plus_milliseconds(milliseconds));
  }
};

TEST(Rtti, AnimatedWrapperAnimatesBindingsAndValues) {
  Clock clock;
  Item item;
  double source = 10;
  properties::Property<int> trigger(0);
  AnimationProvider provider = [] { return animations::PropertyAnimation{.duration = 100}; };
  // The first evaluation sets 10 at once, as there is no earlier value to animate from. The
  // binding reads trigger only to be run again, since source is a plain variable.
  ASSERT_TRUE(width_info.set_binding(item, [&] { trigger.get(); return number(source); }, provider));
  EXPECT_EQ(item.width.get().value, 10);
  source = 20;
  trigger.set(1);
  // The animation starts at this read, still at 10; 50 of 100 ms later it is halfway to 20.
  EXPECT_EQ(item.width.get().value, 10);
  clock.at(50);
  EXPECT_EQ(item.width.get().value, 15);
  clock.at(100);
  EXPECT_EQ(item.width.get().value, 20);

  // Starts at 100 from the current 20, so at 150 it is at 30 and at 200 it reaches 40. Setting a
  // value also removes the binding, and none is left once the animation ends.
  ASSERT_TRUE(width_info.set(item, number(40), animations::PropertyAnimation{.duration = 100}));
  clock.at(150);
  EXPECT_EQ(item.width.get().value, 30);
  clock.at(200);
  EXPECT_EQ(item.width.get().value, 40);
  EXPECT_FALSE(item.width.handle().has_binding());

  // Transitions start at the instant they give.
  TransitionProvider transition = [&] {
    // The start lies before the clock's present 200, so a change is already under way when first
    // read.
    return std::pair{animations::PropertyAnimation{.duration = 100}, clock.base.plus_milliseconds(150)};
  };
  ASSERT_TRUE(width_info.set_binding(item, [&] { trigger.get(); return number(source); }, transition));
  EXPECT_EQ(item.width.get().value, 20);
  source = 60;
  // The transition began at 150 and the clock stands at 200, so half of the way from 20 to 60 is
  // done, which gives 40.
  trigger.set(2);
  EXPECT_EQ(item.width.get().value, 40);  // 100 ms after the transition's start
}


TEST(Rtti, CallbackHandlersSeeValuesAndAnswerThroughThem) {
  Item item;
  const FieldCallbackInfo<Item, void(items::FocusReason), TestValue> focused(&Item::focused);
  const FieldCallbackInfo<Item, items::EventResult(int), TestValue> key(&Item::key);
  std::vector<TestValue> seen;
  focused.set_handler(item, [&](std::span<const TestValue> args) {
    // Copied, because the span is only a view of the arguments and seen is read after the call.
    seen.assign(args.begin(), args.end());
    return TestValue{};
  });
  item.focused.call(items::FocusReason::tab_navigation);
  const std::vector<TestValue> expected{TestValue{Enumeration{"FocusReason", "tab-navigation"}}};
  EXPECT_EQ(seen, expected);

  key.set_handler(item, [](std::span<const TestValue> args) {
    bool accept = std::get<double>(args[0].data) > 0;
    return TestValue{Enumeration{"EventResult", accept ? "accept" : "reject"}};
  });
  EXPECT_EQ(item.key.call(1), items::EventResult::accept);
  EXPECT_EQ(item.key.call(-1), items::EventResult::reject);

  const TestValue one[] = {number(1)};
  // The other direction: dynamic arguments are converted, the native callback runs the handler set
  // above, and its result comes back as a dynamic value.
  EXPECT_EQ(key.call(item, one), (TestValue{Enumeration{"EventResult", "accept"}}));
  const TestValue wrong[] = {text("1")};
  // An argument that does not convert, or one that is absent, gives no result; an empty optional
  // thus means that the arguments did not fit.
  EXPECT_EQ(key.call(item, wrong), std::nullopt);
  EXPECT_EQ(key.call(item, {}), std::nullopt);
}

TEST(Rtti, HandlerResultOfTheWrongKindGivesTheDefaultAndLogsOnce) {
  testing::on_fresh_thread([] {
    auto state = testing::TestPlatform::install(false);
    ASSERT_TRUE(state);
    Item item;
    const FieldCallbackInfo<Item, items::EventResult(int), TestValue> key(&Item::key);
    key.set_handler(item, [](std::span<const TestValue>) { return number(1); });
    // A number is no EventResult, so the callback answers that type's default, reject. The second
    // call fails in the same way but adds no line to the log.
    EXPECT_EQ(item.key.call(1), items::EventResult::reject);
    EXPECT_EQ(item.key.call(2), items::EventResult::reject);
    EXPECT_EQ(state->debug_lines,
              (std::vector<std::string>{
                  "callback handler returned a value of the wrong type; the callback answers its type's default"}));
  });
}

TEST(Rtti, FindByName) {
  using Info = PropertyInfo<Item, TestValue>;
  // The table holds pointers to the common base type, so descriptors of different value types fit
  // in one table. The lookup returns the stored pointer, or null for an unknown name.
  const NamedInfo<Info> table[] = {{"count", &count_info}, {"flag", &flag_info}};
  EXPECT_EQ(find_by_name<Info>(table, "flag"), &flag_info);
  EXPECT_EQ(find_by_name<Info>(table, "nope"), nullptr);
}

}  // namespace
}  // namespace i_tarno_core::rtti
