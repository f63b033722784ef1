/*
 * Checks the reflected member lists of the native items: their names, order and sizes, and what a
 * write through a list entry does to a live item. Two small templates flatten the property and
 * callback lists into plain names, which the tests compare with literal lists or counts. A
 * compile-time tuple lets one test build the lists of each item type in it and add up the totals,
 * so a member added to one of these items changes a number here. The last test goes from a name to
 * an entry and on to the item's own field, with and without an animation.
 */
#include "interpreter/item_reflection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <type_traits>
#include <limits>
#include <string>
#include <vector>

namespace tarno_interpreter {
namespace {

namespace items = i_tarno_core::items;
namespace rtti = i_tarno_core::rtti;

// Copies the names into a vector of its own in list order, so that a test may compare it with a
// literal, extend it or sort it and leave the reflection's list as it was.
template <class Item>
std::vector<std::string> property_names() {
  std::vector<std::string> names;
  for (const auto& entry : rtti::ItemReflection<Item, Value>::properties()) names.emplace_back(entry.name);
  return names;
}
// Callbacks sit in a list apart from the properties, so a test that needs all names of an item has
// to join the two results.
template <class Item>
std::vector<std::string> callback_names() {
  std::vector<std::string> names;
  for (const auto& entry : rtti::ItemReflection<Item, Value>::callbacks()) names.emplace_back(entry.name);
  return names;
}

TEST(ItemReflection, ListsMembersInDeclarationOrderByTheLanguagesNames) {
  EXPECT_EQ(property_names<items::Flickable>(),
            (std::vector<std::string>{"content-x", "content-y", "content-width", "content-height", "interactive",
                                      "mouse-drag-pan-enabled"}));
  EXPECT_EQ(callback_names<items::Flickable>(), (std::vector<std::string>{"flicked"}));
  EXPECT_EQ(property_names<items::Clip>(),
            (std::vector<std::string>{"border-top-left-radius", "border-top-right-radius", "border-bottom-left-radius",
                                      "border-bottom-right-radius", "border-width", "clip", "is-visibility-clip"}));
  EXPECT_EQ(callback_names<items::FocusScope>(),
            (std::vector<std::string>{"key-pressed", "key-released", "capture-key-pressed", "capture-key-released",
                                      "focus-changed-event", "focus-gained", "focus-lost"}));
  // An item without reflected properties still has a list, and it is empty.
  EXPECT_TRUE(property_names<items::Empty>().empty());
  // Every item type has its lists, of the sizes its members give.
  EXPECT_EQ(property_names<items::TextInput>().size(), 27u);
  EXPECT_EQ(callback_names<items::TextInput>().size(), 5u);
  EXPECT_EQ(property_names<items::WindowItem>().size(), 17u);
  EXPECT_EQ(property_names<items::Path>().size(), 17u);
  EXPECT_EQ(property_names<items::ComplexText>().size(), 18u);
}

// Every native item type in the registry's order, so that all lists are built and checked.
using AllItemTypes = std::tuple<std::type_identity<items::ComponentContainer>,
                                  std::type_identity<items::Empty>,
                                  std::type_identity<items::ImageItem>,
                                  std::type_identity<items::ClippedImage>,
                                  std::type_identity<items::ComplexText>,
                                  std::type_identity<items::StyledTextItem>,
                                  std::type_identity<items::SimpleText>,
                                  std::type_identity<items::Rectangle>,
                                  std::type_identity<items::BasicBorderRectangle>,
                                  std::type_identity<items::BorderRectangle>,
                                  std::type_identity<items::TouchArea>,
                                  std::type_identity<items::TooltipArea>,
                                  std::type_identity<items::FocusScope>,
                                  std::type_identity<items::KeyBinding>,
                                  std::type_identity<items::SwipeGestureHandler>,
                                  std::type_identity<items::ScaleRotateGestureHandler>,
                                  std::type_identity<items::Path>,
                                  std::type_identity<items::Flickable>,
                                  std::type_identity<items::WindowItem>,
                                  std::type_identity<items::TextInput>,
                                  std::type_identity<items::Clip>,
                                  std::type_identity<items::BoxShadow>,
                                  std::type_identity<items::BackdropBlur>,
                                  std::type_identity<items::Transform>,
                                  std::type_identity<items::Opacity>,
                                  std::type_identity<items::Layer>,
                                  std::type_identity<items::DragArea>,
                                  std::type_identity<items::DropArea>,
                                  std::type_identity<items::WindowMoveArea>,
                                  std::type_identity<items::ContextMenu>,
                                  std::type_identity<items::MenuItem>,
                                  std::type_identity<items::SystemTrayIcon>>;

// The tuple holds empty type tags, not items, so walking it constructs no item. The check on names
// is not fatal: a duplicate in one type still lets the others be checked and counted.
TEST(ItemReflection, EveryItemTypeHasUniqueNames) {
  std::size_t properties = 0, callbacks = 0;
  std::apply(
      [&](auto... item) {
        // Called once per tag through the fold below; the parameter's type alone carries the item
        // type.
        auto check = [&](auto tag) {
          using Item = typename decltype(tag)::type;
          std::vector<std::string> names = property_names<Item>();
          // Property names and callback names go into one vector, so a property and a callback of
          // the same name count as a clash too.
          for (const std::string& name : callback_names<Item>()) names.push_back(name);
          // adjacent_find compares neighbours only, so equal names must first be brought together:
          // clip, width, clip sorts to clip, clip, width and is then found.
          std::sort(names.begin(), names.end());
          EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
          // The totals come from fresh lists, because names now holds both kinds: for Flickable it
          // has 7 entries, of which 6 are properties and 1 is a callback.
          properties += property_names<Item>().size();
          callbacks += callback_names<Item>().size();
        };
        (check(item), ...);
      },
      AllItemTypes{});
  // Sums over the whole tuple. Adding or removing a member, or a tuple entry that has members,
  // means changing these numbers as well.
  EXPECT_EQ(properties, 237u);
  EXPECT_EQ(callbacks, 37u);
}

TEST(ItemReflection, SetsByNameWithAnimationsOnlyWhereTheTypeInterpolates) {
  items::TextInput input;
  auto properties = rtti::ItemReflection<items::TextInput, Value>::properties();
  const auto* read_only = rtti::find_by_name(properties, "read-only");
  const auto* cursor = rtti::find_by_name(properties, "cursor-position-byte-offset");
  const auto* width = rtti::find_by_name(properties, "width");
  // The entries are dereferenced below, so a name that is not found has to end the test here.
  ASSERT_TRUE(read_only && cursor && width);
  const i_tarno_core::animations::PropertyAnimation animation{};
  // A bool cannot interpolate, so a write with an animation is refused: the result is false and
  // the field keeps its value. The same write without one succeeds below, which shows that the
  // animation was the reason and not the name or the value.
  EXPECT_FALSE(read_only->set(input, Value(true), animation));
  EXPECT_FALSE(input.read_only.get());
  EXPECT_TRUE(read_only->set(input, Value(true), std::nullopt));
  EXPECT_TRUE(input.read_only.get());
  EXPECT_TRUE(width->set(input, Value(12.0), animation));
  // Numbers to 32-bit integers: NaN gives 0, beyond the range saturates.
  EXPECT_TRUE(cursor->set(input, Value(std::numeric_limits<double>::quiet_NaN()), std::nullopt));
  EXPECT_EQ(input.cursor_position_byte_offset.get(), 0);
  // 1e12 is far above 2147483647, the largest 32-bit integer, so the field ends at that limit; the
  // write still counts as successful.
  EXPECT_TRUE(cursor->set(input, Value(1e12), std::nullopt));
  EXPECT_EQ(input.cursor_position_byte_offset.get(), std::numeric_limits<std::int32_t>::max());
  // An unknown name gives a null pointer, so callers must test the result before they use it.
  EXPECT_EQ(rtti::find_by_name(properties, "no-such-property"), nullptr);
}

}  // namespace
}  // namespace tarno_interpreter
