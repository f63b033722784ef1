#include "interpreter/bindings.h"

#include <cmath>

#include "core/animations/animation_driver.h"

namespace tarno_interpreter::bindings {

namespace animations = i_tarno_core::animations;

animations::PropertyAnimation value_to_property_animation(const Value& value) {
  animations::PropertyAnimation animation;
  const Struct* structure = value.get_if<Struct>();
  if (structure == nullptr) return animation;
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
  if (const double* number = value.get_if<double>()) return Value(std::round(*number));
  return value;
}

}  // namespace tarno_interpreter::bindings

namespace tarno_interpreter::eval {

Value animation_tick() { return Value(static_cast<double>(i_tarno_core::animations::animation_tick())); }

}  // namespace tarno_interpreter::eval
