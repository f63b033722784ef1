// The compiler's catalogue and the run-time library's list of reflected members must agree:
// the interpreter sets every property and handler an element of the catalogue declares
// through the reflection of the native item behind it.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

#include "compiler/types/builtin_elements.h"
#include "core/rtti/item_reflection.h"

namespace tarno_interpreter {
namespace {

namespace core = i_tarno_core;
namespace items = i_tarno_core::items;
using i_tarno_compiler::NativeClass;
using i_tarno_compiler::TypeKind;

// One text per run-time representation: a language type and the C++ type of the member that
// holds it give the same text exactly when the member can hold the type's values.
std::string representation(const i_tarno_compiler::Type& type) {
  switch (type.kind()) {
    case TypeKind::Void: return "void";
    case TypeKind::Float32:
    case TypeKind::Angle:
    case TypeKind::Percent: return "float";
    case TypeKind::LogicalLength: return "length";
    case TypeKind::Int32: return "int32";
    case TypeKind::Duration: return "int64";
    case TypeKind::Bool: return "bool";
    case TypeKind::String: return "string";
    case TypeKind::Color: return "color";
    case TypeKind::Brush: return "brush";
    case TypeKind::Image: return "image";
    case TypeKind::PathData: return "path data";
    case TypeKind::Keys: return "keys";
    case TypeKind::DataTransfer: return "data transfer";
    case TypeKind::StyledText: return "styled text";
    case TypeKind::MouseCursor: return "mouse cursor";
    case TypeKind::ComponentFactory: return "component factory";
    case TypeKind::Enumeration: return "enum " + type.enumeration_record().name;
    case TypeKind::Struct: return "struct " + type.to_string();
    // Arrays hold lengths as plain numbers.
    case TypeKind::Array:
      return "[" + (type.element_type().kind() == TypeKind::LogicalLength ? "float" : representation(type.element_type())) + "]";
    case TypeKind::Callback: {
      std::string text = "callback(";
      for (const i_tarno_compiler::Type& argument : type.signature().args) text += representation(argument) + ",";
      return text + ") -> " + representation(type.signature().return_type);
    }
    default: return "language type " + type.to_string();
  }
}

template <class T>
struct IsSharedVector : std::false_type {};
template <class T>
struct IsSharedVector<core::SharedVector<T>> : std::true_type {
  using Element = T;
};
template <class T>
struct IsModel : std::false_type {};
template <class T>
struct IsModel<core::model::ModelRc<T>> : std::true_type {
  using Element = T;
};

template <class T>
std::string representation() {
  if constexpr (std::is_void_v<T>) return "void";
  else if constexpr (std::is_same_v<T, float>) return "float";
  else if constexpr (std::is_same_v<T, core::LogicalLength>) return "length";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "int32";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "int64";
  else if constexpr (std::is_same_v<T, bool>) return "bool";
  else if constexpr (std::is_same_v<T, core::string::SharedString>) return "string";
  else if constexpr (std::is_same_v<T, core::graphics::Color>) return "color";
  else if constexpr (std::is_same_v<T, core::graphics::Brush>) return "brush";
  else if constexpr (std::is_same_v<T, core::graphics::Image>) return "image";
  else if constexpr (std::is_same_v<T, core::graphics::PathData>) return "path data";
  else if constexpr (std::is_same_v<T, core::input::Keys>) return "keys";
  else if constexpr (std::is_same_v<T, core::input::DataTransfer>) return "data transfer";
  else if constexpr (std::is_same_v<T, core::styled_text::StyledText>) return "styled text";
  else if constexpr (std::is_same_v<T, items::MouseCursorInner>) return "mouse cursor";
  else if constexpr (std::is_same_v<T, core::ComponentFactory>) return "component factory";
  else if constexpr (items::NamedEnum<T>) return "enum " + std::string(items::EnumTraits<T>::name);
  else if constexpr (std::is_same_v<T, core::LogicalPosition>) return "struct Point";
  else if constexpr (std::is_same_v<T, core::LogicalSize>) return "struct Size";
  else if constexpr (std::is_same_v<T, core::Edges>) return "struct Edges";
  else if constexpr (std::is_same_v<T, items::InputMethodHints>) return "struct InputMethodHints";
  else if constexpr (std::is_same_v<T, items::MenuEntry>) return "struct MenuEntry";
  else if constexpr (std::is_same_v<T, core::input::PointerEvent>) return "struct PointerEvent";
  else if constexpr (std::is_same_v<T, core::input::PointerScrollEvent>) return "struct PointerScrollEvent";
  else if constexpr (std::is_same_v<T, core::input::KeyEvent>) return "struct KeyEvent";
  else if constexpr (std::is_same_v<T, core::input::DropEvent>) return "struct DropEvent";
  else if constexpr (IsSharedVector<T>::value) return "[" + representation<typename IsSharedVector<T>::Element>() + "]";
  else if constexpr (IsModel<T>::value) return "[" + representation<typename IsModel<T>::Element>() + "]";
  else return std::string("C++ type ") + __PRETTY_FUNCTION__;
}

template <class Signature>
struct CallbackRepresentation;
template <class Ret, class... Args>
struct CallbackRepresentation<Ret(Args...)> {
  static std::string text() {
    std::string text = "callback(";
    ((text += representation<Args>() + ","), ...);
    return text + ") -> " + representation<Ret>();
  }
};

template <class Member>
struct MemberType;
template <class Item, class T>
struct MemberType<core::properties::Property<T> Item::*> {
  static std::string text() { return representation<T>(); }
};
template <class Item, class Signature>
struct MemberType<core::callbacks::Callback<Signature> Item::*> {
  static std::string text() { return CallbackRepresentation<Signature>::text(); }
};

// Item class name to its reflected members' names and representations.
std::map<std::string, std::map<std::string, std::string>> reflected_members() {
  std::map<std::string, std::map<std::string, std::string>> reflected;
#define TARNO_MEMBER(member)                                                               \
  members.emplace(core::rtti::kebab_name<#member>, MemberType<decltype(&Item::member)>::text());
#define TARNO_ITEM(Class)                                                                  \
  {                                                                                        \
    using Item [[maybe_unused]] = items::Class;                                            \
    [[maybe_unused]] std::map<std::string, std::string>& members = reflected[#Class];      \
    TARNO_MEMBERS_##Class(TARNO_MEMBER, TARNO_MEMBER)                                      \
  }
  TARNO_NATIVE_ITEMS(TARNO_ITEM)
#undef TARNO_ITEM
#undef TARNO_MEMBER
  return reflected;
}

// Every native class of the catalogue (the classes of its items, not of its elements), by name.
std::map<std::string, std::shared_ptr<const NativeClass>> catalogue_classes() {
  i_tarno_compiler::Loader loader(i_tarno_compiler::TypeRegister::with_builtin_types());
  i_tarno_compiler::build(loader);
  std::map<std::string, std::shared_ptr<const NativeClass>> classes;
  for (const auto& [name, item] : loader.native_items) classes.emplace(name, item.native_class);
  return classes;
}

TEST(ItemCatalogueReflection, EveryMemberOfEveryNativeClassIsReflectedWithItsTypeAndNoOther) {
  // Reflected members that documents never name: the path the compiler builds from the
  // path's children or commands, the blink state the window drives, and the tray's own
  // scheme that the run-time library reads for the tray's tree.
  const std::set<std::pair<std::string, std::string>> run_time_only{
      {"Path", "elements"}, {"TextInput", "cursor-visible"}, {"SystemTrayIcon", "color-scheme"}};
  const auto reflected = reflected_members();
  std::set<std::string> classes_with_items;
  for (const auto& [class_name, native] : catalogue_classes()) {
    SCOPED_TRACE(class_name);
    const auto item = reflected.find(class_name);
    if (item == reflected.end()) {
      // The platform's own widgets of the native style have no item of this library.
      EXPECT_EQ(class_name.rfind("Native", 0), 0u) << "no run-time item for a class of the catalogue";
      continue;
    }
    classes_with_items.insert(class_name);
    std::set<std::string> declared;
    for (const NativeClass* c = native.get(); c != nullptr; c = c->parent.get()) {
      for (const auto& [property, info] : c->properties) {
        declared.insert(property);
        // Functions are builtins of the interpreter, not members of the item; fake
        // properties are rewritten by the compiler into real ones.
        if (info.ty.kind() == TypeKind::Function ||
            info.property_visibility == i_tarno_compiler::PropertyVisibility::Fake)
          continue;
        const auto member = item->second.find(property);
        if (member == item->second.end()) {
          ADD_FAILURE() << property << " (" << info.ty.to_string() << ") is not reflected";
          continue;
        }
        EXPECT_EQ(member->second, representation(info.ty)) << property << " is reflected with another type";
      }
    }
    for (const auto& [member, type] : item->second) {
      if (run_time_only.contains({class_name, member})) continue;
      EXPECT_TRUE(declared.contains(member)) << member << " is reflected but the catalogue does not declare it";
    }
  }
  // And no item of the run-time library is missing from the catalogue.
  for (const auto& [class_name, members] : reflected) EXPECT_TRUE(classes_with_items.contains(class_name)) << class_name;
}

}  // namespace
}  // namespace tarno_interpreter
