// Reflective access to the properties and callbacks of native items, for the interpreter.
//
// A PropertyInfo or CallbackInfo reaches one member of every item of one class and speaks
// the interpreter's dynamic value type, a template parameter here so that the run-time
// library does not depend on the interpreter. That type must offer
//   static Value Value::from(const T&)              (never fails), and
//   std::optional<T> Value::try_into<T>() &&        (nothing for a value of another kind)
// for every member type T used below. A binding or handler whose value does not convert
// gives T's default and logs once; a failed conversion inside a two-way link is silent and
// gives T's default too. UI thread only.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/internal_error.h"
#include "core/animations/property_animation.h"
#include "core/callbacks/callback.h"
#include "core/properties/properties_animations/animated_bindings.h"
#include "core/properties/property.h"
#include "core/properties/two_way_binding_model.h"
#include "core/properties/two_way_binding_with_map.h"

namespace i_tarno_core::rtti {

using properties::Property;
using properties::SharedProperty;

// A binding expression of the interpreter, evaluated in its instance's context.
template <class Value>
using BindingFunction = std::function<Value()>;

// The animation of a binding: the parameters alone (the animation starts when the value
// changes), or the parameters with a start instant (state transitions).
using AnimationProvider = std::function<animations::PropertyAnimation()>;
using TransitionProvider = std::function<std::pair<animations::PropertyAnimation, animations::Instant>()>;
using AnimatedBindingKind = std::variant<AnimationProvider, TransitionProvider>;

// The interpreter's mapping between a common value and a mapped one (a field of a
// structure, say), shared by every link made with it.
template <class Value>
class SharedMapping;

template <class Value>
class TwoWayBindingMapping {
 public:
  TwoWayBindingMapping() = default;
  TwoWayBindingMapping(const TwoWayBindingMapping&) = delete;
  TwoWayBindingMapping& operator=(const TwoWayBindingMapping&) = delete;
  virtual ~TwoWayBindingMapping() = default;
  // The mapped value of a common value.
  virtual Value map_to(const Value& common) const = 0;
  // Updates a common value in place from a mapped one.
  virtual void map_from(Value& common, const Value& mapped) const = 0;

 private:
  friend class SharedMapping<Value>;
  // The shares of SharedMapping. Plain: mappings never leave the UI thread.
  mutable long share_count_ = 0;
};

// One share of a mapping, or none (links without a mapping copy values).
template <class Value>
class SharedMapping {
 public:
  SharedMapping() = default;
  SharedMapping(std::nullptr_t) {}
  // A new mapping of type M, holding the first share.
  template <class M, class... Args>
    requires std::derived_from<M, TwoWayBindingMapping<Value>>
  static SharedMapping make(Args&&... args) {
    SharedMapping shared;
    shared.adopt(new M(std::forward<Args>(args)...));
    return shared;
  }
  SharedMapping(const SharedMapping& other) { adopt(other.mapping_); }
  SharedMapping(SharedMapping&& other) noexcept : mapping_(std::exchange(other.mapping_, nullptr)) {}
  SharedMapping& operator=(SharedMapping other) noexcept {
    std::swap(mapping_, other.mapping_);
    return *this;
  }
  ~SharedMapping() {
    if (mapping_ != nullptr && --mapping_->share_count_ == 0) delete mapping_;
  }

  const TwoWayBindingMapping<Value>* get() const { return mapping_; }
  const TwoWayBindingMapping<Value>* operator->() const { return mapping_; }
  explicit operator bool() const { return mapping_ != nullptr; }
  long share_count() const { return mapping_ == nullptr ? 0 : mapping_->share_count_; }

 private:
  void adopt(const TwoWayBindingMapping<Value>* mapping) {
    mapping_ = mapping;
    if (mapping_ != nullptr) ++mapping_->share_count_;
  }
  const TwoWayBindingMapping<Value>* mapping_ = nullptr;
};

namespace detail {

template <class T, class Value>
std::optional<T> convert(Value value) {
  return std::move(value).template try_into<T>();
}

// Wrong kinds are never run-time errors: the type's default stands in, and the first
// time a binding or handler answers one it says so in the log.
void log_wrong_kind_once(bool& logged, std::string_view what);

template <class T, class Value>
T convert_binding_result(Value value, bool& logged) {
  std::optional<T> converted = convert<T>(std::move(value));
  if (converted) return std::move(*converted);
  log_wrong_kind_once(logged, "binding was of the wrong type; the property keeps its type's default");
  return T{};
}

// The map functions of a native property's link to its common Value property. Stateless,
// so a link holder carries nothing but its share of the common property.
template <class T, class Value>
struct ValueToNative {
  T operator()(const Value& common) const { return convert<T>(common).value_or(T{}); }
};
template <class T, class Value>
struct NativeToValue {
  void operator()(Value& common, const T& native) const { common = Value::from(native); }
};

// The map functions of a link between two Value properties: through a mapping, or copies.
template <class Value>
struct MappingTo {
  SharedMapping<Value> mapping;
  Value operator()(const Value& other) const { return mapping ? mapping->map_to(other) : other; }
};
template <class Value>
struct MappingFrom {
  SharedMapping<Value> mapping;
  void operator()(Value& other, const Value& mine) const {
    if (mapping)
      mapping->map_from(other, mine);
    else
      other = mine;
  }
};

}  // namespace detail

// Links the common property `common` (consumed) to the interpreter's property `property`
// (kept by the link) through `mapping`, or by copies when there is none.
template <class Value>
void link_common_properties(SharedProperty<Value> common, SharedProperty<Value> property,
                            SharedMapping<Value> mapping) {
  properties::link_two_way_with_map_to_common_property(*common, std::move(property),
                                                       detail::MappingTo<Value>{mapping},
                                                       detail::MappingFrom<Value>{mapping});
}

template <class Item, class Value>
class PropertyInfo {
 public:
  virtual ~PropertyInfo() = default;

  // The current value (a tracked read).
  virtual Value get(Item& item) const = 0;
  // Stores a value, animated when an animation is given and the type can animate. False
  // (and nothing changes) for a value of another kind or an animation that cannot run.
  virtual bool set(Item& item, Value value, std::optional<animations::PropertyAnimation> animation) const = 0;
  // Installs a binding, animated when `animation` is given. False (both dropped, nothing
  // changes) when the type cannot animate.
  virtual bool set_binding(Item& item, BindingFunction<Value> binding,
                           std::optional<AnimatedBindingKind> animation) const = 0;
  // Links this property of `first` and of `second` (Property::link_two_way).
  virtual void link_two_ways(Item& first, Item& second) const = 0;
  // The common Value property this property is linked through, created and linked now
  // when there is none yet. The caller receives its own share.
  virtual SharedProperty<Value> prepare_for_two_way_binding(Item& item) const = 0;
  // Links this property with the interpreter's `property`, through `mapping` if given.
  virtual void link_two_way_with_map(Item& item, SharedProperty<Value> property,
                                     SharedMapping<Value> mapping) const = 0;
  // Binds the property two-way to model data: reads go through `getter`, writes through
  // `setter`, both converted. Never fails.
  virtual void link_two_way_to_model_data(Item& item, std::function<std::optional<Value>()> getter,
                                          std::function<void(const Value&)> setter) const = 0;
};

// The property at one member of every item of class Item.
template <class Item, class T, class Value>
class FieldPropertyInfo : public PropertyInfo<Item, Value> {
 public:
  explicit constexpr FieldPropertyInfo(Property<T> Item::*field) : field_(field) {}

  Property<T>& property(Item& item) const { return item.*field_; }

  Value get(Item& item) const override { return Value::from(property(item).get()); }

  bool set(Item& item, Value value, std::optional<animations::PropertyAnimation> animation) const override {
    if (animation) return false;
    std::optional<T> converted = detail::convert<T>(std::move(value));
    if (!converted) return false;
    property(item).set(std::move(*converted));
    return true;
  }

  bool set_binding(Item& item, BindingFunction<Value> binding,
                   std::optional<AnimatedBindingKind> animation) const override {
    if (animation) return false;
    property(item).set_binding([binding = std::move(binding), logged = false]() mutable {
      return detail::convert_binding_result<T>(binding(), logged);
    });
    return true;
  }

  void link_two_ways(Item& first, Item& second) const override {
    Property<T>::link_two_way(property(first), property(second));
  }

  SharedProperty<Value> prepare_for_two_way_binding(Item& item) const override {
    Property<T>& native = property(item);
    if (const SharedProperty<Value>* common = properties::mapped_common_property_of<Value>(native))
      return *common;
    if (const SharedProperty<T>* group = properties::detail::common_property_of(native)) {
      if (const SharedProperty<Value>* common = properties::mapped_common_property_of<Value>(**group))
        return *common;
    }
    // A dirty binding is not run here: it moves to the common property with the link and
    // is evaluated there on the first read.
    SharedProperty<Value> common = SharedProperty<Value>::make(Value::from(native.stored_value_untracked()));
    properties::link_two_way_with_map_to_common_property(native, common, detail::ValueToNative<T, Value>{},
                                                         detail::NativeToValue<T, Value>{});
    return common;
  }

  void link_two_way_with_map(Item& item, SharedProperty<Value> interpreter_property,
                             SharedMapping<Value> mapping) const override {
    link_common_properties(prepare_for_two_way_binding(item), std::move(interpreter_property),
                           std::move(mapping));
  }

  void link_two_way_to_model_data(Item& item, std::function<std::optional<Value>()> getter,
                                  std::function<void(const Value&)> setter) const override {
    struct NoContext {};
    properties::link_two_way_to_model_data(
        property(item), NoContext{},
        [getter = std::move(getter)](const NoContext&) -> std::optional<T> {
          std::optional<Value> fetched = getter();
          if (!fetched) return std::nullopt;
          return detail::convert<T>(std::move(*fetched));
        },
        [setter = std::move(setter)](const NoContext&, const T& written) { setter(Value::from(written)); });
  }

 private:
  Property<T> Item::*field_;
};

// The types whose properties animate: those the animation data can interpolate.
template <class T>
concept Animatable = requires(const T& a, float t) {
  animations::interpolate_value(a, a, t, animations::AngleInterpolation::linear);
};

// The accessor of an animatable native property: values and bindings set with an
// animation animate; everything else is the plain field access.
template <class Item, class T, class Value>
  requires Animatable<T>
class MaybeAnimatedPropertyInfoWrapper : public PropertyInfo<Item, Value> {
 public:
  explicit constexpr MaybeAnimatedPropertyInfoWrapper(Property<T> Item::*field) : inner_(field) {}

  Value get(Item& item) const override { return inner_.get(item); }

  bool set(Item& item, Value value, std::optional<animations::PropertyAnimation> animation) const override {
    if (!animation) return inner_.set(item, std::move(value), std::nullopt);
    std::optional<T> converted = detail::convert<T>(std::move(value));
    if (!converted) return false;
    properties::set_animated_value(inner_.property(item), std::move(*converted), *animation);
    return true;
  }

  bool set_binding(Item& item, BindingFunction<Value> binding,
                   std::optional<AnimatedBindingKind> animation) const override {
    if (!animation) return inner_.set_binding(item, std::move(binding), std::nullopt);
    auto expression = [binding = std::move(binding), logged = false]() mutable {
      return detail::convert_binding_result<T>(binding(), logged);
    };
    std::visit(
        [&](auto& provider) {
          using Provider = std::decay_t<decltype(provider)>;
          if constexpr (std::is_same_v<Provider, AnimationProvider>) {
            properties::set_animated_binding(inner_.property(item), std::move(expression),
                                             [provider = std::move(provider)] {
                                               return std::pair{provider(), std::optional<animations::Instant>()};
                                             });
          } else {
            properties::set_animated_binding(inner_.property(item), std::move(expression),
                                             [provider = std::move(provider)] {
                                               auto [details, start] = provider();
                                               return std::pair{details, std::optional<animations::Instant>(start)};
                                             });
          }
        },
        *animation);
    return true;
  }

  void link_two_ways(Item& first, Item& second) const override { inner_.link_two_ways(first, second); }
  SharedProperty<Value> prepare_for_two_way_binding(Item& item) const override {
    return inner_.prepare_for_two_way_binding(item);
  }
  void link_two_way_with_map(Item& item, SharedProperty<Value> property,
                             SharedMapping<Value> mapping) const override {
    inner_.link_two_way_with_map(item, std::move(property), std::move(mapping));
  }
  void link_two_way_to_model_data(Item& item, std::function<std::optional<Value>()> getter,
                                  std::function<void(const Value&)> setter) const override {
    inner_.link_two_way_to_model_data(item, std::move(getter), std::move(setter));
  }

 private:
  FieldPropertyInfo<Item, T, Value> inner_;
};

template <class Item, class Value>
class CallbackInfo {
 public:
  virtual ~CallbackInfo() = default;
  // Calls the callback with converted arguments; nothing when the arguments do not fit its
  // signature (count or kinds).
  virtual std::optional<Value> call(Item& item, std::span<const Value> arguments) const = 0;
  // Installs `handler`: the arguments reach it as Values in order; its result is
  // converted to the callback's result type. A result that does not convert gives that
  // type's default, and the first such result is logged.
  virtual void set_handler(Item& item, std::function<Value(std::span<const Value>)> handler) const = 0;
};

template <class Item, class Signature, class Value>
class FieldCallbackInfo;

template <class Item, class Ret, class... Args, class Value>
class FieldCallbackInfo<Item, Ret(Args...), Value> : public CallbackInfo<Item, Value> {
  using CallbackType = callbacks::Callback<Ret(Args...)>;

 public:
  explicit constexpr FieldCallbackInfo(CallbackType Item::*field) : field_(field) {}

  std::optional<Value> call(Item& item, std::span<const Value> arguments) const override {
    if (arguments.size() != sizeof...(Args)) return std::nullopt;
    return call_converted(item, arguments, std::index_sequence_for<Args...>{});
  }

  void set_handler(Item& item, std::function<Value(std::span<const Value>)> handler) const override {
    (item.*field_).set_handler([handler = std::move(handler), logged = false](const Args&... args) mutable -> Ret {
      const std::vector<Value> values{Value::from(args)...};
      Value result = handler(std::span<const Value>(values));
      if constexpr (!std::is_void_v<Ret>) {
        std::optional<Ret> converted = detail::convert<Ret>(std::move(result));
        if (converted) return std::move(*converted);
        detail::log_wrong_kind_once(logged, "callback handler returned a value of the wrong type; the callback "
                                            "answers its type's default");
        return Ret{};
      }
    });
  }

 private:
  template <std::size_t... I>
  std::optional<Value> call_converted(Item& item, std::span<const Value> arguments,
                                      std::index_sequence<I...>) const {
    (void)arguments;  // unused for callbacks without arguments
    std::tuple<std::optional<Args>...> converted{detail::convert<Args>(arguments[I])...};
    if (!(std::get<I>(converted).has_value() && ...)) return std::nullopt;
    if constexpr (std::is_void_v<Ret>) {
      (item.*field_).call(*std::get<I>(converted)...);
      return Value();
    } else {
      return Value::from((item.*field_).call(*std::get<I>(converted)...));
    }
  }

  CallbackType Item::*field_;
};

// One entry of an item class's table of reflective properties or callbacks.
template <class Info>
struct NamedInfo {
  std::string_view name;
  const Info* info;
};

// The entry named `name`, or null.
template <class Info>
const Info* find_by_name(std::span<const NamedInfo<Info>> table, std::string_view name) {
  for (const NamedInfo<Info>& entry : table)
    if (entry.name == name) return entry.info;
  return nullptr;
}

}  // namespace i_tarno_core::rtti
