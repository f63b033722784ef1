/*
 * Provides an item that keeps the properties and callbacks of a native class without that class's
 * own behaviour. The constructor walks the class and its parents once and fills two tables by
 * name, one of property cells with their defaults and one of handlers that start out empty. Reads,
 * writes, bindings and two-way links then go to the cells and calls to the handlers, while the
 * item tree is given an ordinary "Empty" item.
 */
#include "interpreter/stand_in_item.h"

#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include <boost/unordered/unordered_flat_map.hpp>

#include "interpreter/default_values.h"
#include "interpreter/item_registry.h"

namespace tarno_interpreter {

namespace {

using i_tarno_core::rtti::AnimatedBindingKind;
using i_tarno_core::rtti::BindingFunction;
using i_tarno_core::rtti::SharedMapping;
using SharedValueProperty = i_tarno_core::properties::SharedProperty<Value>;
using Handler = std::function<Value(std::span<const Value>)>;

// The default a plain constant gives; anything else (computed by the missing item) takes
// the type's default.
Value declared_default(const i_tarno_compiler::BuiltinPropertyInfo& info) {
  using Default = i_tarno_compiler::BuiltinPropertyDefault;
  using Constant = i_tarno_compiler::ConstantExpression;
  // Boolean and string literals are the two constants read here; other expressions go on to the
  // type's default below.
  if (const auto* expr = std::get_if<Default::Expr>(&info.default_value.value)) {
    if (const auto* boolean = std::get_if<Constant::BoolLiteral>(&expr->value.value)) return Value::boolean(boolean->value);
    if (const auto* text = std::get_if<Constant::StringLiteral>(&expr->value.value)) return Value::string(text->value);
  }
  return eval::default_value_for_type(info.ty);
}

class StandInItem final : public ErasedItem {
 public:
  explicit StandInItem(std::shared_ptr<const i_tarno_compiler::NativeClass> cls)
      : cls_(std::move(cls)), empty_(ItemRegistry::global().make_item("Empty")) {
    // The nearest class's member wins, as lookups through the chain find it.
    for (const i_tarno_compiler::NativeClass* level = cls_.get(); level != nullptr; level = level->parent.get()) {
      for (const auto& [name, info] : level->properties) {
        if (info.ty.kind() == i_tarno_compiler::TypeKind::Callback || info.ty.kind() == i_tarno_compiler::TypeKind::Function) {
          // Keeps an entry already made by a nearer class. The handler starts empty, which marks
          // the name as known but not yet connected.
          callbacks_.try_emplace(name);
          continue;
        }
        // Tested first so that no property is built for a name a nearer class has already
        // declared.
        if (!properties_.contains(name)) properties_.emplace(name, SharedValueProperty::make(declared_default(info)));
      }
    }
  }

  std::optional<Value> get_property(std::string_view name) const override {
    const SharedValueProperty* property = find(name);
    if (property == nullptr) return std::nullopt;
    return (*property)->get();
  }
  void set_property(std::string_view name, Value value,
                    const std::optional<i_tarno_core::animations::PropertyAnimation>&) override {
    // Nothing draws the value, so an animation would only delay it.
    if (const SharedValueProperty* property = find(name)) (*property)->set(std::move(value));
  }
  std::optional<Value> call_callback(std::string_view name, std::span<const Value> arguments) override {
    auto found = callbacks_.find(name);
    if (found == callbacks_.end()) return std::nullopt;
    // A declared callback without a handler gives a void value, whereas an unknown name gave an
    // empty optional above.
    if (!found->second) return Value();
    // A copy: the handler may replace itself while it runs.
    Handler handler = found->second;
    return handler(arguments);
  }
  bool set_property_binding(std::string_view name, BindingFunction<Value> binding,
                            std::optional<AnimatedBindingKind>) override {
    // An unknown name is reported as false and its binding dropped; the animation kind is not
    // used.
    const SharedValueProperty* property = find(name);
    if (property == nullptr) return false;
    (*property)->set_binding([binding = std::move(binding)] { return binding(); });
    return true;
  }
  std::optional<SharedValueProperty> prepare_property_for_two_way_binding(std::string_view name) override {
    const SharedValueProperty* property = find(name);
    if (property == nullptr) return std::nullopt;
    // Hands out the shared property itself, not its current value, so the other side can be linked
    // to it.
    return *property;
  }
  void link_property_two_way_with_map(std::string_view name, SharedValueProperty property,
                                      SharedMapping<Value> mapping) override {
    // A link to an unknown name is silently ignored, since this method has no result to report it
    // with.
    if (const SharedValueProperty* own = find(name))
      i_tarno_core::rtti::link_common_properties(*own, std::move(property), std::move(mapping));
  }
  bool set_callback_handler(std::string_view name, Handler handler) override {
    auto found = callbacks_.find(name);
    if (found == callbacks_.end()) return false;
    found->second = std::move(handler);
    return true;
  }
  i_tarno_core::item_tree::ItemRef as_item_ref() override { return empty_->as_item_ref(); }

 private:
  // The pointer leads into a flat map, where an insertion may move the elements. It stays valid
  // because the tables gain entries only in the constructor.
  const SharedValueProperty* find(std::string_view name) const {
    auto found = properties_.find(name);
    return found == properties_.end() ? nullptr : &found->second;
  }

  // Holds the names the tables are keyed by.
  std::shared_ptr<const i_tarno_compiler::NativeClass> cls_;
  std::shared_ptr<ErasedItem> empty_;
  // The keys are views into the class's names. The class pointer is declared before the tables and
  // so is destroyed after them.
  boost::unordered_flat_map<std::string_view, SharedValueProperty> properties_;
  boost::unordered_flat_map<std::string_view, Handler> callbacks_;
};

}  // namespace

std::shared_ptr<ErasedItem> make_stand_in_item(std::shared_ptr<const i_tarno_compiler::NativeClass> cls) {
  return std::make_shared<StandInItem>(std::move(cls));
}

}  // namespace tarno_interpreter
