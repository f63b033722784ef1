// The interpreter's by-name access to the native items of its instances: properties read
// and written and callbacks called by the language's names, and the steps of a two-way
// link between an interpreted property and a native one.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/animations/property_animation.h"
#include "core/rtti/rtti.h"
#include "interpreter/value.h"

namespace tarno_interpreter {

// A native item of any class, reached by the names of its members.
class ErasedItem {
 public:
  virtual ~ErasedItem() = default;
  // The property's value; none when the item has no property of that name.
  virtual std::optional<Value> get_property(std::string_view name) const = 0;
  // Writes the property, animated when `animation` is given; an unknown name or a value
  // of the wrong kind changes nothing.
  virtual void set_property(std::string_view name, Value value,
                            const std::optional<i_tarno_core::animations::PropertyAnimation>& animation) = 0;
  // The callback's result; none when the item has no callback of that name.
  virtual std::optional<Value> call_callback(std::string_view name, std::span<const Value> arguments) = 0;
};

template <class Item>
using PropertyTable = std::span<const i_tarno_core::rtti::NamedInfo<i_tarno_core::rtti::PropertyInfo<Item, Value>>>;

// Links the item's property `name` with the interpreter's `property`, through `mapping`
// if given. An unknown name drops the handles and does nothing else.
template <class Item>
void link_property_two_way_with_map(PropertyTable<Item> table, Item& item, std::string_view name,
                                    i_tarno_core::properties::SharedProperty<Value> property,
                                    i_tarno_core::rtti::SharedMapping<Value> mapping) {
  if (const auto* info = i_tarno_core::rtti::find_by_name(table, name))
    info->link_two_way_with_map(item, std::move(property), std::move(mapping));
}

// The common Value property of the item's property `name`; nothing for an unknown name.
template <class Item>
std::optional<i_tarno_core::properties::SharedProperty<Value>> prepare_property_for_two_way_binding(
    PropertyTable<Item> table, Item& item, std::string_view name) {
  const auto* info = i_tarno_core::rtti::find_by_name(table, name);
  if (info == nullptr) return std::nullopt;
  return info->prepare_for_two_way_binding(item);
}

}  // namespace tarno_interpreter
