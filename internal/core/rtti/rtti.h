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
#include <tuple>
#include <type_traits>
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
  // No value at all is an evaluation that failed, and said why already.
  if constexpr (requires { value.is_void(); }) {
    if (value.is_void()) return T{};
  }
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
void link_common_properties(properties::SharedProperty<Value> common, properties::SharedProperty<Value> property,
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
  virtual properties::SharedProperty<Value> prepare_for_two_way_binding(Item& item) const = 0;
  // Links this property with the interpreter's `property`, through `mapping` if given.
  virtual void link_two_way_with_map(Item& item, properties::SharedProperty<Value> property,
                                     SharedMapping<Value> mapping) const = 0;
  // Binds the property two-way to model data: reads go through `getter`, writes through
  // `setter`, both converted. Never fails.
  virtual void link_two_way_to_model_data(Item& item, std::function<std::optional<Value>()> getter,
                                          std::function<void(const Value&)> setter) const = 0;
};

namespace detail {

// The operations of a reflected property of type T. They depend on the type alone, so
// every item class and member of one type shares one compiled body; the accessors below
// only find the member.
template <class T, class Value>
struct PropertyOps {
  static Value get(properties::Property<T>& property) { return Value::from(property.get()); }

  static bool set(properties::Property<T>& property, Value value) {
    std::optional<T> converted = convert<T>(std::move(value));
    if (!converted) return false;
    property.set(std::move(*converted));
    return true;
  }

  static void set_binding(properties::Property<T>& property, BindingFunction<Value> binding) {
    property.set_binding([binding = std::move(binding), logged = false]() mutable {
      return convert_binding_result<T>(binding(), logged);
    });
  }

  static properties::SharedProperty<Value> prepare_for_two_way_binding(properties::Property<T>& native) {
    if (const properties::SharedProperty<Value>* common = properties::mapped_common_property_of<Value>(native))
      return *common;
    if (const properties::SharedProperty<T>* group = properties::detail::common_property_of(native)) {
      if (const properties::SharedProperty<Value>* common = properties::mapped_common_property_of<Value>(**group))
        return *common;
    }
    // A dirty binding is not run here: it moves to the common property with the link and
    // is evaluated there on the first read.
    properties::SharedProperty<Value> common =
        properties::SharedProperty<Value>::make(Value::from(native.stored_value_untracked()));
    properties::link_two_way_with_map_to_common_property(native, common, ValueToNative<T, Value>{},
                                                         NativeToValue<T, Value>{});
    return common;
  }

  static void link_two_way_to_model_data(properties::Property<T>& property,
                                         std::function<std::optional<Value>()> getter,
                                         std::function<void(const Value&)> setter) {
    struct NoContext {};
    properties::link_two_way_to_model_data(
        property, NoContext{},
        [getter = std::move(getter)](const NoContext&) -> std::optional<T> {
          std::optional<Value> fetched = getter();
          if (!fetched) return std::nullopt;
          return convert<T>(std::move(*fetched));
        },
        [setter = std::move(setter)](const NoContext&, const T& written) { setter(Value::from(written)); });
  }
};

// The animated forms of set and set_binding, for the types that interpolate.
template <class T, class Value>
struct AnimatedPropertyOps {
  static bool set(properties::Property<T>& property, Value value, const animations::PropertyAnimation& animation) {
    std::optional<T> converted = convert<T>(std::move(value));
    if (!converted) return false;
    properties::set_animated_value(property, std::move(*converted), animation);
    return true;
  }

  static void set_binding(properties::Property<T>& property, BindingFunction<Value> binding,
                          AnimatedBindingKind animation) {
    auto expression = [binding = std::move(binding), logged = false]() mutable {
      return convert_binding_result<T>(binding(), logged);
    };
    std::visit(
        [&](auto& provider) {
          using Provider = std::decay_t<decltype(provider)>;
          if constexpr (std::is_same_v<Provider, AnimationProvider>) {
            properties::set_animated_binding(property, std::move(expression), [provider = std::move(provider)] {
              return std::pair{provider(), std::optional<animations::Instant>()};
            });
          } else {
            properties::set_animated_binding(property, std::move(expression), [provider = std::move(provider)] {
              auto [details, start] = provider();
              return std::pair{details, std::optional<animations::Instant>(start)};
            });
          }
        },
        animation);
  }
};

}  // namespace detail

// The property at one member of every item of class Item.
template <class Item, class T, class Value>
class FieldPropertyInfo : public PropertyInfo<Item, Value> {
  using Ops = detail::PropertyOps<T, Value>;

 public:
  explicit constexpr FieldPropertyInfo(properties::Property<T> Item::*field) : field_(field) {}

  properties::Property<T>& property(Item& item) const { return item.*field_; }

  Value get(Item& item) const override { return Ops::get(property(item)); }

  bool set(Item& item, Value value, std::optional<animations::PropertyAnimation> animation) const override {
    if (animation) return false;
    return Ops::set(property(item), std::move(value));
  }

  bool set_binding(Item& item, BindingFunction<Value> binding,
                   std::optional<AnimatedBindingKind> animation) const override {
    if (animation) return false;
    Ops::set_binding(property(item), std::move(binding));
    return true;
  }

  void link_two_ways(Item& first, Item& second) const override {
    properties::Property<T>::link_two_way(property(first), property(second));
  }

  properties::SharedProperty<Value> prepare_for_two_way_binding(Item& item) const override {
    return Ops::prepare_for_two_way_binding(property(item));
  }

  void link_two_way_with_map(Item& item, properties::SharedProperty<Value> interpreter_property,
                             SharedMapping<Value> mapping) const override {
    link_common_properties(prepare_for_two_way_binding(item), std::move(interpreter_property),
                           std::move(mapping));
  }

  void link_two_way_to_model_data(Item& item, std::function<std::optional<Value>()> getter,
                                  std::function<void(const Value&)> setter) const override {
    Ops::link_two_way_to_model_data(property(item), std::move(getter), std::move(setter));
  }

 private:
  properties::Property<T> Item::*field_;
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
  using Ops = detail::AnimatedPropertyOps<T, Value>;

 public:
  explicit constexpr MaybeAnimatedPropertyInfoWrapper(properties::Property<T> Item::*field) : inner_(field) {}

  Value get(Item& item) const override { return inner_.get(item); }

  bool set(Item& item, Value value, std::optional<animations::PropertyAnimation> animation) const override {
    if (!animation) return inner_.set(item, std::move(value), std::nullopt);
    return Ops::set(inner_.property(item), std::move(value), *animation);
  }

  bool set_binding(Item& item, BindingFunction<Value> binding,
                   std::optional<AnimatedBindingKind> animation) const override {
    if (!animation) return inner_.set_binding(item, std::move(binding), std::nullopt);
    Ops::set_binding(inner_.property(item), std::move(binding), std::move(*animation));
    return true;
  }

  void link_two_ways(Item& first, Item& second) const override { inner_.link_two_ways(first, second); }
  properties::SharedProperty<Value> prepare_for_two_way_binding(Item& item) const override {
    return inner_.prepare_for_two_way_binding(item);
  }
  void link_two_way_with_map(Item& item, properties::SharedProperty<Value> property,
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
  // Calls the callback with its leading arguments converted; nothing when there are too
  // few or one does not convert. Extra arguments are ignored.
  virtual std::optional<Value> call(Item& item, std::span<const Value> arguments) const = 0;
  // Installs `handler`: the arguments reach it as Values in order; its result is
  // converted to the callback's result type. A result that does not convert gives that
  // type's default, and the first such result is logged.
  virtual void set_handler(Item& item, std::function<Value(std::span<const Value>)> handler) const = 0;
};

namespace detail {

// The operations of a reflected callback, shared by every member of one signature.
template <class Signature, class Value>
struct CallbackOps;

template <class Ret, class... Args, class Value>
struct CallbackOps<Ret(Args...), Value> {
  using CallbackType = callbacks::Callback<Ret(Args...)>;

  // Arguments beyond the callback's own are ignored.
  static std::optional<Value> call(CallbackType& callback, std::span<const Value> arguments) {
    if (arguments.size() < sizeof...(Args)) return std::nullopt;
    return call_converted(callback, arguments, std::index_sequence_for<Args...>{});
  }

  static void set_handler(CallbackType& callback, std::function<Value(std::span<const Value>)> handler) {
    if constexpr (std::is_void_v<Ret>) {
      callback.set_handler([handler = std::move(handler)](const Args&... args) {
        const std::vector<Value> values{Value::from(args)...};
        handler(std::span<const Value>(values));
      });
    } else {
      callback.set_handler([handler = std::move(handler), logged = false](const Args&... args) mutable -> Ret {
        const std::vector<Value> values{Value::from(args)...};
        std::optional<Ret> converted = convert<Ret>(handler(std::span<const Value>(values)));
        if (converted) return std::move(*converted);
        log_wrong_kind_once(logged, "callback handler returned a value of the wrong type; the callback "
                                    "answers its type's default");
        return Ret{};
      });
    }
  }

 private:
  template <std::size_t... I>
  static std::optional<Value> call_converted(CallbackType& callback, std::span<const Value> arguments,
                                             std::index_sequence<I...>) {
    (void)arguments;  // unused for callbacks without arguments
    std::tuple<std::optional<Args>...> converted{convert<Args>(arguments[I])...};
    if (!(std::get<I>(converted).has_value() && ...)) return std::nullopt;
    if constexpr (std::is_void_v<Ret>) {
      callback.call(*std::get<I>(converted)...);
      return Value();
    } else {
      return Value::from(callback.call(*std::get<I>(converted)...));
    }
  }
};

}  // namespace detail

template <class Item, class Signature, class Value>
class FieldCallbackInfo : public CallbackInfo<Item, Value> {
  using Ops = detail::CallbackOps<Signature, Value>;
  using CallbackType = callbacks::Callback<Signature>;

 public:
  explicit constexpr FieldCallbackInfo(CallbackType Item::*field) : field_(field) {}

  std::optional<Value> call(Item& item, std::span<const Value> arguments) const override {
    return Ops::call(item.*field_, arguments);
  }

  void set_handler(Item& item, std::function<Value(std::span<const Value>)> handler) const override {
    Ops::set_handler(item.*field_, std::move(handler));
  }

 private:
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
