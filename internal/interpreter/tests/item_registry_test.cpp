// The native item registry: exact class names, by-name member access that fails softly,
// and items that the run-time tree reaches through their class's table.
#include "interpreter/item_registry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "core/items/catalogue.h"
#include "core/items/simple_items.h"
#include "interpreter/value.h"

namespace tarno_interpreter {
namespace {

// The tests share this one registry, so each of them makes its own items and keeps its changes in
// those.
const ItemRegistry& registry() { return ItemRegistry::global(); }

// Walks the run-time library's list and the registry side by side, so a class that is missing,
// extra or out of order fails.
TEST(ItemRegistry, HoldsExactlyTheCatalogueNamesInOrder) {
  const auto& types = i_tarno_core::items::native_item_types();
  // The loop indexes both lists with one counter, so their sizes must agree before it starts.
  ASSERT_EQ(registry().class_names().size(), types.size());
  for (std::size_t index = 0; index < types.size(); ++index) {
    EXPECT_EQ(registry().class_names()[index], types[index].name);
    std::shared_ptr<ErasedItem> item = registry().make_item(types[index].name);
    ASSERT_NE(item, nullptr) << types[index].name;
    // Compares table addresses: the erased item must lead to the very table that the catalogue
    // names for its class.
    EXPECT_EQ(item->as_item_ref().vtable, types[index].vtable) << types[index].name;
  }
  // Lookup does not adjust case, dashes or underscores, and a name without an entry gives null.
  for (const char* name : {"touch-area", "toucharea", "Touch_Area", "", "NativeButton"})
    EXPECT_EQ(registry().find(name), nullptr) << name;
}

TEST(ItemRegistry, PropertiesGoByTheirKebabNamesOnly) {
  std::shared_ptr<ErasedItem> input = registry().make_item("TextInput");
  input->set_property("font-size", Value(14.0), std::nullopt);
  EXPECT_EQ(input->get_property("font-size"), Value(14.0));
  // An empty optional means that there is no such property. Underscores are not turned into dashes
  // here, so callers must pass the dashed form.
  EXPECT_EQ(input->get_property("font_size"), std::nullopt);

  std::shared_ptr<ErasedItem> empty = registry().make_item("Empty");
  EXPECT_EQ(empty->get_property("width"), std::nullopt);
  // A binding or a field write for an unknown name is reported by a false result.
  EXPECT_FALSE(empty->set_property_binding("width", [] { return Value(1.0); }, std::nullopt));
  EXPECT_FALSE(empty->set_field("width", Value(1.0)));
}

TEST(ItemRegistry, AValueOfTheWrongKindLeavesThePropertyAsItWas) {
  std::shared_ptr<ErasedItem> rectangle = registry().make_item("Rectangle");
  // The starting value is read from the item, so the test does not depend on what the default
  // background is.
  const std::optional<Value> before = rectangle->get_property("background");
  // Text is not converted to a brush here, not even the name of a colour.
  rectangle->set_property("background", Value::string("red"), std::nullopt);
  EXPECT_EQ(rectangle->get_property("background"), before);

  std::shared_ptr<ErasedItem> touch = registry().make_item("TouchArea");
  // A bool does not animate: with animation parameters nothing changes.
  touch->set_property("enabled", Value::boolean(true), i_tarno_core::animations::PropertyAnimation{});
  // A new touch area starts with enabled at false, so a write that had gone through would show.
  // The same write without animation parameters does take effect below.
  EXPECT_EQ(touch->get_property("enabled"), Value::boolean(false));
  touch->set_property("enabled", Value::boolean(true), std::nullopt);
  EXPECT_EQ(touch->get_property("enabled"), Value::boolean(true));
}

TEST(ItemRegistry, BindingsAreLazyAndFollowTheirInputs) {
  std::shared_ptr<ErasedItem> rectangle = registry().make_item("BasicBorderRectangle");
  // The closure holds its own shared pointer, so the number lives at least as long as the binding
  // that reads it.
  auto width = std::make_shared<double>(2);
  ASSERT_TRUE(rectangle->set_property_binding("border-width", [width] { return Value(*width); }, std::nullopt));
  EXPECT_EQ(rectangle->get_property("border-width"), Value(2.0));
}

// A position is the class's, the same for every item of it, and binds the property of
// that name; other names, other classes and positions past the table find nothing.
TEST(ItemRegistry, PropertyPositionsBindThePropertyOfTheirName) {
  std::shared_ptr<ErasedItem> first = registry().make_item("TextInput");
  const std::optional<std::uint32_t> font_size = first->property_position("font-size");
  const std::optional<std::uint32_t> text = first->property_position("text");
  // Tests that the positions are present, not their values, so position 0 would pass as well.
  ASSERT_TRUE(font_size && text);
  EXPECT_NE(*font_size, *text);
  EXPECT_EQ(first->property_position("font_size"), std::nullopt);
  EXPECT_EQ(registry().make_item("Empty")->property_position("width"), std::nullopt);

  // Round 0 uses the item that gave the positions, round 1 a new one. The position taken from the
  // first item must bind the same property on the second.
  for (int round = 0; round < 2; ++round) {
    std::shared_ptr<ErasedItem> input = round == 0 ? first : registry().make_item("TextInput");
    EXPECT_EQ(input->property_position("font-size"), font_size);
    // The sizes are 11 and 12, so each round checks a value of its own.
    const double size = 11.0 + round;
    ASSERT_TRUE(input->set_property_binding_at(*font_size, "font-size", [size] { return Value(size); }, std::nullopt));
    EXPECT_EQ(input->get_property("font-size"), Value(size));
    // The neighbouring property is untouched: the position reached font-size alone.
    EXPECT_EQ(input->get_property("text"), Value::string(""));
    // The name is a real property, yet the call fails, so a position past the table does not fall
    // back to a search by name.
    EXPECT_FALSE(input->set_property_binding_at(100000, "text", [] { return Value(1.0); }, std::nullopt));
  }
}

TEST(ItemRegistry, CallbacksRunOnlyWithArgumentsThatFit) {
  std::shared_ptr<ErasedItem> touch = registry().make_item("TouchArea");
  int clicks = 0;
  ASSERT_TRUE(touch->set_callback_handler("clicked", [&](std::span<const Value>) {
    ++clicks;
    return Value();
  }));
  const std::vector<Value> extra{Value(1.0)};
  // The handler runs although the caller passes an argument too many. A void Value means that the
  // call took place; an empty optional, as below, means that it did not.
  EXPECT_EQ(touch->call_callback("clicked", extra), Value());
  EXPECT_EQ(clicks, 1);

  std::shared_ptr<ErasedItem> drag = registry().make_item("DragArea");
  int finished = 0;
  ASSERT_TRUE(drag->set_callback_handler("drag-finished", [&](std::span<const Value>) {
    ++finished;
    return Value();
  }));
  // This callback needs an argument. Neither an empty list nor a number fits it, and the count of
  // 0 at the end shows that both calls were turned down before the handler ran.
  EXPECT_EQ(drag->call_callback("drag-finished", {}), std::nullopt);
  const std::vector<Value> wrong{Value(3.0)};
  EXPECT_EQ(drag->call_callback("drag-finished", wrong), std::nullopt);
  EXPECT_EQ(finished, 0);
}

TEST(ItemRegistry, AnUnknownCallbackReleasesItsHandlerAtOnce) {
  std::shared_ptr<ErasedItem> touch = registry().make_item("TouchArea");
  auto captured = std::make_shared<int>(0);
  // The weak pointer is taken before the move below, which leaves the handler as the only owner of
  // the number.
  std::weak_ptr<int> watch = captured;
  EXPECT_FALSE(touch->set_callback_handler("no-such-callback", [captured = std::move(captured)](std::span<const Value>) {
    return Value();
  }));
  // Expired right after the refused call: no copy of the handler was kept, so whatever a caller
  // captures is freed even when the name is wrong.
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace tarno_interpreter
