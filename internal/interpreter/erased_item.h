// The interpreter's by-name access to the reflective properties of a native item: the
// steps of a two-way link between an interpreted property and a native one.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/rtti/rtti.h"
#include "interpreter/value.h"

namespace tarno_interpreter {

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
