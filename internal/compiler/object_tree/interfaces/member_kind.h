// What kind of member a type declares, as the interface checks and messages
// tell them apart. Private to the interfaces module.
#pragma once

#include <string_view>

#include "compiler/langtype.h"

namespace i_tarno_compiler::object_tree::interfaces::detail {

// Types a property can hold; the rest are callables or internal types.
inline bool is_property_type(const langtype::Type& type) {
  using langtype::TypeKind;
  switch (type.kind()) {
    case TypeKind::Invalid:
    case TypeKind::Void:
    case TypeKind::InferredCallback:
    case TypeKind::Callback:
    case TypeKind::Function:
    case TypeKind::Model:
    case TypeKind::PathData:
    case TypeKind::UnitProduct:
    case TypeKind::ArrayOfCoord:
    case TypeKind::ArrayOfU16:
    case TypeKind::Closure:
      return false;
    case TypeKind::InferredProperty:
    case TypeKind::ComponentFactory:
    case TypeKind::Float32:
    case TypeKind::Int32:
    case TypeKind::String:
    case TypeKind::Color:
    case TypeKind::Duration:
    case TypeKind::PhysicalLength:
    case TypeKind::LogicalLength:
    case TypeKind::Rem:
    case TypeKind::Angle:
    case TypeKind::Percent:
    case TypeKind::Image:
    case TypeKind::Bool:
    case TypeKind::Easing:
    case TypeKind::Brush:
    case TypeKind::Array:
    case TypeKind::Struct:
    case TypeKind::Enumeration:
    case TypeKind::Keys:
    case TypeKind::DataTransfer:
    case TypeKind::ElementReference:
    case TypeKind::StyledText:
    case TypeKind::MouseCursor:
      return true;
  }
  return false;
}

// "callback", "function" or "property", the word messages use for a member.
inline std::string_view member_kind_word(const langtype::Type& type) {
  if (type.is(langtype::TypeKind::Callback)) return "callback";
  if (type.is(langtype::TypeKind::Function)) return "function";
  return "property";
}

}  // namespace i_tarno_compiler::object_tree::interfaces::detail
