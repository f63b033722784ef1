// Value: the interpreter's dynamic value, and its conversions to and from the run-time
// library's typed values.
//
// The kinds are fixed in this order (the discriminant is the index): void, number, string,
// bool, image, model, struct, brush, path elements, easing curve, enumeration value,
// coordinate array, component factory, styled text, 16-bit array, keys, data transfer,
// mouse cursor. Copying a value copies shared payloads (strings, arrays, images, models,
// factories) by reference count.
//
// Conversion from a typed value always succeeds. Conversion to a typed value succeeds
// only from the matching kind: numbers become integers by truncation with saturation (NaN
// gives 0) and floats by narrowing; a colour is taken only from a solid brush; an
// enumeration only from a value of the same enumeration naming one of its variants;
// geometry and hint structures from a struct with every field of the right kind.
// Knows nothing of elements, instances or evaluation.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/animations/animation_driver.h"
#include "core/animations/property_animation.h"
#include "core/component_factory.h"
#include "core/graphics/brush.h"
#include "core/graphics/image.h"
#include "core/graphics/path_data.h"
#include "core/input/data_transfer.h"
#include "core/input/events.h"
#include "core/input/keys.h"
#include "core/items/enums.h"
#include "core/items/menu_entry.h"
#include "core/items/mouse_cursor.h"
#include "core/lengths.h"
#include "core/logical_geometry.h"
#include "core/model/model.h"
#include "core/sharedvector/shared_vector.h"
#include "core/string/shared_string.h"
#include "core/styled_text/styled_text.h"

namespace tarno_interpreter {

template <class T>
using SharedVector = i_tarno_core::SharedVector<T>;

class Value;

enum class ValueType : std::uint8_t {
  void_value,
  number,
  string,
  boolean,
  image,
  model,
  structure,
  brush,
  path_elements,
  easing_curve,
  enumeration_value,
  array_of_coord,
  component_factory,
  styled_text,
  array_of_u16,
  keys,
  data_transfer,
  mouse_cursor,
};

using ModelValue = i_tarno_core::model::ModelRc<Value>;

// The canonical form of a field name: a leading "-" becomes "_" and every "_"
// after the first character becomes "-".
std::string canonical_field_name(std::string_view name);

// Byte equality of two short names, inline: field names are compared far more often than
// a library call is worth.
inline bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// A structure value: named fields by their canonical names, kept sorted, so
// that equal structures compare equal whatever order their fields were set
// in. Copies share the fields until one of them is written.
class Struct {
 public:
  using Fields = std::vector<std::pair<std::string, Value>>;

  Struct() = default;
  // A later field of the same canonical name replaces an earlier one.
  Struct(std::initializer_list<std::pair<std::string, Value>> fields);

  // The field, or null; the name is taken in canonical form.
  const Value* get_field(std::string_view name) const;
  // The same for a name already in canonical form, as the interpreter's own names are.
  const Value* get_canonical_field(std::string_view name) const;
  // Sets or adds a field under the canonical form of `name`.
  void set_field(std::string_view name, Value value);
  // Room for `count` fields, so that adding them one by one allocates once.
  void reserve(std::size_t count);
  const Fields& fields() const;

  // The same fields with equal values.
  friend bool operator==(const Struct& a, const Struct& b);

 private:
  std::shared_ptr<Fields> fields_;
};

// A value of a named enumeration: the enumeration's name ("ColorScheme") and the
// variant's kebab-case name ("dark").
struct EnumerationValue {
  std::string enumeration;
  std::string variant;
  friend bool operator==(const EnumerationValue&, const EnumerationValue&) = default;
};

struct VoidValue {
  friend bool operator==(VoidValue, VoidValue) { return true; }
};

// A payload too large to sit in a value, on the heap, shared until written.
template <class T>
class Boxed {
 public:
  explicit Boxed(T payload) : payload_(std::make_shared<T>(std::move(payload))) {}
  const T& get() const { return *payload_; }
  T& get_mut() {
    if (payload_.use_count() != 1) payload_ = std::make_shared<T>(*payload_);
    return *payload_;
  }
  friend bool operator==(const Boxed& a, const Boxed& b) { return a.payload_ == b.payload_ || a.get() == b.get(); }

 private:
  std::shared_ptr<T> payload_;
};

// Specialised per run-time type: `static Value to_value(const T&)` and
// `static std::optional<T> from_value(Value&&)`.
template <class T, class = void>
struct ValueConversion;

namespace detail {
template <class P>
struct Stored {
  using type = P;
};
template <>
struct Stored<i_tarno_core::graphics::Image> {
  using type = Boxed<i_tarno_core::graphics::Image>;
};
template <>
struct Stored<EnumerationValue> {
  using type = Boxed<EnumerationValue>;
};
template <>
struct Stored<i_tarno_core::input::DataTransfer> {
  using type = Boxed<i_tarno_core::input::DataTransfer>;
};
template <>
struct Stored<i_tarno_core::items::MouseCursorInner> {
  using type = Boxed<i_tarno_core::items::MouseCursorInner>;
};
template <class P>
inline constexpr bool is_boxed = !std::is_same_v<typename Stored<P>::type, P>;
template <class... P>
struct OneOf {
  template <class T>
  static constexpr bool contains = (std::is_same_v<T, P> || ...);
};
}  // namespace detail

class Value {
 public:
  // The payloads in kind order. The large ones are stored boxed, so that a
  // value stays within four words.
  template <template <class...> class List>
  using Payloads =
      List<VoidValue, double, i_tarno_core::string::SharedString, bool, i_tarno_core::graphics::Image, ModelValue,
           Struct, i_tarno_core::graphics::Brush, i_tarno_core::graphics::PathData,
           i_tarno_core::animations::EasingCurve, EnumerationValue, SharedVector<float>, i_tarno_core::ComponentFactory,
           i_tarno_core::styled_text::StyledText, SharedVector<std::uint16_t>, i_tarno_core::input::Keys,
           i_tarno_core::input::DataTransfer, i_tarno_core::items::MouseCursorInner>;
  template <class... P>
  using StorageOf = std::variant<typename detail::Stored<P>::type...>;
  using Storage = Payloads<StorageOf>;
  // One of the payload types itself.
  template <class P>
  static constexpr bool is_payload = Payloads<detail::OneOf>::template contains<std::decay_t<P>>;

  // Void.
  Value() = default;
  // Void, numbers and flags, the most frequent kinds, are copied and moved without
  // visiting the payload's kind.
  Value(const Value& other) : storage_(copy_of(other.storage_)) {}
  Value(Value&& other) noexcept : storage_(move_of(std::move(other.storage_))) {}
  Value& operator=(const Value& other) {
    if (this != &other) assign(copy_of(other.storage_));
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    if (this != &other) assign(move_of(std::move(other.storage_)));
    return *this;
  }
  ~Value() = default;
  template <class P>
    requires is_payload<P> && (!std::is_same_v<std::decay_t<P>, Value>)
  explicit Value(P&& payload) : storage_(store(std::forward<P>(payload))) {}

  static Value number(double value) { return Value(value); }
  static Value string(std::string_view text) { return Value(i_tarno_core::string::SharedString(text)); }
  static Value boolean(bool value) { return Value(value); }
  static Value enumeration(std::string enumeration, std::string variant) {
    return Value(EnumerationValue{std::move(enumeration), std::move(variant)});
  }

  ValueType type() const { return static_cast<ValueType>(storage_.index()); }
  bool is_void() const { return storage_.index() == 0; }
  template <class P>
  const P* get_if() const {
    const auto* stored = std::get_if<typename detail::Stored<P>::type>(&storage_);
    if constexpr (detail::is_boxed<P>) {
      return stored != nullptr ? &stored->get() : nullptr;
    } else {
      return stored;
    }
  }
  // A boxed payload is unshared first.
  template <class P>
  P* get_if() {
    auto* stored = std::get_if<typename detail::Stored<P>::type>(&storage_);
    if constexpr (detail::is_boxed<P>) {
      return stored != nullptr ? &stored->get_mut() : nullptr;
    } else {
      return stored;
    }
  }
  // The number, or `fallback` for a value of another kind.
  double number_or(double fallback) const {
    const double* n = std::get_if<double>(&storage_);
    return n != nullptr ? *n : fallback;
  }

  // The value of a run-time typed value.
  template <class T>
  static Value from(const T& value) {
    return ValueConversion<T>::to_value(value);
  }
  // The run-time typed value, or nothing when this value is of another kind. Consumes it.
  template <class T>
  std::optional<T> try_into() && {
    return ValueConversion<T>::from_value(std::move(*this));
  }

  // Different kinds are unequal; numbers are equal closer than 1e-6, models
  // when they are the same model, structures field by field, the others by
  // their payload's own equality.
  friend bool operator==(const Value& a, const Value& b);

 private:
  template <class P>
  static Storage store(P&& payload) {
    using T = std::decay_t<P>;
    if constexpr (detail::is_boxed<T>) {
      return Storage(std::in_place_type<Boxed<T>>, Boxed<T>(std::forward<P>(payload)));
    } else {
      return Storage(std::in_place_type<T>, std::forward<P>(payload));
    }
  }

  static Storage copy_of(const Storage& storage) {
    switch (storage.index()) {
      case 0: return Storage();
      case 1: return Storage(std::in_place_index<1>, *std::get_if<1>(&storage));
      case 3: return Storage(std::in_place_index<3>, *std::get_if<3>(&storage));
      default: return storage;
    }
  }
  static Storage move_of(Storage&& storage) noexcept {
    switch (storage.index()) {
      case 0: return Storage();
      case 1: return Storage(std::in_place_index<1>, *std::get_if<1>(&storage));
      case 3: return Storage(std::in_place_index<3>, *std::get_if<3>(&storage));
      default: return std::move(storage);
    }
  }
  void assign(Storage&& storage) noexcept {
    // A number over a number stays in place.
    if (storage.index() == 1 && storage_.index() == 1) {
      *std::get_if<1>(&storage_) = *std::get_if<1>(&storage);
    } else {
      storage_ = std::move(storage);
    }
  }

  Storage storage_;
};

static_assert(sizeof(Value) <= 32, "a value fits four words");

// "Value::Number(1.5)", "Value::String(\"abc\")", "Value::Void": the kind and the
// payload's debug form; a model lists its rows.
std::string debug_string(const Value& value);

// The name of a kind, for messages.
std::string_view value_type_name(ValueType type);

// The value at progress `t` from `from` to `to`, for animations: two numbers as
// single-precision numbers with the angle mode, widened back; two brushes by brush
// interpolation; any other pair gives the target.
Value interpolate_with_mode(const Value& from, const Value& to, float t,
                            i_tarno_core::animations::AngleInterpolation mode);

// Found by the animation data of `Value` properties. A spring animation of a dynamic
// value always starts at rest.
inline Value interpolate_value(const Value& from, const Value& to, float t,
                               i_tarno_core::animations::AngleInterpolation mode) {
  return interpolate_with_mode(from, to, t, mode);
}
inline float value_span(const Value&, const Value&) { return 0; }

namespace detail {

// Truncation toward zero, saturating at the integer's range; NaN gives 0.
template <class Integer>
Integer saturating_from_number(double number) {
  if (std::isnan(number)) return 0;
  if (number <= static_cast<double>(std::numeric_limits<Integer>::min())) return std::numeric_limits<Integer>::min();
  if (number >= static_cast<double>(std::numeric_limits<Integer>::max())) return std::numeric_limits<Integer>::max();
  return static_cast<Integer>(number);
}

// The payload of kind P, moved out.
template <class P>
std::optional<P> take(Value&& value) {
  if (P* payload = value.get_if<P>()) return std::move(*payload);
  return std::nullopt;
}

}  // namespace detail

template <>
struct ValueConversion<Value> {
  static Value to_value(const Value& value) { return value; }
  static std::optional<Value> from_value(Value&& value) { return std::move(value); }
};

// Kinds that hold the run-time type as it is.
template <class P>
struct ValueConversion<
    P, std::enable_if_t<
           std::is_same_v<P, i_tarno_core::string::SharedString> || std::is_same_v<P, bool> ||
           std::is_same_v<P, i_tarno_core::graphics::Image> || std::is_same_v<P, ModelValue> ||
           std::is_same_v<P, Struct> || std::is_same_v<P, i_tarno_core::graphics::Brush> ||
           std::is_same_v<P, i_tarno_core::graphics::PathData> ||
           std::is_same_v<P, i_tarno_core::animations::EasingCurve> || std::is_same_v<P, EnumerationValue> ||
           std::is_same_v<P, SharedVector<float>> || std::is_same_v<P, i_tarno_core::ComponentFactory> ||
           std::is_same_v<P, i_tarno_core::styled_text::StyledText> || std::is_same_v<P, SharedVector<std::uint16_t>> ||
           std::is_same_v<P, i_tarno_core::input::Keys> || std::is_same_v<P, i_tarno_core::input::DataTransfer> ||
           std::is_same_v<P, i_tarno_core::items::MouseCursorInner>>> {
  static Value to_value(const P& payload) { return Value(payload); }
  static std::optional<P> from_value(Value&& value) { return detail::take<P>(std::move(value)); }
};

template <class N>
struct ValueConversion<N, std::enable_if_t<std::is_arithmetic_v<N> && !std::is_same_v<N, bool>>> {
  static Value to_value(N number) { return Value(static_cast<double>(number)); }
  static std::optional<N> from_value(Value&& value) {
    const double* number = value.get_if<double>();
    if (number == nullptr) return std::nullopt;
    if constexpr (std::is_floating_point_v<N>)
      return static_cast<N>(*number);
    else
      return detail::saturating_from_number<N>(*number);
  }
};

template <>
struct ValueConversion<i_tarno_core::LogicalLength> {
  static Value to_value(i_tarno_core::LogicalLength length) { return Value(static_cast<double>(length.value)); }
  static std::optional<i_tarno_core::LogicalLength> from_value(Value&& value) {
    const double* number = value.get_if<double>();
    if (number == nullptr) return std::nullopt;
    return i_tarno_core::LogicalLength{static_cast<float>(*number)};
  }
};

// A colour travels as a solid brush.
template <>
struct ValueConversion<i_tarno_core::graphics::Color> {
  static Value to_value(const i_tarno_core::graphics::Color& color) {
    return Value(i_tarno_core::graphics::Brush(color));
  }
  static std::optional<i_tarno_core::graphics::Color> from_value(Value&& value) {
    const auto* brush = value.get_if<i_tarno_core::graphics::Brush>();
    if (brush == nullptr) return std::nullopt;
    const i_tarno_core::graphics::Color* color = brush->as_solid_color();
    if (color == nullptr) return std::nullopt;
    return *color;
  }
};

template <class E>
struct ValueConversion<E, std::enable_if_t<i_tarno_core::items::NamedEnum<E>>> {
  using Traits = i_tarno_core::items::EnumTraits<E>;
  static Value to_value(E value) {
    return Value::enumeration(std::string(Traits::name), std::string(i_tarno_core::items::enum_variant_name(value)));
  }
  static std::optional<E> from_value(Value&& value) {
    const EnumerationValue* enumeration = value.get_if<EnumerationValue>();
    if (enumeration == nullptr || enumeration->enumeration != Traits::name) return std::nullopt;
    return i_tarno_core::items::enum_from_variant_name<E>(enumeration->variant);
  }
};

// The enumerations of the animation parameters.
template <>
struct ValueConversion<i_tarno_core::animations::AnimationDirection> {
  static Value to_value(i_tarno_core::animations::AnimationDirection direction);
  static std::optional<i_tarno_core::animations::AnimationDirection> from_value(Value&& value);
};
template <>
struct ValueConversion<i_tarno_core::animations::AngleInterpolation> {
  static Value to_value(i_tarno_core::animations::AngleInterpolation mode);
  static std::optional<i_tarno_core::animations::AngleInterpolation> from_value(Value&& value);
};

// Structures with a fixed set of fields; every field must be present with the right kind.
template <>
struct ValueConversion<i_tarno_core::LogicalPosition> {
  static Value to_value(const i_tarno_core::LogicalPosition& position);
  static std::optional<i_tarno_core::LogicalPosition> from_value(Value&& value);
};
template <>
struct ValueConversion<i_tarno_core::LogicalSize> {
  static Value to_value(const i_tarno_core::LogicalSize& size);
  static std::optional<i_tarno_core::LogicalSize> from_value(Value&& value);
};
template <>
struct ValueConversion<i_tarno_core::Edges> {
  static Value to_value(const i_tarno_core::Edges& edges);
  static std::optional<i_tarno_core::Edges> from_value(Value&& value);
};
template <>
struct ValueConversion<i_tarno_core::items::InputMethodHints> {
  static Value to_value(const i_tarno_core::items::InputMethodHints& hints);
  static std::optional<i_tarno_core::items::InputMethodHints> from_value(Value&& value);
};

// Structures that native items hand to callbacks, with the language's field names
// ("has-sub-menu", "delta-x", "proposed-action"). A field of another kind fails the
// conversion. A missing field fails it too for modifiers, key events and menu entries, which
// native code takes back whole; the pointer, scroll and drop events keep their defaults.
template <>
struct ValueConversion<i_tarno_core::input::KeyboardModifiers> {
  static Value to_value(const i_tarno_core::input::KeyboardModifiers& modifiers);
  static std::optional<i_tarno_core::input::KeyboardModifiers> from_value(Value&& value);
};
template <>
struct ValueConversion<i_tarno_core::items::MenuEntry> {
  static Value to_value(const i_tarno_core::items::MenuEntry& entry);
  static std::optional<i_tarno_core::items::MenuEntry> from_value(Value&& value);
};
template <>
struct ValueConversion<i_tarno_core::input::PointerEvent> {
  static Value to_value(const i_tarno_core::input::PointerEvent& event);
  static std::optional<i_tarno_core::input::PointerEvent> from_value(Value&& value);
};
template <>
struct ValueConversion<i_tarno_core::input::PointerScrollEvent> {
  static Value to_value(const i_tarno_core::input::PointerScrollEvent& event);
  static std::optional<i_tarno_core::input::PointerScrollEvent> from_value(Value&& value);
};
template <>
struct ValueConversion<i_tarno_core::input::KeyEvent> {
  static Value to_value(const i_tarno_core::input::KeyEvent& event);
  static std::optional<i_tarno_core::input::KeyEvent> from_value(Value&& value);
};
template <>
struct ValueConversion<i_tarno_core::input::DropEvent> {
  static Value to_value(const i_tarno_core::input::DropEvent& event);
  static std::optional<i_tarno_core::input::DropEvent> from_value(Value&& value);
};

namespace value_model {

// The rows of a typed model seen as values: what a typed model becomes inside a Value.
template <class T>
class ValueMapModel final : public i_tarno_core::model::Model<Value> {
 public:
  explicit ValueMapModel(i_tarno_core::model::ModelRc<T> inner) : inner_(std::move(inner)) {}
  std::size_t row_count() const override { return inner_.row_count(); }
  std::optional<Value> row_data(std::size_t row) const override {
    std::optional<T> data = inner_.row_data(row);
    if (!data) return std::nullopt;
    return Value::from(*data);
  }
  // A value of another kind is dropped: the typed model could not hold it.
  void set_row_data(std::size_t row, Value data) override {
    if (std::optional<T> converted = std::move(data).template try_into<T>())
      inner_.set_row_data(row, std::move(*converted));
  }
  i_tarno_core::model::ModelResult push_row(Value data) override {
    std::optional<T> converted = std::move(data).template try_into<T>();
    if (!converted) return unsupported();
    return inner_.push_row(std::move(*converted));
  }
  i_tarno_core::model::ModelResult insert_row(std::size_t row, Value data) override {
    std::optional<T> converted = std::move(data).template try_into<T>();
    if (!converted) return unsupported();
    return inner_.insert_row(row, std::move(*converted));
  }
  i_tarno_core::model::ModelResult remove_row(std::size_t row) override { return inner_.remove_row(row); }
  const i_tarno_core::model::ModelTracker& model_tracker() const override { return inner_.model_tracker(); }
  const i_tarno_core::model::ModelRc<T>& inner() const { return inner_; }

 private:
  i_tarno_core::model::ModelResult unsupported() const {
    return tl::unexpected(i_tarno_core::model::ModelError::not_supported(
        i_tarno_core::model::model_type_name(typeid(*this))));
  }
  i_tarno_core::model::ModelRc<T> inner_;
};

}  // namespace value_model

// The rows of a value model converted to T on each access; a row of another kind reads as
// missing.
template <class T>
class ModelOfValues final : public i_tarno_core::model::Model<T> {
 public:
  explicit ModelOfValues(ModelValue inner) : inner_(std::move(inner)) {}
  std::size_t row_count() const override { return inner_.row_count(); }
  std::optional<T> row_data(std::size_t row) const override {
    std::optional<Value> data = inner_.row_data(row);
    if (!data) return std::nullopt;
    return std::move(*data).template try_into<T>();
  }
  void set_row_data(std::size_t row, T data) override { inner_.set_row_data(row, Value::from(data)); }
  const i_tarno_core::model::ModelTracker& model_tracker() const override { return inner_.model_tracker(); }
  const ModelValue& inner() const { return inner_; }

 private:
  ModelValue inner_;
};

namespace detail {
template <class T>
inline constexpr bool is_typed_model = false;
template <class T>
inline constexpr bool is_typed_model<i_tarno_core::model::ModelRc<T>> = !std::is_same_v<T, Value>;
}  // namespace detail

// A typed model travels as a value model; converting back unwraps it, so the round trip
// gives the same model. Any other value model is adapted row by row.
template <class M>
struct ValueConversion<M, std::enable_if_t<detail::is_typed_model<M>>> {
  using Row = std::decay_t<decltype(*std::declval<M>().row_data(0))>;
  static Value to_value(const M& model) {
    if (model.is_empty()) return Value(ModelValue());
    if (const auto* adapter = dynamic_cast<const ModelOfValues<Row>*>(model.get())) return Value(adapter->inner());
    return Value(ModelValue(std::make_shared<value_model::ValueMapModel<Row>>(model)));
  }
  static std::optional<M> from_value(Value&& value) {
    const ModelValue* model = value.get_if<ModelValue>();
    if (model == nullptr) return std::nullopt;
    if (model->is_empty()) return M();
    if (const auto* adapter = dynamic_cast<const value_model::ValueMapModel<Row>*>(model->get())) return adapter->inner();
    return M(std::make_shared<ModelOfValues<Row>>(*model));
  }
};

}  // namespace tarno_interpreter
