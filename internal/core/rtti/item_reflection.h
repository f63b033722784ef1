// The reflection lists of the native item types, built from the one list of their members
// (rtti/item_members.def): each reflected property and callback by the language's
// kebab-case name, in declaration order, with the accessor the interpreter reaches it
// through. Properties of interpolable types get the animated accessor. `Value` is the
// interpreter's dynamic value type (see rtti.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/items/clip.h"
#include "core/items/component_container/component_container.h"
#include "core/items/flickable/flickable.h"
#include "core/items/image/image_items.h"
#include "core/items/input_items/input_items.h"
#include "core/items/menu_item.h"
#include "core/items/path/path.h"
#include "core/items/simple_items.h"
#include "core/items/system_tray/system_tray_icon.h"
#include "core/items/text/text_input.h"
#include "core/items/text/text_items.h"
#include "core/items/window_item.h"
#include "core/rtti/item_members.def"
#include "core/rtti/rtti.h"

namespace i_tarno_core::rtti {

namespace detail {

template <class Member>
struct MemberTraits;
template <class Item, class T>
struct MemberTraits<T Item::*> {
  using ItemType = Item;
  using Type = T;
};

template <class T>
struct PropertyValueType;
template <class T>
struct PropertyValueType<properties::Property<T>> {
  using Type = T;
};

template <class T>
struct CallbackSignature;
template <class Signature>
struct CallbackSignature<callbacks::Callback<Signature>> {
  using Type = Signature;
};

}  // namespace detail

// The types whose reflected properties accept animations: lengths, floats, 32- and 64-bit
// integers, colours and brushes.
template <class T>
inline constexpr bool animated_reflection =
    std::is_same_v<T, LogicalLength> || std::is_same_v<T, float> || std::is_same_v<T, std::int32_t> ||
    std::is_same_v<T, std::int64_t> || std::is_same_v<T, graphics::Color> || std::is_same_v<T, graphics::Brush>;

// The accessor of one property member, made once.
template <class Value, auto Field>
const PropertyInfo<typename detail::MemberTraits<decltype(Field)>::ItemType, Value>* property_info() {
  using Item = typename detail::MemberTraits<decltype(Field)>::ItemType;
  using T = typename detail::PropertyValueType<typename detail::MemberTraits<decltype(Field)>::Type>::Type;
  if constexpr (animated_reflection<T>) {
    static const MaybeAnimatedPropertyInfoWrapper<Item, T, Value> info(Field);
    return &info;
  } else {
    static const FieldPropertyInfo<Item, T, Value> info(Field);
    return &info;
  }
}

template <class Value, auto Field>
const CallbackInfo<typename detail::MemberTraits<decltype(Field)>::ItemType, Value>* callback_info() {
  using Item = typename detail::MemberTraits<decltype(Field)>::ItemType;
  using Signature = typename detail::CallbackSignature<typename detail::MemberTraits<decltype(Field)>::Type>::Type;
  static const FieldCallbackInfo<Item, Signature, Value> info(Field);
  return &info;
}

// A member's name in the language: its C++ name with '-' for '_', kept for the process.
template <std::size_t N>
struct KebabName {
  char text[N]{};
  constexpr KebabName(const char (&member)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = member[i] == '_' ? '-' : member[i];
  }
};
template <KebabName Name>
inline constexpr std::string_view kebab_name{Name.text, sizeof(Name.text) - 1};

template <class Item, class Value>
struct ItemReflection;

#define TARNO_REFLECTED_PROPERTY(member) {kebab_name<#member>, property_info<Value, &Item::member>()},
#define TARNO_REFLECTED_CALLBACK(member) {kebab_name<#member>, callback_info<Value, &Item::member>()},
#define TARNO_NOT_REFLECTED(member)
// The lists are defined out of the class, so that a library can instantiate them once for
// its Value and others declare them `extern template` without building them again.
#define TARNO_ITEM_REFLECTION(Class)                                                                    \
  template <class Value>                                                                               \
  struct ItemReflection<items::Class, Value> {                                                         \
    using Item = items::Class;                                                                         \
    static std::span<const NamedInfo<PropertyInfo<Item, Value>>> properties();                         \
    static std::span<const NamedInfo<CallbackInfo<Item, Value>>> callbacks();                          \
  };                                                                                                   \
  template <class Value>                                                                               \
  std::span<const NamedInfo<PropertyInfo<items::Class, Value>>>                                      \
  ItemReflection<items::Class, Value>::properties() {                                                \
    static const std::vector<NamedInfo<PropertyInfo<Item, Value>>> list{                               \
        TARNO_MEMBERS_##Class(TARNO_REFLECTED_PROPERTY, TARNO_NOT_REFLECTED)};                          \
    return list;                                                                                       \
  }                                                                                                    \
  template <class Value>                                                                               \
  std::span<const NamedInfo<CallbackInfo<items::Class, Value>>>                                      \
  ItemReflection<items::Class, Value>::callbacks() {                                                 \
    static const std::vector<NamedInfo<CallbackInfo<Item, Value>>> list{                               \
        TARNO_MEMBERS_##Class(TARNO_NOT_REFLECTED, TARNO_REFLECTED_CALLBACK)};                          \
    return list;                                                                                       \
  }
TARNO_NATIVE_ITEMS(TARNO_ITEM_REFLECTION)
#undef TARNO_ITEM_REFLECTION
#undef TARNO_NOT_REFLECTED
#undef TARNO_REFLECTED_CALLBACK
#undef TARNO_REFLECTED_PROPERTY

}  // namespace i_tarno_core::rtti
