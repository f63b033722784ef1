/*
 * Stores structure fields, compares, prints and blends dynamic values, and converts native enums
 * and structs to and from them. A structure keeps its fields in one vector sorted by canonical
 * name; copies share that vector until one of them writes, so each write first makes sure that it
 * owns the vector alone. Reads and writes normalize names by the same rule, which lets underscore
 * and hyphen spellings meet at one field. Native structs are described by tables of names and
 * member pointers, and one table drives both directions of a conversion. Enums work likewise
 * through name arrays indexed by the enumerator's number.
 */
#include "interpreter/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace tarno_interpreter {

namespace animations = i_tarno_core::animations;

// Hyphens are the canonical separator, except that a leading hyphen becomes an underscore:
// "_my_field" gives "_my-field" and "-a_b" gives "_a-b". Running it on its own result changes
// nothing. Names that differ only in this way are the same field.
std::string canonical_field_name(std::string_view name) {
  std::string canonical(name);
  for (std::size_t i = 0; i < canonical.size(); ++i) {
    if (i == 0 && canonical[i] == '-') canonical[i] = '_';
    else if (i > 0 && canonical[i] == '_') canonical[i] = '-';
  }
  return canonical;
}

namespace {

// True exactly when canonical_field_name would return the name unchanged, so the two must change
// together. It lets a lookup skip building a string. The search starts at 1 because a leading
// underscore is canonical; on an empty or one-character name it finds nothing.
bool is_canonical(std::string_view name) {
  return (name.empty() || name.front() != '-') && name.find('_', 1) == std::string_view::npos;
}

// Gives the first field whose name is not less than the wanted one, which may be the end or a
// different field, so callers compare the name afterwards. The fields must be sorted by canonical
// name. Fields is a template parameter so that a const vector yields a const iterator and a
// mutable one an iterator to insert at.
template <class Fields>
auto field_position(Fields& fields, std::string_view name) {
  return std::lower_bound(fields.begin(), fields.end(), name,
                          [](const auto& field, std::string_view key) { return field.first < key; });
}

}  // namespace

// Going through set_field means that the list may come in any order and that a repeated name keeps
// its last value: b=1, a=2, a=3 ends as a=3, b=1.
Struct::Struct(std::initializer_list<std::pair<std::string, Value>> fields) {
  reserve(fields.size());
  for (const auto& [name, value] : fields) set_field(name, value);
}

// Asking for zero leaves the storage as it is, so an empty structure needs no allocation.
void Struct::reserve(std::size_t count) {
  if (count == 0) return;
  if (!fields_) {
    fields_ = std::make_shared<Fields>();
  } else if (fields_.use_count() != 1) {
    // Another structure holds the same vector. Taking a private copy first keeps the change out of
    // that one.
    fields_ = std::make_shared<Fields>(*fields_);
  }
  fields_->reserve(count);
}

const Struct::Fields& Struct::fields() const {
  // Stands in for absent storage, so that callers can iterate without a null check and the
  // returned reference outlives the call.
  static const Fields none;
  return fields_ ? *fields_ : none;
}

// Returns null for an absent field. A found pointer aims into the shared field vector and must not
// be kept across a change to it, since an insertion can move the values.
const Value* Struct::get_field(std::string_view name) const {
  if (!fields_) return nullptr;
  // Declared outside the branch because name may become a view of it and is still read by the
  // lookup below.
  std::string canonical;
  if (!is_canonical(name)) {
    canonical = canonical_field_name(name);
    name = canonical;
  }
  return get_canonical_field(name);
}

// The name must already be canonical: "has_sub_menu" finds nothing here, although get_field would
// find "has-sub-menu".
const Value* Struct::get_canonical_field(std::string_view name) const {
  if (!fields_) return nullptr;
  // Most structures have a few fields: a scan compares lengths first and is quicker.
  if (fields_->size() <= 8) {
    for (const auto& [field, value] : *fields_) {
      if (same_name(field, name)) return &value;
    }
    return nullptr;
  }
  // Binary search works only because set_field keeps the vector sorted. The position it gives can
  // be the end, so that is tested before the name is read.
  auto it = field_position(*fields_, name);
  return it != fields_->end() && it->first == name ? &it->second : nullptr;
}

// Replaces the field if it exists and inserts it otherwise, so that names stay sorted and unique,
// which the binary search relies on.
void Struct::set_field(std::string_view name, Value value) {
  if (!fields_) {
    fields_ = std::make_shared<Fields>();
  } else if (fields_.use_count() != 1) {
    // As in reserve, shared storage is copied before the write; other holders keep the old fields.
    fields_ = std::make_shared<Fields>(*fields_);
  }
  std::string canonical = canonical_field_name(name);
  // Most structures are built in name order (a record's fields, a layout's
  // information): each field goes at the end, with no search.
  if (fields_->empty() || fields_->back().first < canonical) {
    // A name greater than the last one cannot be present yet, so appending needs no duplicate
    // check.
    fields_->emplace_back(std::move(canonical), std::move(value));
    return;
  }
  // With fields a and c, setting b is no append since c is not less than b; the search then gives
  // the position of c, and b goes in before it.
  auto it = field_position(*fields_, canonical);
  if (it != fields_->end() && it->first == canonical) {
    it->second = std::move(value);
    return;
  }
  fields_->emplace(it, std::move(canonical), std::move(value));
}

// Structures that share storage are equal without looking at a field. Going through fields() also
// makes one with no storage equal to one with an empty vector.
bool operator==(const Struct& a, const Struct& b) { return a.fields_ == b.fields_ || a.fields() == b.fields(); }

// Values of different kinds are unequal, with no conversion: the number 1 is not the string "1".
bool operator==(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    // The tolerance is absolute and hides rounding: 0.1 + 0.2 equals 0.3, but 0.0000001 also
    // equals 0. Numbers nested in structures are compared the same way.
    case ValueType::number: return std::fabs(*a.get_if<double>() - *b.get_if<double>()) < 1e-6;
    case ValueType::model: return *a.get_if<ModelValue>() == *b.get_if<ModelValue>();
    default: return a.storage_ == b.storage_;
  }
}

namespace {

// Shortest text that reads back as the same number, with ".0" on whole numbers.
std::string number_debug(double number) {
  // Both special cases are taken first, because the text to_chars gives for them has neither a dot
  // nor an "e" and would get ".0" added below.
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
  // The shortest text of a double takes at most 24 characters, so the buffer cannot run out and
  // the error goes unchecked.
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), number);
  std::string text(buffer, end);
  // 2 prints as "2" and becomes "2.0"; 0.5 and 1e+30 already read as floating-point numbers and
  // stay as they are.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// Escapes just the double quote and the backslash, so a"b becomes "a\"b"; other characters, line
// breaks included, pass through as they are.
std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Indexed by the numeric value of the kind, so the names must stay in the order of the ValueType
// enumerators, and a new kind needs its name at the matching place.
std::string_view kind_name(ValueType type) {
  constexpr std::string_view names[] = {"Void",        "Number",         "String",          "Bool",
                                        "Image",       "Model",          "Struct",          "Brush",
                                        "PathElements", "EasingCurve",   "EnumerationValue", "ArrayOfCoord",
                                        "ComponentFactory", "StyledText", "ArrayOfU16",     "Keys",
                                        "DataTransfer", "MouseCursor"};
  return names[static_cast<std::size_t>(type)];
}

template <class T>
std::string numbers_debug(const SharedVector<T>& values) {
  std::string out = "[";
  bool first = true;
  for (T v : values) {
    if (!first) out += ", ";
    first = false;
    // A float is widened to double before printing and shows the digits it really holds: 0.1f
    // prints as 0.10000000149011612.
    out += std::is_floating_point_v<T> ? number_debug(v) : std::to_string(v);
  }
  return out + "]";
}

}  // namespace

// Writes the kind and then its payload in parentheses, calling itself for model rows and structure
// fields. The number 2 gives Value::Number(2.0), and a structure with a=1 gives Value::Struct({
// "a": Value::Number(1.0) }). Void has no payload and so no parentheses.
std::string debug_string(const Value& value) {
  const ValueType type = value.type();
  if (type == ValueType::void_value) return "Value::Void";
  std::string payload;
  switch (type) {
    case ValueType::number: payload = number_debug(*value.get_if<double>()); break;
    case ValueType::string: payload = quoted_text(value.get_if<i_tarno_core::string::SharedString>()->as_str()); break;
    case ValueType::boolean: payload = *value.get_if<bool>() ? "true" : "false"; break;
    case ValueType::enumeration_value: {
      const auto* e = value.get_if<EnumerationValue>();
      payload = quoted_text(e->enumeration) + ", " + quoted_text(e->variant);
      break;
    }
    case ValueType::model: {
      const ModelValue& model = *value.get_if<ModelValue>();
      payload = "[";
      for (std::size_t row = 0; row < model.row_count(); ++row) {
        std::optional<Value> data = model.row_data(row);
        // The listing ends at the first row that yields no data, even if row_count promised more.
        if (!data) break;
        if (row != 0) payload += ", ";
        payload += debug_string(*data);
      }
      payload += "]";
      break;
    }
    case ValueType::structure: {
      payload = "{";
      bool first = true;
      // Fields print in the order of their sorted names, not in the order they were set.
      for (const auto& [name, field] : value.get_if<Struct>()->fields()) {
        payload += first ? " " : ", ";
        first = false;
        payload += quoted_text(name) + ": " + debug_string(field);
      }
      // The flag is still set only if there were no fields, which gives "{}" without inner spaces.
      payload += first ? "}" : " }";
      break;
    }
    case ValueType::array_of_coord: payload = numbers_debug(*value.get_if<SharedVector<float>>()); break;
    case ValueType::array_of_u16: payload = numbers_debug(*value.get_if<SharedVector<std::uint16_t>>()); break;
    // Kinds with no case above show that they hold something without its content, as in
    // Value::Image(..).
    default: payload = ".."; break;
  }
  return "Value::" + std::string(kind_name(type)) + "(" + payload + ")";
}

// Lower-case wording, apart from the names kind_name gives for debug text. With no default case, a
// compiler can warn about an enumerator that is not handled; the final return serves numbers
// outside the enumeration.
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

// Blends two numbers or two brushes. Any other pair, mixed kinds included, gives the target at
// once, whatever t is, even at 0. The mode matters for numbers alone.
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

// The position of a name is the number of its enumerator, in both directions of the conversion.
// These entries and those of angle_names must keep the order of the enums.
constexpr std::string_view direction_names[] = {"normal", "reverse", "alternate", "alternate-reverse"};
constexpr std::string_view angle_names[] = {"linear", "shorter", "longer", "increasing", "decreasing"};

// Reverse lookup in a name array: with angle_names, "longer" is at index 2 and becomes enumerator
// 2. A value of another kind, of another enumeration or with an unlisted variant gives nothing.
// The variant must match exactly, as hyphens and underscores are not exchanged here.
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
  // A view that owns no text; the tables pass string literals, which live as long as the program.
  std::string_view name;
  T S::*member;
};
// Lets both template types be deduced from the member pointer, so a table entry need not spell
// them out.
template <class S, class T>
constexpr FieldOf<S, T> field_of(std::string_view name, T S::*member) {
  return {name, member};
}

// Whether a field missing from the value fails the conversion or keeps the
// native default.
enum class Missing { Fails, KeepsDefault };

// Expands the table into one initializer list with an entry per field. Table order has no effect
// on the result, since Struct sorts what it is given.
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
  // Value-initialized, so a field that is skipped keeps the member's own default, or zero where it
  // has none.
  S native{};
  // Reads one field into the native struct and tells whether the conversion may go on. Fields of
  // the value that the table does not name are never looked at, so extra ones do no harm.
  auto read = [&](const auto& field) {
    const Value* found = structure->get_field(field.name);
    // True here means "carry on with the default", not "found".
    if (found == nullptr) return missing == Missing::KeepsDefault;
    // Works on a copy because the found value belongs to a structure that may be shared and must
    // stay unchanged.
    auto converted = Value(*found).template try_into<std::remove_cvref_t<decltype(native.*field.member)>>();
    if (!converted) return false;
    native.*field.member = std::move(*converted);
    return true;
  };
  // The fold stops at the first field that fails, and the partly filled struct is dropped, so a
  // caller gets a complete result or nothing.
  if (!std::apply([&](const auto&... field) { return (read(field) && ...); }, fields)) return std::nullopt;
  return native;
}

}  // namespace

// The direction is used as an index, so it must be one of the four enumerators named in the array.
Value ValueConversion<animations::AnimationDirection>::to_value(animations::AnimationDirection direction) {
  return Value::enumeration("AnimationDirection", std::string(direction_names[static_cast<int>(direction)]));
}
std::optional<animations::AnimationDirection> ValueConversion<animations::AnimationDirection>::from_value(
    Value&& value) {
  return enum_named<animations::AnimationDirection>(value, "AnimationDirection", direction_names);
}

// The same indexing as for directions, with five names.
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
// Each table decides which members take part: one that is not listed is left out of the value and
// comes back with its default. A listed member's C++ type decides what kind its field must have.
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
// Names in the language take hyphens where the C++ members have underscores. The entries need not
// be sorted.
const auto kInputMethodHintsFields = std::make_tuple(
    field_of("capitalization", &i_tarno_core::items::InputMethodHints::capitalization),
    field_of("auto-correct", &i_tarno_core::items::InputMethodHints::auto_correct),
    field_of("auto-complete", &i_tarno_core::items::InputMethodHints::auto_complete));
const auto kKeyboardModifiersFields = std::make_tuple(
    field_of("alt", &input::KeyboardModifiers::alt),
    field_of("control", &input::KeyboardModifiers::control),
    field_of("shift", &input::KeyboardModifiers::shift),
    field_of("meta", &input::KeyboardModifiers::meta));
// Menu entries are read back strictly, so adding a line here also makes that field required in
// each value to be converted.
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
// The modifiers are a struct themselves, with their own table and conversion here, so they appear
// as a nested structure.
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
  // Both coordinates are required: a structure with x alone gives nothing instead of a position
  // with y at 0.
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
  // All four modifiers must be present, even those that are false.
  return struct_from_value<input::KeyboardModifiers>(value, Missing::Fails, kKeyboardModifiersFields);
}

Value ValueConversion<items::MenuEntry>::to_value(const items::MenuEntry& native) {
  return struct_to_value(native, kMenuEntryFields);
}
std::optional<items::MenuEntry> ValueConversion<items::MenuEntry>::from_value(Value&& value) {
  return struct_from_value<items::MenuEntry>(value, Missing::Fails, kMenuEntryFields);
}

Value ValueConversion<input::PointerEvent>::to_value(const input::PointerEvent& native) {
  return struct_to_value(native, kPointerEventFields);
}
std::optional<input::PointerEvent> ValueConversion<input::PointerEvent>::from_value(Value&& value) {
  // Fields may be left out, so a structure with just a button is accepted. A field that is present
  // but of the wrong kind still fails the whole conversion.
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
  // Unlike the pointer events, a key event needs its text, modifiers and repeat all given.
  return struct_from_value<input::KeyEvent>(value, Missing::Fails, kKeyEventFields);
}

Value ValueConversion<input::DropEvent>::to_value(const input::DropEvent& native) {
  return struct_to_value(native, kDropEventFields);
}
std::optional<input::DropEvent> ValueConversion<input::DropEvent>::from_value(Value&& value) {
  // Tolerates missing fields as pointer events do, so even an empty structure converts, to a
  // default drop event.
  return struct_from_value<input::DropEvent>(value, Missing::KeepsDefault, kDropEventFields);
}

}  // namespace tarno_interpreter
