/*
 * Installs two-way links for properties that hold interpreter values, and reads animation
 * parameters out of struct values. A property can be linked to another property, to a field inside
 * another property's value, or to the data of the model row its instance shows. The last two share
 * the path helpers: a read walks the path down to the field, and a write replaces the field inside
 * the whole value. For a model row, the edited copy of the row then goes to the parent's repeater
 * model.
 */
#include "interpreter/bindings.h"

#include <cmath>
#include <span>

#include "core/animations/animation_driver.h"
#include "core/properties/two_way_binding.h"
#include "core/properties/two_way_binding_model.h"
#include "core/properties/two_way_binding_with_map.h"

namespace tarno_interpreter::bindings {

namespace animations = i_tarno_core::animations;

using i_tarno_core::properties::Property;

void install_property_bindings(Property<Value>& first, Property<Value>& second) {
  Property<Value>::link_two_way(first, second);
}

namespace {

// The value at the end of `path` inside `data`; null when a step finds no structure or no
// such field.
const Value* value_at_path(const Value& data, std::span<const std::string> path) {
  const Value* current = &data;
  // With an empty path the loop does not run and the result is `data` itself. The pointer leads
  // into `data`, so it is valid only while `data` lives unchanged.
  for (const std::string& name : path) {
    const Struct* structure = current->get_if<Struct>();
    if (structure == nullptr) return nullptr;
    current = structure->get_field(name);
    if (current == nullptr) return nullptr;
  }
  return current;
}

// `data` with the value at `path` replaced by `written`; false when a step of the path
// finds no structure to write into.
bool replace_at_path(Value& data, std::span<const std::string> path, const Value& written) {
  if (path.empty()) {
    data = written;
    return true;
  }
  Struct* structure = data.get_if<Struct>();
  if (structure == nullptr) return false;
  const Value* field = structure->get_field(path.front());
  // The recursion works on a copy, stored back only on success, so a failure further down leaves
  // `data` as it was. A missing last field is added, because the empty rest of the path overwrites
  // the new Value.
  Value inner = field != nullptr ? *field : Value();
  if (!replace_at_path(inner, path.subspan(1), written)) return false;
  structure->set_field(path.front(), std::move(inner));
  return true;
}

struct ModelDataGetter {
  std::optional<Value> operator()(const ModelDataLink& link) const {
    std::shared_ptr<SubComponentInstance> instance = link.instance.lock();
    if (!instance) return std::nullopt;
    // The local copy keeps the structure alive while `found` points into it.
    Value data = instance->property(link.model_data_property).get();
    const Value* found = value_at_path(data, link.field_path);
    if (found == nullptr || found->type() == ValueType::void_value) return std::nullopt;
    return *found;
  }
};

struct ModelDataSetter {
  void operator()(const ModelDataLink& link, const Value& written) const {
    std::shared_ptr<SubComponentInstance> instance = link.instance.lock();
    if (!instance) return;
    std::shared_ptr<SubComponentInstance> parent = instance->parent.lock();
    if (!parent) return;
    // Read untracked, so that a write does not make a running evaluation depend on the index or
    // the row.
    const Value index = instance->property(link.index_property).get_untracked();
    const double* number = index.get_if<double>();
    if (number == nullptr) return;
    const auto row = detail::saturating_from_number<std::size_t>(*number);
    Value data = instance->property(link.model_data_property).get_untracked();
    // An equal value ends the write before the model is touched. A missing field is not equal to
    // anything and goes on.
    if (const Value* current = value_at_path(data, link.field_path); current != nullptr && *current == written)
      return;
    if (!replace_at_path(data, link.field_path, written)) return;
    // A row the model no longer has (it shrank meanwhile) is not written: not every model
    // checks.
    const ModelValue model = parent->repeater(instance->repeater_in_parent).model();
    if (row >= model.row_count()) return;
    // The model gets the whole row back, even when the path changed one field of it.
    model.set_row_data(row, std::move(data));
  }
};

// The common property of `property`'s group; a property in none becomes the first member
// of a new one, which takes over its binding (unevaluated) and its value.
i_tarno_core::properties::SharedProperty<Value> common_of(Property<Value>& property) {
  if (const auto* common = i_tarno_core::properties::detail::common_property_of(property)) return *common;
  Value value = property.get_untracked();
  // The binding word is taken off before the holder is set as the property's new binding; 0 stands
  // for no binding to move.
  const std::uintptr_t moved = property.handle().has_binding() ? property.handle().take_binding_word() : 0;
  auto common = i_tarno_core::properties::SharedProperty<Value>::make(std::move(value));
  if (moved != 0) common->handle().adopt_binding_word(moved);
  property.handle().set_binding_impl(i_tarno_core::properties::detail::two_way_holder(common));
  return common;
}

struct FieldRead {
  std::vector<std::string> path;
  Value fallback;
  Value operator()(const Value& whole) const {
    const Value* found = value_at_path(whole, path);
    if (found == nullptr || found->type() == ValueType::void_value) return fallback;
    return *found;
  }
};

struct FieldWrite {
  std::vector<std::string> path;
  // A value without structure on the way is left as it is.
  void operator()(Value& whole, const Value& written) const { (void)replace_at_path(whole, path, written); }
};

}  // namespace

void install_property_bindings(Property<Value>& property, i_tarno_core::properties::SharedProperty<Value> other,
                               FieldLink link) {
  // Copies the path before the next line moves it away. In the other order the write would get an
  // empty path and replace the whole value instead of the field.
  FieldWrite write{link.field_path};
  FieldRead read{std::move(link.field_path), std::move(link.fallback)};
  i_tarno_core::properties::link_two_way_with_map_to_common_property(property, std::move(other), std::move(read),
                                                                     std::move(write));
}

void install_property_bindings(Property<Value>& property, Property<Value>& other, FieldLink link) {
  // `common_of` may change `other`, by making it the first member of a new group.
  install_property_bindings(property, common_of(other), std::move(link));
}

void install_property_bindings(Property<Value>& property, ModelDataLink link) {
  i_tarno_core::properties::link_two_way_to_model_data(property, std::move(link), ModelDataGetter{},
                                                       ModelDataSetter{});
}

animations::PropertyAnimation value_to_property_animation(const Value& value) {
  animations::PropertyAnimation animation;
  const Struct* structure = value.get_if<Struct>();
  if (structure == nullptr) return animation;
  // The type of `target` picks the conversion. It runs on a copy, and a failed one leaves the
  // default in place.
  auto field = [&]<class T>(std::string_view name, T& target) {
    if (const Value* found = structure->get_field(name)) {
      if (std::optional<T> converted = Value(*found).try_into<T>()) target = *converted;
    }
  };
  field("delay", animation.delay);
  field("duration", animation.duration);
  field("iteration-count", animation.iteration_count);
  field("easing", animation.easing);
  field("direction", animation.direction);
  field("enabled", animation.enabled);
  field("angle-interpolation", animation.angle_interpolation);
  return animation;
}

Value animated_value_map(const Value& value) {
  // 2.4 gives 2, 2.5 gives 3 and -2.5 gives -3.
  if (const double* number = value.get_if<double>()) return Value(std::round(*number));
  return value;
}

}  // namespace tarno_interpreter::bindings

namespace tarno_interpreter::eval {

Value animation_tick() { return Value(static_cast<double>(i_tarno_core::animations::animation_tick())); }

}  // namespace tarno_interpreter::eval
