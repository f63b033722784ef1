#include "interpreter/value.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace tarno_interpreter {

namespace animations = i_tarno_core::animations;

Struct::Struct(std::initializer_list<std::pair<std::string, Value>> fields) {
  for (const auto& [name, value] : fields) set_field(name, value);
}

const Value* Struct::get_field(std::string_view name) const {
  auto it = std::lower_bound(fields_.begin(), fields_.end(), name,
                             [](const auto& field, std::string_view key) { return field.first < key; });
  return it != fields_.end() && it->first == name ? &it->second : nullptr;
}

void Struct::set_field(std::string name, Value value) {
  auto it = std::lower_bound(fields_.begin(), fields_.end(), name,
                             [](const auto& field, const std::string& key) { return field.first < key; });
  if (it != fields_.end() && it->first == name) {
    it->second = std::move(value);
    return;
  }
  fields_.emplace(it, std::move(name), std::move(value));
}

bool operator==(const Struct& a, const Struct& b) { return a.fields_ == b.fields_; }

std::string_view value_type_name(ValueType type) {
  switch (type) {
    case ValueType::void_value: return "void";
    case ValueType::number: return "number";
    case ValueType::string: return "string";
    case ValueType::boolean: return "bool";
    case ValueType::image: return "image";
    case ValueType::model: return "model";
    case ValueType::structure: return "struct";
    case ValueType::brush: return "brush";
    case ValueType::path_elements: return "path elements";
    case ValueType::easing_curve: return "easing curve";
    case ValueType::enumeration_value: return "enumeration value";
    case ValueType::array_of_coord: return "coordinate array";
    case ValueType::component_factory: return "component factory";
    case ValueType::styled_text: return "styled text";
    case ValueType::array_of_u16: return "16-bit array";
    case ValueType::keys: return "keys";
    case ValueType::data_transfer: return "data transfer";
    case ValueType::mouse_cursor: return "mouse cursor";
  }
  return "unknown";
}

Value interpolate_with_mode(const Value& from, const Value& to, float t, animations::AngleInterpolation mode) {
  if (const double* a = from.get_if<double>()) {
    if (const double* b = to.get_if<double>())
      return Value(static_cast<double>(
          animations::interpolate_angle(static_cast<float>(*a), static_cast<float>(*b), t, mode)));
  }
  if (const auto* a = from.get_if<i_tarno_core::graphics::Brush>()) {
    if (const auto* b = to.get_if<i_tarno_core::graphics::Brush>()) return Value(a->interpolate(*b, t));
  }
  return to;
}

namespace {

constexpr std::string_view direction_names[] = {"normal", "reverse", "alternate", "alternate-reverse"};
constexpr std::string_view angle_names[] = {"linear", "shorter", "longer", "increasing", "decreasing"};

template <class E, std::size_t N>
std::optional<E> enum_named(const Value& value, std::string_view enumeration, const std::string_view (&names)[N]) {
  const EnumerationValue* e = value.get_if<EnumerationValue>();
  if (e == nullptr || e->enumeration != enumeration) return std::nullopt;
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == e->variant) return static_cast<E>(i);
  return std::nullopt;
}

// One field of a native struct: its name in the language and its member.
template <class S, class T>
struct FieldOf {
  std::string_view name;
  T S::*member;
};
template <class S, class T>
constexpr FieldOf<S, T> field_of(std::string_view name, T S::*member) {
  return {name, member};
}

// Whether a field missing from the value fails the conversion or keeps the
// native default.
enum class Missing { Fails, KeepsDefault };

template <class S, class Fields>
Value struct_to_value(const S& native, const Fields& fields) {
  return std::apply(
      [&](const auto&... field) { return Value(Struct{{std::string(field.name), Value::from(native.*field.member)}...}); },
      fields);
}

// Nothing when the value is no struct, or a field is of another kind (or
// missing, where that fails).
template <class S, class Fields>
std::optional<S> struct_from_value(const Value& value, Missing missing, const Fields& fields) {
  const Struct* structure = value.get_if<Struct>();
  if (structure == nullptr) return std::nullopt;
  S native{};
  auto read = [&](const auto& field) {
    const Value* found = structure->get_field(field.name);
    if (found == nullptr) return missing == Missing::KeepsDefault;
    auto converted = Value(*found).template try_into<std::remove_cvref_t<decltype(native.*field.member)>>();
    if (!converted) return false;
    native.*field.member = std::move(*converted);
    return true;
  };
  if (!std::apply([&](const auto&... field) { return (read(field) && ...); }, fields)) return std::nullopt;
  return native;
}

}  // namespace

Value ValueConversion<animations::AnimationDirection>::to_value(animations::AnimationDirection direction) {
  return Value::enumeration("AnimationDirection", std::string(direction_names[static_cast<int>(direction)]));
}
std::optional<animations::AnimationDirection> ValueConversion<animations::AnimationDirection>::from_value(
    Value&& value) {
  return enum_named<animations::AnimationDirection>(value, "AnimationDirection", direction_names);
}

Value ValueConversion<animations::AngleInterpolation>::to_value(animations::AngleInterpolation mode) {
  return Value::enumeration("AngleInterpolation", std::string(angle_names[static_cast<int>(mode)]));
}
std::optional<animations::AngleInterpolation> ValueConversion<animations::AngleInterpolation>::from_value(
    Value&& value) {
  return enum_named<animations::AngleInterpolation>(value, "AngleInterpolation", angle_names);
}

namespace input = i_tarno_core::input;
namespace items = i_tarno_core::items;

namespace {
const auto kLogicalPositionFields = std::make_tuple(
    field_of("x", &i_tarno_core::LogicalPosition::x),
    field_of("y", &i_tarno_core::LogicalPosition::y));
const auto kLogicalSizeFields = std::make_tuple(
    field_of("width", &i_tarno_core::LogicalSize::width),
    field_of("height", &i_tarno_core::LogicalSize::height));
const auto kEdgesFields = std::make_tuple(
    field_of("left", &i_tarno_core::Edges::left),
    field_of("top", &i_tarno_core::Edges::top),
    field_of("right", &i_tarno_core::Edges::right),
    field_of("bottom", &i_tarno_core::Edges::bottom));
const auto kInputMethodHintsFields = std::make_tuple(
    field_of("capitalization", &i_tarno_core::items::InputMethodHints::capitalization),
    field_of("auto-correct", &i_tarno_core::items::InputMethodHints::auto_correct),
    field_of("auto-complete", &i_tarno_core::items::InputMethodHints::auto_complete));
const auto kKeyboardModifiersFields = std::make_tuple(
    field_of("alt", &input::KeyboardModifiers::alt),
    field_of("control", &input::KeyboardModifiers::control),
    field_of("shift", &input::KeyboardModifiers::shift),
    field_of("meta", &input::KeyboardModifiers::meta));
const auto kMenuEntryFields = std::make_tuple(
    field_of("title", &items::MenuEntry::title),
    field_of("icon", &items::MenuEntry::icon),
    field_of("id", &items::MenuEntry::id),
    field_of("enabled", &items::MenuEntry::enabled),
    field_of("checkable", &items::MenuEntry::checkable),
    field_of("checked", &items::MenuEntry::checked),
    field_of("has-sub-menu", &items::MenuEntry::has_sub_menu),
    field_of("is-separator", &items::MenuEntry::is_separator),
    field_of("shortcut", &items::MenuEntry::shortcut),
    field_of("role", &items::MenuEntry::role));
const auto kPointerEventFields = std::make_tuple(
    field_of("button", &input::PointerEvent::button),
    field_of("kind", &input::PointerEvent::kind),
    field_of("modifiers", &input::PointerEvent::modifiers),
    field_of("touch-finger-id", &input::PointerEvent::touch_finger_id));
const auto kPointerScrollEventFields = std::make_tuple(
    field_of("delta-x", &input::PointerScrollEvent::delta_x),
    field_of("delta-y", &input::PointerScrollEvent::delta_y),
    field_of("modifiers", &input::PointerScrollEvent::modifiers));
const auto kKeyEventFields = std::make_tuple(
    field_of("text", &input::KeyEvent::text),
    field_of("modifiers", &input::KeyEvent::modifiers),
    field_of("repeat", &input::KeyEvent::repeat));
const auto kDropEventFields = std::make_tuple(
    field_of("data", &input::DropEvent::data),
    field_of("position", &input::DropEvent::position),
    field_of("proposed-action", &input::DropEvent::proposed_action));

}  // namespace

Value ValueConversion<i_tarno_core::LogicalPosition>::to_value(const i_tarno_core::LogicalPosition& native) {
  return struct_to_value(native, kLogicalPositionFields);
}
std::optional<i_tarno_core::LogicalPosition> ValueConversion<i_tarno_core::LogicalPosition>::from_value(Value&& value) {
  return struct_from_value<i_tarno_core::LogicalPosition>(value, Missing::Fails, kLogicalPositionFields);
}

Value ValueConversion<i_tarno_core::LogicalSize>::to_value(const i_tarno_core::LogicalSize& native) {
  return struct_to_value(native, kLogicalSizeFields);
}
std::optional<i_tarno_core::LogicalSize> ValueConversion<i_tarno_core::LogicalSize>::from_value(Value&& value) {
  return struct_from_value<i_tarno_core::LogicalSize>(value, Missing::Fails, kLogicalSizeFields);
}

Value ValueConversion<i_tarno_core::Edges>::to_value(const i_tarno_core::Edges& native) {
  return struct_to_value(native, kEdgesFields);
}
std::optional<i_tarno_core::Edges> ValueConversion<i_tarno_core::Edges>::from_value(Value&& value) {
  return struct_from_value<i_tarno_core::Edges>(value, Missing::Fails, kEdgesFields);
}

Value ValueConversion<i_tarno_core::items::InputMethodHints>::to_value(const i_tarno_core::items::InputMethodHints& native) {
  return struct_to_value(native, kInputMethodHintsFields);
}
std::optional<i_tarno_core::items::InputMethodHints> ValueConversion<i_tarno_core::items::InputMethodHints>::from_value(Value&& value) {
  return struct_from_value<i_tarno_core::items::InputMethodHints>(value, Missing::Fails, kInputMethodHintsFields);
}

Value ValueConversion<input::KeyboardModifiers>::to_value(const input::KeyboardModifiers& native) {
  return struct_to_value(native, kKeyboardModifiersFields);
}
std::optional<input::KeyboardModifiers> ValueConversion<input::KeyboardModifiers>::from_value(Value&& value) {
  return struct_from_value<input::KeyboardModifiers>(value, Missing::KeepsDefault, kKeyboardModifiersFields);
}

Value ValueConversion<items::MenuEntry>::to_value(const items::MenuEntry& native) {
  return struct_to_value(native, kMenuEntryFields);
}
std::optional<items::MenuEntry> ValueConversion<items::MenuEntry>::from_value(Value&& value) {
  return struct_from_value<items::MenuEntry>(value, Missing::KeepsDefault, kMenuEntryFields);
}

Value ValueConversion<input::PointerEvent>::to_value(const input::PointerEvent& native) {
  return struct_to_value(native, kPointerEventFields);
}
std::optional<input::PointerEvent> ValueConversion<input::PointerEvent>::from_value(Value&& value) {
  return struct_from_value<input::PointerEvent>(value, Missing::KeepsDefault, kPointerEventFields);
}

Value ValueConversion<input::PointerScrollEvent>::to_value(const input::PointerScrollEvent& native) {
  return struct_to_value(native, kPointerScrollEventFields);
}
std::optional<input::PointerScrollEvent> ValueConversion<input::PointerScrollEvent>::from_value(Value&& value) {
  return struct_from_value<input::PointerScrollEvent>(value, Missing::KeepsDefault, kPointerScrollEventFields);
}

Value ValueConversion<input::KeyEvent>::to_value(const input::KeyEvent& native) {
  return struct_to_value(native, kKeyEventFields);
}
std::optional<input::KeyEvent> ValueConversion<input::KeyEvent>::from_value(Value&& value) {
  return struct_from_value<input::KeyEvent>(value, Missing::KeepsDefault, kKeyEventFields);
}

Value ValueConversion<input::DropEvent>::to_value(const input::DropEvent& native) {
  return struct_to_value(native, kDropEventFields);
}
std::optional<input::DropEvent> ValueConversion<input::DropEvent>::from_value(Value&& value) {
  return struct_from_value<input::DropEvent>(value, Missing::KeepsDefault, kDropEventFields);
}

}  // namespace tarno_interpreter
