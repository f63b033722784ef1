// The native item registry: exact class names, by-name member access that fails softly,
// and items that the run-time tree reaches through their class's table.
#include "interpreter/item_registry.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/items/catalogue.h"
#include "core/items/simple_items.h"
#include "interpreter/value.h"

namespace tarno_interpreter {
namespace {

const ItemRegistry& registry() { return ItemRegistry::global(); }

TEST(ItemRegistry, HoldsExactlyTheCatalogueNamesInOrder) {
  const auto& types = i_tarno_core::items::native_item_types();
  ASSERT_EQ(registry().class_names().size(), types.size());
  for (std::size_t index = 0; index < types.size(); ++index) {
    EXPECT_EQ(registry().class_names()[index], types[index].name);
    std::shared_ptr<ErasedItem> item = registry().make_item(types[index].name);
    ASSERT_NE(item, nullptr) << types[index].name;
    EXPECT_EQ(item->as_item_ref().vtable, types[index].vtable) << types[index].name;
  }
  for (const char* name : {"touch-area", "toucharea", "Touch_Area", "", "NativeButton"})
    EXPECT_EQ(registry().find(name), nullptr) << name;
}

TEST(ItemRegistry, PropertiesGoByTheirKebabNamesOnly) {
  std::shared_ptr<ErasedItem> input = registry().make_item("TextInput");
  input->set_property("font-size", Value(14.0), std::nullopt);
  EXPECT_EQ(input->get_property("font-size"), Value(14.0));
  EXPECT_EQ(input->get_property("font_size"), std::nullopt);

  std::shared_ptr<ErasedItem> empty = registry().make_item("Empty");
  EXPECT_EQ(empty->get_property("width"), std::nullopt);
  EXPECT_FALSE(empty->set_property_binding("width", [] { return Value(1.0); }, std::nullopt));
  EXPECT_FALSE(empty->set_field("width", Value(1.0)));
}

TEST(ItemRegistry, AValueOfTheWrongKindLeavesThePropertyAsItWas) {
  std::shared_ptr<ErasedItem> rectangle = registry().make_item("Rectangle");
  const std::optional<Value> before = rectangle->get_property("background");
  rectangle->set_property("background", Value::string("red"), std::nullopt);
  EXPECT_EQ(rectangle->get_property("background"), before);

  std::shared_ptr<ErasedItem> touch = registry().make_item("TouchArea");
  // A bool does not animate: with animation parameters nothing changes.
  touch->set_property("enabled", Value::boolean(true), i_tarno_core::animations::PropertyAnimation{});
  EXPECT_EQ(touch->get_property("enabled"), Value::boolean(false));
  touch->set_property("enabled", Value::boolean(true), std::nullopt);
  EXPECT_EQ(touch->get_property("enabled"), Value::boolean(true));
}

TEST(ItemRegistry, BindingsAreLazyAndFollowTheirInputs) {
  std::shared_ptr<ErasedItem> rectangle = registry().make_item("BasicBorderRectangle");
  auto width = std::make_shared<double>(2);
  ASSERT_TRUE(rectangle->set_property_binding("border-width", [width] { return Value(*width); }, std::nullopt));
  EXPECT_EQ(rectangle->get_property("border-width"), Value(2.0));
}

TEST(ItemRegistry, CallbacksRunOnlyWithArgumentsThatFit) {
  std::shared_ptr<ErasedItem> touch = registry().make_item("TouchArea");
  int clicks = 0;
  ASSERT_TRUE(touch->set_callback_handler("clicked", [&](std::span<const Value>) {
    ++clicks;
    return Value();
  }));
  const std::vector<Value> extra{Value(1.0)};
  EXPECT_EQ(touch->call_callback("clicked", extra), Value());
  EXPECT_EQ(clicks, 1);

  std::shared_ptr<ErasedItem> drag = registry().make_item("DragArea");
  int finished = 0;
  ASSERT_TRUE(drag->set_callback_handler("drag-finished", [&](std::span<const Value>) {
    ++finished;
    return Value();
  }));
  EXPECT_EQ(drag->call_callback("drag-finished", {}), std::nullopt);
  const std::vector<Value> wrong{Value(3.0)};
  EXPECT_EQ(drag->call_callback("drag-finished", wrong), std::nullopt);
  EXPECT_EQ(finished, 0);
}

TEST(ItemRegistry, AnUnknownCallbackReleasesItsHandlerAtOnce) {
  std::shared_ptr<ErasedItem> touch = registry().make_item("TouchArea");
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> watch = captured;
  EXPECT_FALSE(touch->set_callback_handler("no-such-callback", [captured = std::move(captured)](std::span<const Value>) {
    return Value();
  }));
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace tarno_interpreter
