// The evaluator's access to what a member reference names: properties read with
// tracking and written (animated where the sub-component declares it), callbacks and
// declared functions invoked, and the walk to the instance that holds them.
#include "interpreter/eval.h"

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "core/properties/properties_animations/animated_bindings.h"
#include "interpreter/bindings.h"

namespace tarno_interpreter::eval {

namespace {

namespace llr = i_tarno_compiler::llr;
using i_tarno_compiler::TypeKind;
using llr::LocalMemberIndex;
using llr::SubComponentInstanceIdx;

// Callers that may hold an instance without a compilation unit must test for it first, as
// store_property and invoke_callback do, because here its absence is an internal error. The
// returned reference points into that unit.
const llr::SubComponent& sub_component_of(const SubComponentInstance& instance) {
  if (!instance.compilation_unit) internal_error("an instance without a compilation unit is evaluated");
  return instance.compilation_unit->sub_components.at(instance.sub_component);
}

// The context holds the globals weakly, so the lock can fail once their owner has dropped them.
// That case and an index past the end both give null: with three globals, index 2 is the last slot
// and index 3 gives null. Callers turn null into a void value or a write that does nothing.
std::shared_ptr<GlobalInstance> global_instance(const EvalContext& context, llr::GlobalIdx index) {
  std::shared_ptr<GlobalStorage> storage = context.globals.lock();
  if (!storage || index.value >= storage->globals.size()) return nullptr;
  return storage->globals[index.value];
}

// The return type of a callback type; void for anything else.
Value callback_result_default(const i_tarno_compiler::Type& type) {
  // Needed when invoke_callback finds no instance to ask for its declaration: the type of the
  // reference is then the only thing left to derive a result from.
  if (type.is(TypeKind::Callback) || type.is(TypeKind::Function)) {
    return default_value_for_type(type.signature().return_type);
  }
  return Value();
}

}  // namespace

// Climbs first, then descends. With parent_level 1 and path [2, 0] it goes to the parent, to the
// parent's sub-component 2, and to sub-component 0 of that. Level 0 with an empty path gives back
// start itself. Null means that no instance is there any more, and each caller has to handle it.
std::shared_ptr<SubComponentInstance> try_walk_to(std::shared_ptr<SubComponentInstance> start,
                                                  std::size_t parent_level,
                                                  std::span<const SubComponentInstanceIdx> path) {
  // Parent links are weak. The test of start ends the climb at the first lost parent, or above the
  // root, before the next round would dereference null.
  for (std::size_t up = 0; up < parent_level && start; ++up) start = start->parent.lock();
  if (!start) return nullptr;
  for (SubComponentInstanceIdx step : path) {
    // Unlike a lost parent, a bad step is an internal error: the path is expected to match the
    // sub-components the instance really holds.
    if (step.value >= start->sub_components.size() || !start->sub_components[step.value]) {
      internal_error("sub-component path out of range");
    }
    start = start->sub_components[step.value];
  }
  return start;
}

// A missing global reads as void, while a missing local instance reads as the default of the
// property's type. A reference to something that is not a property is an internal error in both
// branches.
Value load_property(const EvalContext& context, const i_tarno_compiler::llr::MemberReference& reference) {
  if (const auto* global = std::get_if<i_tarno_compiler::llr::MemberReference::Global>(&reference.value)) {
    std::shared_ptr<GlobalInstance> instance = global_instance(context, global->global_index);
    if (!instance) return Value();
    const auto* property = std::get_if<llr::PropertyIdx>(&global->member.value);
    if (property == nullptr) internal_error("load_global called on non-property");
    // A native global is addressed by name, so the index is first translated through the
    // declaration in the compilation unit. A get_property that has no value to give reads as void.
    if (instance->native) {
      const auto& declared = instance->compilation_unit->globals.at(instance->global_index).properties;
      if (property->value >= declared.size()) internal_error("global property index out of range");
      return instance->native->get_property(declared[property->value].name.str()).value_or(Value());
    }
    if (property->value >= instance->property_count()) internal_error("global property index out of range");
    return instance->property(property->value).get();
  }
  const auto& relative = std::get<i_tarno_compiler::llr::MemberReference::Relative>(reference.value);
  // A read of the instance's own member, the most frequent, takes no counted handle.
  std::shared_ptr<SubComponentInstance> walked;
  // This raw pointer owns nothing. The instance is kept alive by the context or, after a walk, by
  // walked, which is therefore declared at function scope and must not move into the if below.
  SubComponentInstance* instance = context.current_instance.get();
  if (relative.parent_level != 0 || !relative.local_reference.sub_component_path.empty()) {
    walked = try_walk_to(context.current_instance, relative.parent_level, relative.local_reference.sub_component_path);
    instance = walked.get();
  }
  // With no instance there is no property to ask, so the type comes from the context's view of the
  // reference.
  if (instance == nullptr) return default_value_for_type(context.property_ty(reference));
  const LocalMemberIndex& member = relative.local_reference.reference;
  if (const auto* property = std::get_if<llr::PropertyIdx>(&member.value)) {
    if (property->value >= instance->property_count()) internal_error("property index out of range");
    return instance->property(property->value).get();
  }
  if (const auto* native = std::get_if<LocalMemberIndex::Native>(&member.value)) {
    if (native->item_index.value >= instance->items.size() || !instance->items[native->item_index.value]) {
      internal_error("item index out of range");
    }
    return instance->items[native->item_index.value]->get_property(native->prop_name.str()).value_or(Value());
  }
  internal_error("load_local called on callback/function/timer/repeater reference");
}

// A write whose global or parent instance is gone is dropped without an error. For a local member
// the function goes down the path itself instead of leaving that to try_walk_to, because each
// level on the way may declare the animation to use.
void store_property(const EvalContext& context, const i_tarno_compiler::llr::MemberReference& reference, Value value) {
  if (const auto* global = std::get_if<i_tarno_compiler::llr::MemberReference::Global>(&reference.value)) {
    std::shared_ptr<GlobalInstance> instance = global_instance(context, global->global_index);
    if (!instance) return;
    const auto* property = std::get_if<llr::PropertyIdx>(&global->member.value);
    if (property == nullptr) return;
    if (instance->native) {
      const auto& declared = instance->compilation_unit->globals.at(instance->global_index).properties;
      if (property->value >= declared.size()) internal_error("global property index out of range");
      // No animation goes along here: the search for one exists only on the sub-component path
      // below.
      instance->native->set_property(declared[property->value].name.str(), std::move(value), std::nullopt);
      return;
    }
    if (property->value >= instance->property_count()) internal_error("global property index out of range");
    instance->property(property->value).set(std::move(value));
    return;
  }
  const auto& relative = std::get<i_tarno_compiler::llr::MemberReference::Relative>(reference.value);
  // The empty path makes this climb only; the loop below does the descent.
  std::shared_ptr<SubComponentInstance> instance = try_walk_to(context.current_instance, relative.parent_level, {});
  if (!instance) return;
  // The outermost level that declares an animation for the member wins.
  const auto& path = relative.local_reference.sub_component_path;
  const LocalMemberIndex& member = relative.local_reference.reference;
  std::optional<i_tarno_core::animations::PropertyAnimation> animation;
  // Each level is asked with the part of the path still ahead of it. For path [2, 0] the lookups
  // use [2, 0], then [0], then the empty path on the instance that holds the member. Two steps
  // thus need three lookups, which is why the loop ends in its middle, after the lookup and before
  // the step.
  for (std::size_t depth = 0;; ++depth) {
    if (!animation && instance->compilation_unit) {
      const auto& animations = sub_component_of(*instance).animations;
      const std::span<const SubComponentInstanceIdx> rest(path.begin() + depth, path.end());
      auto found = animations.find(llr::LocalMemberReferenceView{rest, member});
      if (found != animations.end()) {
        // The animation expression is evaluated against the instance that declares it, not the one
        // that writes, so its relative references count from the place of declaration. The
        // writer's function arguments are not handed over.
        EvalContext animation_context(instance, context.globals);
        animation = bindings::value_to_property_animation(eval_expression(found->second, animation_context));
      }
    }
    if (depth == path.size()) break;
    if (path[depth].value >= instance->sub_components.size() || !instance->sub_components[path[depth].value]) {
      internal_error("sub-component path out of range");
    }
    instance = instance->sub_components[path[depth].value];
  }
  if (const auto* property = std::get_if<llr::PropertyIdx>(&member.value)) {
    if (property->value >= instance->property_count()) internal_error("property index out of range");
    auto& target = instance->property(property->value);
    if (!animation) {
      target.set(std::move(value));
      return;
    }
    // After the loop, instance is the holder of the member, so its own declaration supplies the
    // type.
    const i_tarno_compiler::Type& declared = sub_component_of(*instance).properties.at(property->value).ty;
    // These two types animate through animated_value_map; the others use the call without a
    // mapping function.
    if (declared.is(TypeKind::Int32) || declared.is(TypeKind::Duration)) {
      i_tarno_core::properties::set_animated_value(target, std::move(value), *animation, &bindings::animated_value_map);
    } else {
      i_tarno_core::properties::set_animated_value(target, std::move(value), *animation);
    }
    return;
  }
  if (const auto* native = std::get_if<LocalMemberIndex::Native>(&member.value)) {
    if (native->item_index.value >= instance->items.size() || !instance->items[native->item_index.value]) {
      internal_error("item index out of range");
    }
    // The item receives the optional animation with the value, so one call serves both the plain
    // and the animated write.
    instance->items[native->item_index.value]->set_property(native->prop_name.str(), std::move(value), animation);
    return;
  }
  internal_error("store_local called on callback/function/repeater/timer reference");
}

// A void result is replaced by the default of the declared return type wherever a declaration can
// be found, so that an expression using the call still gets a value of the type it expects.
Value invoke_callback(const EvalContext& context, const i_tarno_compiler::llr::MemberReference& callback,
                      std::span<const Value> arguments) {
  if (const auto* global = std::get_if<i_tarno_compiler::llr::MemberReference::Global>(&callback.value)) {
    std::shared_ptr<GlobalInstance> instance = global_instance(context, global->global_index);
    if (!instance) return Value();
    const auto* index = std::get_if<llr::CallbackIdx>(&global->member.value);
    if (index == nullptr) internal_error("invoke_callback on non-callback global reference");
    const auto& declared = instance->compilation_unit->globals.at(instance->global_index).callbacks;
    if (index->value >= declared.size()) internal_error("callback index out of range");
    // Native globals are called by declared name, the others by index. An absent native result
    // becomes void first, so the next line treats both kinds alike.
    Value result = instance->native ? instance->native->call_callback(declared[index->value].name, arguments).value_or(Value())
                                    : instance->callback(index->value).call(arguments);
    return result.is_void() ? default_value_for_type(declared[index->value].ret_ty) : result;
  }
  const auto& relative = std::get<i_tarno_compiler::llr::MemberReference::Relative>(callback.value);
  std::shared_ptr<SubComponentInstance> instance =
      try_walk_to(context.current_instance, relative.parent_level, relative.local_reference.sub_component_path);
  if (!instance) return callback_result_default(context.property_ty(callback));
  const LocalMemberIndex& member = relative.local_reference.reference;
  if (const auto* index = std::get_if<llr::CallbackIdx>(&member.value)) {
    if (index->value >= instance->callback_count()) internal_error("callback index out of range");
    Value result = instance->callback(index->value).call(arguments);
    // The unit is tested before sub_component_of is called, which would raise an internal error
    // without one; such an instance returns its void as it is.
    if (!result.is_void() || !instance->compilation_unit) return result;
    return default_value_for_type(sub_component_of(*instance).callbacks.at(index->value).ret_ty);
  }
  if (const auto* native = std::get_if<LocalMemberIndex::Native>(&member.value)) {
    if (native->item_index.value >= instance->items.size() || !instance->items[native->item_index.value]) {
      internal_error("item index out of range");
    }
    return instance->items[native->item_index.value]->call_callback(native->prop_name.str(), arguments).value_or(Value());
  }
  internal_error("invoke_callback on non-callback reference: " + llr::debug_string(callback));
}

// Runs the body in a fresh context that holds just the callee's arguments, so nothing of the
// caller's arguments is visible inside. If the instance is gone, the body does not run and the
// default for the reference's type is returned.
Value invoke_function(const EvalContext& context, const i_tarno_compiler::llr::MemberReference& function,
                      std::vector<Value> arguments) {
  if (const auto* global = std::get_if<i_tarno_compiler::llr::MemberReference::Global>(&function.value)) {
    std::shared_ptr<GlobalInstance> instance = global_instance(context, global->global_index);
    if (!instance) return Value();
    const auto* index = std::get_if<llr::FunctionIdx>(&global->member.value);
    if (index == nullptr) internal_error("invoke_function on non-function global reference");
    const auto& declared = instance->compilation_unit->globals.at(instance->global_index).functions.at(index->value);
    // A global function gets the unit and the globals but no instance.
    EvalContext call(instance->compilation_unit, context.globals);
    call.function_arguments = std::move(arguments);
    call.argument_types = declared.args;
    // The body is copied out of the borrow and the local copy is evaluated, so each call, a
    // recursive one included, works on its own expression.
    const i_tarno_compiler::llr::Expression body = declared.code.borrow();
    return eval_expression(body, call);
  }
  const auto& relative = std::get<i_tarno_compiler::llr::MemberReference::Relative>(function.value);
  std::shared_ptr<SubComponentInstance> instance =
      try_walk_to(context.current_instance, relative.parent_level, relative.local_reference.sub_component_path);
  if (!instance) return default_value_for_type(context.property_ty(function));
  const auto* index = std::get_if<llr::FunctionIdx>(&relative.local_reference.reference.value);
  if (index == nullptr) internal_error("invoke_function on non-function reference");
  const auto& functions = sub_component_of(*instance).functions;
  if (index->value >= functions.size()) internal_error("function index out of range");
  // The context starts at the instance found by the walk, not at the caller's, so relative
  // references in the body count from the function's holder.
  EvalContext call(instance, context.globals);
  call.function_arguments = std::move(arguments);
  call.argument_types = functions[index->value].args;
  const i_tarno_compiler::llr::Expression body = functions[index->value].code.borrow();
  return eval_expression(body, call);
}

}  // namespace tarno_interpreter::eval
