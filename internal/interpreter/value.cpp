#include "interpreter/value.h"

#include <algorithm>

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

// A field of a struct value converted to T; nothing when the value is no struct, the field
// is missing or of another kind.
template <class T>
std::optional<T> field(const Value& value, std::string_view name) {
  const Struct* structure = value.get_if<Struct>();
  if (structure == nullptr) return std::nullopt;
  const Value* field = structure->get_field(name);
  if (field == nullptr) return std::nullopt;
  return Value(*field).try_into<T>();
}

// Reads the field `name` of a structure into `target` when present; false when it is
// present with another kind.
template <class T>
bool read_field(const Struct& structure, std::string_view name, T& target) {
  const Value* field = structure.get_field(name);
  if (field == nullptr) return true;
  std::optional<T> converted = Value(*field).try_into<T>();
  if (!converted) return false;
  target = std::move(*converted);
  return true;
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

Value ValueConversion<i_tarno_core::LogicalPosition>::to_value(const i_tarno_core::LogicalPosition& position) {
  return Value(Struct{{"x", Value::from(position.x)}, {"y", Value::from(position.y)}});
}
std::optional<i_tarno_core::LogicalPosition> ValueConversion<i_tarno_core::LogicalPosition>::from_value(
    Value&& value) {
  auto x = field<float>(value, "x");
  auto y = field<float>(value, "y");
  if (!x || !y) return std::nullopt;
  return i_tarno_core::LogicalPosition{*x, *y};
}

Value ValueConversion<i_tarno_core::LogicalSize>::to_value(const i_tarno_core::LogicalSize& size) {
  return Value(Struct{{"width", Value::from(size.width)}, {"height", Value::from(size.height)}});
}
std::optional<i_tarno_core::LogicalSize> ValueConversion<i_tarno_core::LogicalSize>::from_value(Value&& value) {
  auto width = field<float>(value, "width");
  auto height = field<float>(value, "height");
  if (!width || !height) return std::nullopt;
  return i_tarno_core::LogicalSize{*width, *height};
}

Value ValueConversion<i_tarno_core::Edges>::to_value(const i_tarno_core::Edges& edges) {
  return Value(Struct{{"left", Value::from(edges.left)},
                      {"top", Value::from(edges.top)},
                      {"right", Value::from(edges.right)},
                      {"bottom", Value::from(edges.bottom)}});
}
std::optional<i_tarno_core::Edges> ValueConversion<i_tarno_core::Edges>::from_value(Value&& value) {
  auto left = field<float>(value, "left");
  auto top = field<float>(value, "top");
  auto right = field<float>(value, "right");
  auto bottom = field<float>(value, "bottom");
  if (!left || !top || !right || !bottom) return std::nullopt;
  return i_tarno_core::Edges{*left, *top, *right, *bottom};
}

Value ValueConversion<i_tarno_core::items::InputMethodHints>::to_value(
    const i_tarno_core::items::InputMethodHints& hints) {
  return Value(Struct{{"capitalization", Value::from(hints.capitalization)},
                      {"auto-correct", Value::from(hints.auto_correct)},
                      {"auto-complete", Value::from(hints.auto_complete)}});
}
std::optional<i_tarno_core::items::InputMethodHints>
ValueConversion<i_tarno_core::items::InputMethodHints>::from_value(Value&& value) {
  auto capitalization = field<i_tarno_core::items::CapitalizationMode>(value, "capitalization");
  auto auto_correct = field<bool>(value, "auto-correct");
  auto auto_complete = field<bool>(value, "auto-complete");
  if (!capitalization || !auto_correct || !auto_complete) return std::nullopt;
  return i_tarno_core::items::InputMethodHints{*capitalization, *auto_correct, *auto_complete};
}

namespace input = i_tarno_core::input;
namespace items = i_tarno_core::items;

Value ValueConversion<input::KeyboardModifiers>::to_value(const input::KeyboardModifiers& modifiers) {
  return Value(Struct{{"alt", Value::from(modifiers.alt)},
                      {"control", Value::from(modifiers.control)},
                      {"shift", Value::from(modifiers.shift)},
                      {"meta", Value::from(modifiers.meta)}});
}
std::optional<input::KeyboardModifiers> ValueConversion<input::KeyboardModifiers>::from_value(Value&& value) {
  const Struct* s = value.get_if<Struct>();
  if (s == nullptr) return std::nullopt;
  input::KeyboardModifiers m;
  if (!(read_field(*s, "alt", m.alt) && read_field(*s, "control", m.control) && read_field(*s, "shift", m.shift) &&
        read_field(*s, "meta", m.meta)))
    return std::nullopt;
  return m;
}

Value ValueConversion<items::MenuEntry>::to_value(const items::MenuEntry& entry) {
  return Value(Struct{{"title", Value::from(entry.title)},
                      {"icon", Value::from(entry.icon)},
                      {"id", Value::from(entry.id)},
                      {"enabled", Value::from(entry.enabled)},
                      {"checkable", Value::from(entry.checkable)},
                      {"checked", Value::from(entry.checked)},
                      {"has-sub-menu", Value::from(entry.has_sub_menu)},
                      {"is-separator", Value::from(entry.is_separator)},
                      {"shortcut", Value::from(entry.shortcut)},
                      {"role", Value::from(entry.role)}});
}
std::optional<items::MenuEntry> ValueConversion<items::MenuEntry>::from_value(Value&& value) {
  const Struct* s = value.get_if<Struct>();
  if (s == nullptr) return std::nullopt;
  items::MenuEntry e;
  if (!(read_field(*s, "title", e.title) && read_field(*s, "icon", e.icon) && read_field(*s, "id", e.id) &&
        read_field(*s, "enabled", e.enabled) && read_field(*s, "checkable", e.checkable) &&
        read_field(*s, "checked", e.checked) && read_field(*s, "has-sub-menu", e.has_sub_menu) &&
        read_field(*s, "is-separator", e.is_separator) && read_field(*s, "shortcut", e.shortcut) &&
        read_field(*s, "role", e.role)))
    return std::nullopt;
  return e;
}

Value ValueConversion<input::PointerEvent>::to_value(const input::PointerEvent& event) {
  return Value(Struct{{"button", Value::from(event.button)},
                      {"kind", Value::from(event.kind)},
                      {"modifiers", Value::from(event.modifiers)},
                      {"touch-finger-id", Value::from(event.touch_finger_id)}});
}
std::optional<input::PointerEvent> ValueConversion<input::PointerEvent>::from_value(Value&& value) {
  const Struct* s = value.get_if<Struct>();
  if (s == nullptr) return std::nullopt;
  input::PointerEvent e;
  if (!(read_field(*s, "button", e.button) && read_field(*s, "kind", e.kind) &&
        read_field(*s, "modifiers", e.modifiers) && read_field(*s, "touch-finger-id", e.touch_finger_id)))
    return std::nullopt;
  return e;
}

Value ValueConversion<input::PointerScrollEvent>::to_value(const input::PointerScrollEvent& event) {
  return Value(Struct{{"delta-x", Value::from(event.delta_x)},
                      {"delta-y", Value::from(event.delta_y)},
                      {"modifiers", Value::from(event.modifiers)}});
}
std::optional<input::PointerScrollEvent> ValueConversion<input::PointerScrollEvent>::from_value(Value&& value) {
  const Struct* s = value.get_if<Struct>();
  if (s == nullptr) return std::nullopt;
  input::PointerScrollEvent e;
  if (!(read_field(*s, "delta-x", e.delta_x) && read_field(*s, "delta-y", e.delta_y) &&
        read_field(*s, "modifiers", e.modifiers)))
    return std::nullopt;
  return e;
}

Value ValueConversion<input::KeyEvent>::to_value(const input::KeyEvent& event) {
  return Value(Struct{{"text", Value::from(event.text)},
                      {"modifiers", Value::from(event.modifiers)},
                      {"repeat", Value::from(event.repeat)}});
}
std::optional<input::KeyEvent> ValueConversion<input::KeyEvent>::from_value(Value&& value) {
  const Struct* s = value.get_if<Struct>();
  if (s == nullptr) return std::nullopt;
  input::KeyEvent e;
  if (!(read_field(*s, "text", e.text) && read_field(*s, "modifiers", e.modifiers) &&
        read_field(*s, "repeat", e.repeat)))
    return std::nullopt;
  return e;
}

Value ValueConversion<input::DropEvent>::to_value(const input::DropEvent& event) {
  return Value(Struct{{"data", Value::from(event.data)},
                      {"position", Value::from(event.position)},
                      {"proposed-action", Value::from(event.proposed_action)}});
}
std::optional<input::DropEvent> ValueConversion<input::DropEvent>::from_value(Value&& value) {
  const Struct* s = value.get_if<Struct>();
  if (s == nullptr) return std::nullopt;
  input::DropEvent e;
  if (!(read_field(*s, "data", e.data) && read_field(*s, "position", e.position) &&
        read_field(*s, "proposed-action", e.proposed_action)))
    return std::nullopt;
  return e;
}

}  // namespace tarno_interpreter
