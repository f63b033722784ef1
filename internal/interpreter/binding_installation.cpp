// The installation of a lowered sub-component's bindings on its live instance: closures of
// the evaluator on the interpreter's own properties, on native item properties through
// ErasedItem, callback handlers and two-way links. Every closure holds its instance
// weakly and answers void once it is gone.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <variant>

#include "core/animations/animation_driver.h"
#include "core/debug_log.h"
#include "core/properties/binding_arena.h"
#include "core/properties/properties_animations/animated_bindings.h"
#include "interpreter/bindings.h"
#include "interpreter/eval.h"
#include "interpreter/value_model.h"

namespace tarno_interpreter::bindings {

namespace llr = i_tarno_compiler::llr;
namespace animations = i_tarno_core::animations;
using i_tarno_compiler::Type;
using i_tarno_compiler::TypeKind;
using i_tarno_compiler::llr::Expression;
using i_tarno_core::properties::Property;

namespace {

Value checked(tl::expected<Value, eval::InternalError> result) {
  if (result) return std::move(*result);
  eval::tell(result.error());
  return Value();
}

[[noreturn]] void unreachable(std::string_view what) {
  i_tarno_common::internal_error(std::string("entered unreachable code: ") + std::string(what));
}

// The instance `path` leads to from `start`; a step out of range breaks the lowering's
// guarantees.
SubComponentInstance& walk_path(SubComponentInstance& start, std::span<const llr::SubComponentInstanceIdx> path) {
  SubComponentInstance* current = &start;
  for (const llr::SubComponentInstanceIdx step : path) {
    if (step.value >= current->sub_components.size() || !current->sub_components[step.value])
      i_tarno_common::internal_error("sub-component path out of range");
    current = current->sub_components[step.value].get();
  }
  return *current;
}

// The declared argument types of the native callback `name` of the class or a base class;
// none when no class of the chain declares it as a callback.
std::vector<Type> native_callback_arguments(const i_tarno_compiler::NativeClass* cls, const std::string& name) {
  for (; cls != nullptr; cls = cls->parent.get()) {
    auto found = cls->properties.find(name);
    if (found == cls->properties.end()) continue;
    const Type& type = found->second.ty;
    if (type.is(TypeKind::Callback)) return type.signature().args;
    return {};
  }
  return {};
}

// The animation of a binding as the run-time library takes it.
std::optional<i_tarno_core::rtti::AnimatedBindingKind> animation_for_binding(
    const i_tarno_compiler::OptionalBox<llr::Animation>& animation, const BindingOwner& owner) {
  if (!animation) return std::nullopt;
  if (const auto* plain = std::get_if<llr::Animation::Static>(&animation->value)) {
    return i_tarno_core::rtti::AnimationProvider([expression = &plain->expression, owner] {
      if (!owner.alive()) return animations::PropertyAnimation{};
      return value_to_property_animation(owner.evaluate(expression));
    });
  }
  const auto& transition = std::get<llr::Animation::Transition>(animation->value);
  return i_tarno_core::rtti::TransitionProvider(
      [expression = &transition.expression, owner]() -> std::pair<animations::PropertyAnimation, animations::Instant> {
        if (!owner.alive()) return {animations::PropertyAnimation{}, animations::Instant{}};
        const Value value = owner.evaluate(expression);
        const Struct* fields = value.get_if<Struct>();
        if (fields == nullptr) return {animations::PropertyAnimation{}, animations::Instant{}};
        const Value* parameters = fields->get_field("0");
        animations::PropertyAnimation details =
            parameters != nullptr ? value_to_property_animation(*parameters) : animations::PropertyAnimation{};
        std::uint64_t start = 0;
        if (const Value* instant = fields->get_field("1")) {
          const double milliseconds = instant->number_or(0);
          if (milliseconds > 0 && !std::isnan(milliseconds))
            start = milliseconds >= 1.8e13 ? std::numeric_limits<std::uint64_t>::max() / 1'000'000
                                           : static_cast<std::uint64_t>(milliseconds);
        }
        return {details, animations::Instant{start * 1'000'000}};
      });
}

// One binding's expression evaluated for its owner, which the instance's binding arena
// keeps for all of the instance's bindings: two words, so that the function of a native
// binding stores it in place and copying it touches no reference count.
struct OwnedExpression {
  const Expression* expression = nullptr;
  const BindingOwner* owner = nullptr;
  Value operator()() const { return owner->evaluate(expression); }
};

// The owner of an instance's bindings, moved into the binding arena current while they are
// installed when the first binding needs it.
class KeptOwner {
 public:
  explicit KeptOwner(BindingOwner owner) : owner_(std::move(owner)) {}
  const BindingOwner* get() {
    if (kept_ == nullptr) {
      i_tarno_core::properties::BindingArenaScope* scope = i_tarno_core::properties::current_binding_arena_scope();
      if (scope == nullptr) i_tarno_common::internal_error("bindings installed without a binding arena");
      kept_ = scope->arena().emplace<BindingOwner>(std::move(owner_));
    }
    return kept_;
  }
  const BindingOwner& owner() { return *get(); }

 private:
  BindingOwner owner_;
  const BindingOwner* kept_ = nullptr;
};

void install_binding(Property<Value>& property, const llr::BindingExpression& binding, KeptOwner& kept,
                     const Type& type);

std::int32_t state_index(const Value& value) {
  const double* number = value.get_if<double>();
  return number == nullptr ? 0 : detail::saturating_from_number<std::int32_t>(*number);
}

// The binding of a property holding the state record of an element with states: which
// state is current, which was before, and since when (whole milliseconds of the animation
// clock). The record is kept here, so the binding never reads its own property.
struct StateBinding {
  const Expression* expression = nullptr;
  BindingOwner owner;
  std::int32_t current = 0;
  std::int32_t previous = 0;
  std::uint64_t change_time = 0;

  Value operator()() {
    const std::int32_t state = owner.alive() ? state_index(owner.evaluate(expression)) : 0;
    if (state != current) {
      previous = current;
      current = state;
      change_time = animations::current_tick().nanoseconds / 1'000'000;
    }
    Struct record;
    record.set_field("current-state", Value(static_cast<double>(current)));
    record.set_field("previous-state", Value(static_cast<double>(previous)));
    record.set_field("change-time", Value(static_cast<double>(change_time)));
    return Value(std::move(record));
  }
};

// The interpreter's property a member reference names as seen from `instance`; null for
// a member that is no property of the interpreter (a native one, a callback).
Property<Value>* interpreter_property(const std::shared_ptr<SubComponentInstance>& instance,
                                      const llr::MemberReference& reference) {
  if (const auto* global = std::get_if<llr::MemberReference::Global>(&reference.value)) {
    std::shared_ptr<GlobalStorage> storage = instance->globals.lock();
    if (!storage || global->global_index.value >= storage->globals.size()) return nullptr;
    GlobalInstance* holder = storage->globals[global->global_index.value].get();
    const auto* property = std::get_if<llr::PropertyIdx>(&global->member.value);
    if (holder == nullptr || property == nullptr || property->value >= holder->property_count()) return nullptr;
    return &holder->property(property->value);
  }
  const auto& relative = std::get<llr::MemberReference::Relative>(reference.value);
  std::shared_ptr<SubComponentInstance> target =
      eval::try_walk_to(instance, relative.parent_level, relative.local_reference.sub_component_path);
  if (!target) return nullptr;
  const auto* property = std::get_if<llr::PropertyIdx>(&relative.local_reference.reference.value);
  if (property == nullptr) return nullptr;
  return &target->property(property->value);
}

// The native item and member name a reference names, if it names one.
std::pair<ErasedItem*, std::string> native_member(const std::shared_ptr<SubComponentInstance>& instance,
                                                  const llr::MemberReference& reference) {
  const auto* relative = std::get_if<llr::MemberReference::Relative>(&reference.value);
  if (relative == nullptr) return {nullptr, {}};
  const auto* native = std::get_if<llr::LocalMemberIndex::Native>(&relative->local_reference.reference.value);
  if (native == nullptr) return {nullptr, {}};
  std::shared_ptr<SubComponentInstance> target =
      eval::try_walk_to(instance, relative->parent_level, relative->local_reference.sub_component_path);
  if (!target || native->item_index.value >= target->items.size()) return {nullptr, {}};
  return {target->items[native->item_index.value].get(), native->prop_name.str()};
}

// The declared type of the property a reference names; none for other members.
std::optional<Type> member_type(const std::shared_ptr<SubComponentInstance>& instance,
                                const llr::MemberReference& reference) {
  if (const auto* global = std::get_if<llr::MemberReference::Global>(&reference.value)) {
    const auto* property = std::get_if<llr::PropertyIdx>(&global->member.value);
    const auto& globals = instance->compilation_unit->globals;
    if (property == nullptr || global->global_index.value >= globals.size()) return std::nullopt;
    const auto& declared = globals[global->global_index.value].properties;
    if (property->value >= declared.size()) return std::nullopt;
    return declared[property->value].ty;
  }
  const auto& relative = std::get<llr::MemberReference::Relative>(reference.value);
  std::shared_ptr<SubComponentInstance> target =
      eval::try_walk_to(instance, relative.parent_level, relative.local_reference.sub_component_path);
  if (!target) return std::nullopt;
  const llr::SubComponent& declared = lowered(*target);
  if (const auto* property = std::get_if<llr::PropertyIdx>(&relative.local_reference.reference.value)) {
    if (property->value >= declared.properties.size()) return std::nullopt;
    return declared.properties[property->value].ty;
  }
  if (const auto* native = std::get_if<llr::LocalMemberIndex::Native>(&relative.local_reference.reference.value)) {
    if (native->item_index.value >= declared.items.size()) return std::nullopt;
    for (const i_tarno_compiler::NativeClass* cls = declared.items[native->item_index.value].ty.get(); cls != nullptr;
         cls = cls->parent.get()) {
      auto found = cls->properties.find(native->prop_name.str());
      if (found != cls->properties.end()) return found->second.ty;
    }
  }
  return std::nullopt;
}

// What a link to the field at `path` of the referenced property shows while the field
// cannot be read: the default of the field's type, as far as the declared structures
// reach; void without a type.
Value field_default(const std::shared_ptr<SubComponentInstance>& instance, const llr::MemberReference& reference,
                    std::span<const std::string> path) {
  std::optional<Type> type = member_type(instance, reference);
  if (!type) return Value();
  for (const std::string& name : path) {
    if (!type->is(TypeKind::Struct)) break;
    const auto& fields = type->struct_record().fields;
    auto found = fields.find(name);
    if (found == fields.end()) break;
    type = found->second;
  }
  return eval::default_value_for_type(*type);
}

// Joins the two sides of a lowered two-way binding into one group; the other side's value
// survives. Field paths and model rows are left to the links that know them.
void install_two_way_binding(const std::shared_ptr<SubComponentInstance>& instance,
                             const llr::TwoWayBindingEntry& entry) {
  const llr::MemberReference own =
      llr::MemberReference::relative(0, entry.property);
  Property<Value>* mine = interpreter_property(instance, own);
  Property<Value>* other = interpreter_property(instance, entry.other);
  auto [my_item, my_name] = native_member(instance, own);
  auto [other_item, other_name] = native_member(instance, entry.other);

  if (entry.index_prop) {
    // The other side is the row data of a repeated instance.
    const auto& relative = std::get<llr::MemberReference::Relative>(entry.other.value);
    std::shared_ptr<SubComponentInstance> row = eval::try_walk_to(instance, relative.parent_level, {});
    const auto* data = std::get_if<llr::PropertyIdx>(&relative.local_reference.reference.value);
    if (!row || mine == nullptr || data == nullptr) return;
    install_property_bindings(*mine, ModelDataLink{row, entry.field_path, data->value, entry.index_prop->value});
    return;
  }
  if (!entry.field_path.empty()) {
    // The local side follows one field of the other side's structure.
    std::optional<i_tarno_core::properties::SharedProperty<Value>> my_common;
    if (mine == nullptr && my_item != nullptr) my_common = my_item->prepare_property_for_two_way_binding(my_name);
    Property<Value>* local = my_common ? my_common->get() : mine;
    if (local == nullptr) return;
    FieldLink link{entry.field_path, field_default(instance, entry.other, entry.field_path)};
    if (other != nullptr) {
      install_property_bindings(*local, *other, std::move(link));
    } else if (other_item != nullptr) {
      if (auto common = other_item->prepare_property_for_two_way_binding(other_name))
        install_property_bindings(*local, std::move(*common), std::move(link));
    }
    return;
  }
  if (mine != nullptr && other != nullptr) {
    install_property_bindings(*mine, *other);
    return;
  }
  // A native side joins through the common property it is linked through.
  std::optional<i_tarno_core::properties::SharedProperty<Value>> my_common, other_common;
  if (my_item != nullptr) my_common = my_item->prepare_property_for_two_way_binding(my_name);
  if (other_item != nullptr) other_common = other_item->prepare_property_for_two_way_binding(other_name);
  Property<Value>* first = my_common ? my_common->get() : mine;
  Property<Value>* second = other_common ? other_common->get() : other;
  if (first == nullptr || second == nullptr) return;
  Property<Value>::link_two_way(*first, *second);
}

// Where each binding of the instance's sub-component finds its native property in its
// item class's table, -1 for a binding of anything else or of an item reached by name.
std::vector<std::int32_t> native_binding_positions(SubComponentInstance& instance, const llr::SubComponent& declared) {
  std::vector<std::int32_t> positions(declared.property_init.size(), -1);
  for (std::size_t index = 0; index < declared.property_init.size(); ++index) {
    const auto* relative = std::get_if<llr::MemberReference::Relative>(&declared.property_init[index].first.value);
    if (relative == nullptr || relative->parent_level != 0) continue;
    const auto* native = std::get_if<llr::LocalMemberIndex::Native>(&relative->local_reference.reference.value);
    if (native == nullptr || native->kind == llr::NativeMemberKind::Callback) continue;
    SubComponentInstance& holder = walk_path(instance, relative->local_reference.sub_component_path);
    if (native->item_index.value >= holder.items.size() || !holder.items[native->item_index.value]) continue;
    if (std::optional<std::uint32_t> position =
            holder.items[native->item_index.value]->property_position(native->prop_name.str()))
      positions[index] = static_cast<std::int32_t>(*position);
  }
  return positions;
}

// `position`: where the native property the binding targets sits in its class's table,
// -1 to find it by name.
void install_property_init(const std::shared_ptr<SubComponentInstance>& instance,
                           const llr::MemberReference& target, const llr::BindingExpression& binding,
                           KeptOwner& kept, std::int32_t position) {
  const BindingOwner& owner = kept.owner();
  if (const auto* global = std::get_if<llr::MemberReference::Global>(&target.value)) {
    std::shared_ptr<GlobalStorage> storage = instance->globals.lock();
    if (!storage || global->global_index.value >= storage->globals.size()) return;
    GlobalInstance* holder = storage->globals[global->global_index.value].get();
    if (holder == nullptr) return;
    const llr::GlobalComponent& lowered_global = instance->compilation_unit->globals.at(global->global_index.value);
    if (const auto* property = std::get_if<llr::PropertyIdx>(&global->member.value)) {
      install_property_binding(holder->property(property->value), binding, owner,
                               lowered_global.properties.at(property->value).ty);
    } else if (const auto* callback = std::get_if<llr::CallbackIdx>(&global->member.value)) {
      holder->callback(callback->value)
          .set_handler(make_callback_handler(lowered_global.callbacks.at(callback->value).args,
                                             &binding.expression.borrow(), owner));
    }
    return;
  }
  const auto& relative = std::get<llr::MemberReference::Relative>(target.value);
  if (relative.parent_level != 0) i_tarno_common::internal_error("property_init targets must be local to the sub-component");
  SubComponentInstance& holder = walk_path(*instance, relative.local_reference.sub_component_path);
  const llr::SubComponent& declared = lowered(holder);
  std::visit(
      [&](const auto& member) {
        using Member = std::decay_t<decltype(member)>;
        if constexpr (std::is_same_v<Member, llr::PropertyIdx>) {
          install_binding(holder.property(member.value), binding, kept, declared.properties.at(member.value).ty);
        } else if constexpr (std::is_same_v<Member, llr::CallbackIdx>) {
          holder.callback(member.value)
              .set_handler(make_callback_handler(declared.callbacks.at(member.value).args,
                                                 &binding.expression.borrow(), owner));
        } else if constexpr (std::is_same_v<Member, llr::TimerIdx>) {
          unreachable("a timer is not a binding target");
        } else if constexpr (std::is_same_v<Member, llr::RepeatedElementIdx>) {
          unreachable("a repeater is not a binding target");
        } else if constexpr (std::is_same_v<Member, llr::LocalMemberIndex::Native>) {
          if (member.item_index.value >= holder.items.size()) i_tarno_common::internal_error("item index out of range");
          ErasedItem& item = *holder.items[member.item_index.value];
          const std::string& name = member.prop_name.str();
          if (member.kind == llr::NativeMemberKind::Callback) {
            const auto& cls = declared.items.at(member.item_index.value).ty;
            item.set_callback_handler(name, make_callback_handler(native_callback_arguments(cls.get(), name),
                                                                  &binding.expression.borrow(), owner));
            return;
          }
          OwnedExpression evaluate{&binding.expression.borrow(), kept.get()};
          if (position >= 0) {
            item.set_property_binding_at(static_cast<std::uint32_t>(position), name, std::move(evaluate),
                                         animation_for_binding(binding.animation, owner));
            return;
          }
          item.set_property_binding(name, std::move(evaluate), animation_for_binding(binding.animation, owner));
        }
        // A function is no binding target: nothing to install.
      },
      relative.local_reference.reference.value);
}

// A model longer than the repeater shows is kept whole: the repeater instantiates its first
// rows and tells the rest are left out.
ModelValue model_of(const Value& value) {
  if (const ModelValue* model = value.get_if<ModelValue>()) return *model;
  if (const double* number = value.get_if<double>())
    return ModelValue(std::make_shared<value_model::IntModel>(detail::saturating_from_number<std::size_t>(*number)));
  return {};
}

// The model of a repeater, or the condition of a conditional, from the element's expression.
void install_repeated_element_binding(SubComponentInstance& instance, std::size_t index,
                                      const llr::RepeatedElement& element, const BindingOwner& owner) {
  if (element.data_prop) {
    Property<ModelValue>& model = instance.repeater(index).model_property();
    model.set_binding([expression = &element.model.borrow(), owner] {
      if (!owner.alive()) return ModelValue();
      return model_of(owner.evaluate(expression));
    });
    model.handle().mark_dirty();
    return;
  }
  Property<bool>& condition = instance.conditional(index).condition;
  condition.set_binding([expression = &element.model.borrow(), owner] {
    if (!owner.alive()) return false;
    const Value value = owner.evaluate(expression);
    const bool* result = value.get_if<bool>();
    return result != nullptr && *result;
  });
  condition.handle().mark_dirty();
}

}  // namespace

Value evaluate_in(const Expression& expression, const std::shared_ptr<SubComponentInstance>& instance) {
  eval::EvalContext context(instance, instance->globals);
  return checked(eval::evaluate(expression, context));
}

Value evaluate_in_globals(const Expression& expression, std::shared_ptr<const CompilationUnit> unit,
                          const std::weak_ptr<GlobalStorage>& globals) {
  eval::EvalContext context(std::move(unit), globals);
  return checked(eval::evaluate(expression, context));
}

bool BindingOwner::alive() const { return for_globals ? !globals.expired() : !instance.expired(); }

Value BindingOwner::evaluate(const Expression* expression, std::vector<Value> arguments,
                             std::vector<Type> types) const {
  if (for_globals) {
    if (globals.expired()) return Value();
    eval::EvalContext context(unit, globals);
    context.function_arguments = std::move(arguments);
    context.argument_types = std::move(types);
    return checked(eval::evaluate(*expression, context));
  }
  std::shared_ptr<SubComponentInstance> alive = instance.lock();
  if (!alive) return Value();
  eval::EvalContext context(alive, alive->globals);
  context.function_arguments = std::move(arguments);
  context.argument_types = std::move(types);
  return checked(eval::evaluate(*expression, context));
}

std::function<Value(std::span<const Value>)> make_callback_handler(std::vector<Type> argument_types,
                                                                    const Expression* expression,
                                                                    BindingOwner owner) {
  return [argument_types = std::move(argument_types), expression,
          owner = std::move(owner)](std::span<const Value> arguments) {
    return owner.evaluate(expression, std::vector<Value>(arguments.begin(), arguments.end()), argument_types);
  };
}

namespace {

// An ordinary binding evaluating `evaluate`, animated when the binding has an animation.
// Installing it marks the property's dependents dirty.
template <class Evaluate>
void install_ordinary_binding(Property<Value>& property, const llr::BindingExpression& binding,
                              const BindingOwner& owner, Evaluate evaluate, const Type& type) {
  std::optional<i_tarno_core::rtti::AnimatedBindingKind> animation = animation_for_binding(binding.animation, owner);
  if (!animation) {
    property.set_binding(std::move(evaluate));
  } else {
    // Integers and durations show only whole values on the way.
    Value (*map)(const Value&) =
        type.is(TypeKind::Int32) || type.is(TypeKind::Duration) ? &animated_value_map : nullptr;
    std::visit(
        [&](auto& provider) {
          using Provider = std::decay_t<decltype(provider)>;
          if constexpr (std::is_same_v<Provider, i_tarno_core::rtti::AnimationProvider>) {
            i_tarno_core::properties::set_animated_binding(
                property, std::move(evaluate),
                [provider = std::move(provider)] {
                  return std::pair{provider(), std::optional<animations::Instant>()};
                },
                map);
          } else {
            i_tarno_core::properties::set_animated_binding(
                property, std::move(evaluate),
                [provider = std::move(provider)] {
                  auto [details, start] = provider();
                  return std::pair{details, std::optional<animations::Instant>(start)};
                },
                map);
          }
        },
        *animation);
  }
}

// install_property_binding for the bindings of an instance, whose owner the arena keeps.
void install_binding(Property<Value>& property, const llr::BindingExpression& binding, KeptOwner& kept,
                     const Type& type) {
  if (binding.kind != llr::BindingKind::Ordinary) {
    install_property_binding(property, binding, kept.owner(), type);
    return;
  }
  install_ordinary_binding(property, binding, kept.owner(), OwnedExpression{&binding.expression.borrow(), kept.get()},
                           type);
}

}  // namespace

void install_property_binding(Property<Value>& property, const llr::BindingExpression& binding, BindingOwner owner,
                              const Type& type) {
  const Expression* expression = &binding.expression.borrow();
  switch (binding.kind) {
    case llr::BindingKind::State:
      property.set_binding(StateBinding{expression, std::move(owner)});
      return;
    case llr::BindingKind::Ordinary: {
      auto evaluate = [expression, owner] { return owner.evaluate(expression); };
      install_ordinary_binding(property, binding, owner, std::move(evaluate), type);
      return;
    }
    case llr::BindingKind::Constant:
      if (!owner.alive()) return;
      property.set(owner.evaluate(expression));
      return;
  }
}

void install_property_bindings(const std::shared_ptr<SubComponentInstance>& instance) {
  // The instance's bindings go into the arena of whoever installs them, else into one of
  // their own.
  std::optional<i_tarno_core::properties::BindingArenaScope> own_arena;
  if (i_tarno_core::properties::current_binding_arena_scope() == nullptr) own_arena.emplace(kDefaultBindingArenaBytes);
  // Nested instances first: an instance's bindings may read the properties of those it holds.
  for_each_nested_post_order(instance, [&](const std::shared_ptr<SubComponentInstance>& done) {
    const llr::SubComponent& declared = lowered(*done);
    KeptOwner kept(BindingOwner{done, nullptr, {}, false});
    for (const llr::TwoWayBindingEntry& entry : declared.two_way_bindings) install_two_way_binding(done, entry);
    // The items at one position of a sub-component are all of one class: the first
    // instance bound finds the positions for every later one.
    const std::vector<std::int32_t>* positions = nullptr;
    if (done->recipe) {
      if (!done->recipe->binding_positions) done->recipe->binding_positions = native_binding_positions(*done, declared);
      positions = &*done->recipe->binding_positions;
    }
    for (std::size_t index = 0; index < declared.property_init.size(); ++index) {
      const auto& [target, binding] = declared.property_init[index];
      install_property_init(done, target, binding, kept,
                            positions != nullptr && index < positions->size() ? (*positions)[index] : -1);
    }
    for (std::size_t index = 0; index < declared.repeated.size(); ++index)
      install_repeated_element_binding(*done, index, declared.repeated[index], kept.owner());
  });
}

}  // namespace tarno_interpreter::bindings

namespace tarno_interpreter::bindings {

namespace {

using i_tarno_core::properties::ChangeTracker;
using i_tarno_core::properties::ChangeTrackerMode;

// The timers' state from their bindings: a timer runs while its running binding is true,
// with its interval in milliseconds, and keeps its phase while neither changes.
void apply_timer_state(const std::shared_ptr<SubComponentInstance>& instance) {
  const llr::SubComponent& declared = lowered(*instance);
  for (std::size_t index = 0; index < declared.timers.size() && index < instance->timers.size(); ++index) {
    const llr::Timer& timer = declared.timers[index];
    i_tarno_core::timers::Timer& running = instance->timers[index];
    const Value wanted = evaluate_in(timer.running.borrow(), instance);
    const bool* on = wanted.get_if<bool>();
    if (on == nullptr || !*on) {
      running.stop();
      continue;
    }
    const Value interval_value = evaluate_in(timer.interval.borrow(), instance);
    const double* milliseconds = interval_value.get_if<double>();
    const std::int64_t interval = milliseconds == nullptr ? 0 : detail::saturating_from_number<std::int64_t>(*milliseconds);
    if (interval < 0) {
      running.stop();
      continue;
    }
    const std::chrono::nanoseconds period =
        std::chrono::milliseconds(std::min<std::int64_t>(interval, std::numeric_limits<std::int64_t>::max() / 1'000'000));
    if (running.running() && running.interval() == period) continue;
    std::weak_ptr<SubComponentInstance> weak = instance;
    running.start(i_tarno_core::timers::TimerMode::repeated, period, [weak, index] {
      std::shared_ptr<SubComponentInstance> alive = weak.lock();
      if (!alive) return;
      const llr::SubComponent& owner = lowered(*alive);
      if (index < owner.timers.size()) evaluate_in(owner.timers[index].triggered.borrow(), alive);
    });
  }
}

struct WeakInstance {
  std::weak_ptr<SubComponentInstance> instance;
};

void install_own_trackers(const std::shared_ptr<SubComponentInstance>& instance) {
  const llr::SubComponent& declared = lowered(*instance);
  const std::size_t timers = declared.timers.size();
  instance->timers.clear();
  instance->timers.resize(timers);
  instance->change_trackers.clear();
  for (std::size_t slot = 0; slot < 2 * timers + declared.change_callbacks.size(); ++slot)
    instance->change_trackers.push_back(std::make_unique<ChangeTracker>());

  for (std::size_t index = 0; index < declared.change_callbacks.size(); ++index) {
    const auto& [member, code] = declared.change_callbacks[index];
    instance->change_trackers[2 * timers + index]->init<Value>(
        WeakInstance{instance},
        // Captured by initialisation: a structured binding cannot be captured by name everywhere.
        [member = member](const WeakInstance& data) {
          std::shared_ptr<SubComponentInstance> alive = data.instance.lock();
          if (!alive) return Value();
          eval::EvalContext context(alive, alive->globals);
          try {
            return eval::load_property(context, member);
          } catch (...) {
            // A broken reference reads as nothing, as a binding's error does.
            return Value();
          }
        },
        [expression = &code.borrow()](const WeakInstance& data, const Value&) {
          if (std::shared_ptr<SubComponentInstance> alive = data.instance.lock()) evaluate_in(*expression, alive);
        },
        ChangeTrackerMode::immediate);
  }
  if (timers == 0) return;
  apply_timer_state(instance);
  for (std::size_t index = 0; index < timers; ++index) {
    const llr::Timer& timer = declared.timers[index];
    auto watch = [&](std::size_t slot, const llr::MutExpression& expression) {
      instance->change_trackers[slot]->init<Value>(
          WeakInstance{instance},
          [expression = &expression.borrow()](const WeakInstance& data) {
            std::shared_ptr<SubComponentInstance> alive = data.instance.lock();
            return alive ? evaluate_in(*expression, alive) : Value();
          },
          [](const WeakInstance& data, const Value&) {
            if (std::shared_ptr<SubComponentInstance> alive = data.instance.lock()) apply_timer_state(alive);
          },
          ChangeTrackerMode::immediate);
    };
    watch(2 * index, timer.running);
    watch(2 * index + 1, timer.interval);
  }
}

}  // namespace

void install_trackers_and_timers(const std::shared_ptr<SubComponentInstance>& instance) {
  for_each_nested_post_order(instance, [&](const std::shared_ptr<SubComponentInstance>& done) {
    install_own_trackers(done);
  });
}

void install_global_change_trackers(const std::shared_ptr<GlobalStorage>& storage) {
  struct WeakGlobal {
    std::weak_ptr<GlobalStorage> storage;
    std::size_t global = 0;
    std::size_t property = 0;
  };
  for (std::size_t global = 0; global < storage->globals.size(); ++global) {
    const std::shared_ptr<GlobalInstance>& instance = storage->globals[global];
    if (!instance) continue;
    const llr::GlobalComponent& declared = instance->compilation_unit->globals.at(instance->global_index);
    instance->change_trackers.clear();
    for (const auto& [property, code] : declared.change_callbacks) {
      if (property.value >= instance->property_count()) i_tarno_common::internal_error("global property index out of range");
      auto tracker = std::make_unique<ChangeTracker>();
      tracker->init<Value>(
          WeakGlobal{storage, global, property.value},
          [](const WeakGlobal& data) {
            std::shared_ptr<GlobalStorage> alive = data.storage.lock();
            if (!alive || !alive->globals[data.global]) return Value();
            return alive->globals[data.global]->property(data.property).get();
          },
          [expression = &code.borrow(), unit = instance->compilation_unit](const WeakGlobal& data, const Value&) {
            if (!data.storage.expired()) evaluate_in_globals(*expression, unit, data.storage);
          },
          ChangeTrackerMode::immediate);
      instance->change_trackers.push_back(std::move(tracker));
    }
  }
}

}  // namespace tarno_interpreter::bindings
