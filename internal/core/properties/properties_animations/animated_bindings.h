// Animated values and animated bindings: special bindings that compute a property's value
// from the animation data on the animation tick.
//
// An animated value moves the property from its current value to a set one and removes
// itself when done, leaving a plain value. An animated binding follows an expression and,
// whenever the expression's value changes, moves from the value shown to the new one; the
// first value is shown without animation. Both are replaced by a plain set or a new
// binding. Unfinished evaluations ask the driver for another frame. UI thread only.
#pragma once

#include <optional>
#include <utility>

#include "common/internal_error.h"
#include "core/animations/property_animation.h"
#include "core/properties/property.h"

namespace i_tarno_core::properties {

namespace detail {

// The animation data behind a guard: a computation must never re-enter itself.
template <class T>
class GuardedAnimationData {
 public:
  explicit GuardedAnimationData(animations::PropertyValueAnimationData<T> data) : data_(std::move(data)) {}

  template <class F>
  decltype(auto) with(F&& f) {
    if (borrowed_) i_tarno_common::internal_error("already borrowed");
    borrowed_ = true;
    struct Release {
      bool& flag;
      ~Release() { flag = false; }
    } release{borrowed_};
    return f(data_);
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    return const_cast<GuardedAnimationData*>(this)->with(std::forward<F>(f));
  }

 private:
  animations::PropertyValueAnimationData<T> data_;
  bool borrowed_ = false;
};

}  // namespace detail

template <class T>
struct AnimatedValueBinding {
  detail::GuardedAnimationData<T> animation;

  BindingOutcome evaluate(void* value) {
    auto [current, finished] = animation.with([](auto& data) { return data.compute_interpolated_value(); });
    *static_cast<T*>(value) = std::move(current);
    if (finished) return BindingOutcome::remove;
    animations::set_has_active_animations();
    return BindingOutcome::keep;
  }
  std::optional<float> velocity() const {
    return animation.with([](const auto& data) { return data.current_velocity(); });
  }
};

// Moves `property` from its current value to `value`; the velocity of a running
// animation is carried into a spring. The animation runs even when the value is equal.
template <class T>
void set_animated_value(Property<T>& property, T value, const animations::PropertyAnimation& details,
                        T (*map)(const T&) = nullptr) {
  property.handle().lock();
  float velocity = 0;
  if (BindingHolder* holder = property.handle().binding())
    velocity = holder->vtable->velocity(holder).value_or(0);
  property.handle().unlock();
  T from = property.get();
  animations::PropertyValueAnimationData<T> data;
  data.to_value = value;
  data.from_value = from;
  data.start_time = animations::current_tick();
  data.details = details;
  data.map = map;
  data.spring = animations::start_spring(details, from, value, velocity);
  property.set_binding_holder(
      emplace_binding_holder<AnimatedValueBinding<T>>(detail::GuardedAnimationData<T>(std::move(data))));
}

enum class AnimatedBindingState : std::uint8_t { animating, not_animating, should_start };

// `Expression` returns T; `Provider` returns the parameters and an optional start instant
// (state transitions start when the state changed).
template <class T, class Expression, class Provider>
struct AnimatedBindingCallable {
  AnimatedBindingCallable(Expression expression, Provider provider, T (*map)(const T&) = nullptr)
      : compute_animation_details(std::move(provider)), animation_data(placeholder(map)) {
    underlying_binding.set_binding_impl(
        alloc_binding_holder(ClosureBinding<T, Expression>{std::move(expression)}));
  }

  Provider compute_animation_details;
  // Owns the ordinary binding of the expression.
  PropertyHandle underlying_binding;
  detail::GuardedAnimationData<T> animation_data;
  animations::Instant change_tick = animations::current_tick();
  float change_velocity = 0;
  AnimatedBindingState binding_state = AnimatedBindingState::not_animating;

  BindingOutcome evaluate(void* value) {
    T& slot = *static_cast<T*>(value);
    // Whenever the expression's binding is marked dirty, so is this one.
    underlying_binding.register_as_dependency_to_current_binding();
    switch (binding_state) {
      case AnimatedBindingState::not_animating:
        underlying_binding.update(&slot);
        return BindingOutcome::keep;
      case AnimatedBindingState::should_start:
        start(slot);
        binding_state = AnimatedBindingState::animating;
        [[fallthrough]];
      case AnimatedBindingState::animating: {
        auto [current, finished] =
            animation_data.with([](auto& data) { return data.compute_interpolated_value(); });
        slot = std::move(current);
        if (finished)
          binding_state = AnimatedBindingState::not_animating;
        else
          animations::set_has_active_animations();
        return BindingOutcome::keep;
      }
    }
    return BindingOutcome::keep;
  }

  void mark_dirty(BindingHolder&, bool) {
    if (binding_state == AnimatedBindingState::should_start) return;
    // A clean expression means the clock (or another input of the animation) moved: the
    // next evaluation simply continues.
    if (!underlying_binding.binding()->dirty) return;
    change_velocity = velocity().value_or(0);
    binding_state = AnimatedBindingState::should_start;
    change_tick = animations::current_tick();
  }

  std::optional<float> velocity() const {
    return animation_data.with([](const auto& data) { return data.current_velocity(); });
  }

 private:
  static animations::PropertyValueAnimationData<T> placeholder(T (*map)(const T&)) {
    animations::PropertyValueAnimationData<T> data;
    data.start_time = animations::current_tick();
    data.map = map;
    return data;
  }

  // Retargets to the expression's new value, restarting from what `slot` shows unless the
  // target did not change.
  void start(const T& slot) {
    T target{};
    underlying_binding.update(&target);
    animation_data.with([&](auto& data) {
      std::optional<T> old_target = std::exchange(data.to_value, target);
      if (old_target && *old_target == target) return;
      data.state = {};
      data.start_time = change_tick;
      data.from_value = slot;
      auto [details, start_instant] = compute_animation_details();
      data.details = details;
      if (start_instant) data.start_time = *start_instant;
      data.spring = animations::start_spring(details, data.from_value, target, change_velocity);
      data.settle_extended = false;
    });
  }
};

// Binds `property` to `expression`, animated with what `provider` returns; `map`, when
// given, maps every value on the way (as set_animated_value's does).
template <class T, class Expression, class Provider>
void set_animated_binding(Property<T>& property, Expression expression, Provider provider,
                          T (*map)(const T&) = nullptr) {
  property.set_binding_holder(emplace_binding_holder<AnimatedBindingCallable<T, Expression, Provider>>(
      std::move(expression), std::move(provider), map));
}

}  // namespace i_tarno_core::properties
