// The interpreter's front door seen from outside: the public members of a component
// definition and of the live instances made from it, read, written and invoked by name.
// The build that makes the definitions is in build.cpp.
#include "interpreter/api.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <tuple>
#include <set>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/loader/typeloader.h"
#include "compiler/syntax/names.h"
#include "interpreter/eval.h"
#include "interpreter/instance_tree.h"
#include "interpreter/public_api.h"

namespace tarno_interpreter {

namespace llr = i_tarno_compiler::llr;
namespace x = i_tarno_compiler::llr;
using i_tarno_compiler::SourcePath;
using i_tarno_compiler::TypeLoader;

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when one is added. The returned views refer to string literals and stay valid for the whole run.
std::string_view display(SetPropertyError error) {
  switch (error) {
    case SetPropertyError::NoSuchProperty:
      return "no such property";
    case SetPropertyError::WrongType:
      return "wrong type";
    case SetPropertyError::AccessDenied:
      return "access denied";
  }
  // Reached only by a value outside the enumerators, such as a cast integer; it keeps every path
  // returning a view.
  return "";
}

std::string_view display(InvokeError error) {
  switch (error) {
    case InvokeError::NoSuchCallable:
      return "no such callback or function";
    case InvokeError::WrongArgumentCount:
      return "wrong number of arguments";
  }
  return "";
}

// --- Definitions

namespace {

// Keeps the iteration order of the unit's map and takes the name stored in the property, not the
// map key, which is the normalised form used for lookups. The result is a copy, independent of the
// unit.
std::vector<PublicMember> members_of(const llr::PublicProperties& properties) {
  std::vector<PublicMember> members;
  members.reserve(properties.size());
  for (const auto& [key, property] : properties) members.push_back({property.name, property.ty, property.visibility});
  return members;
}

}  // namespace

// The reference points into the shared unit, so a caller that may outlive every holder of that
// unit has to copy the string.
const std::string& ComponentDefinition::name() const {
  return inner_->unit->public_components.at(inner_->public_component).name;
}

std::vector<PublicMember> ComponentDefinition::properties_and_callbacks() const {
  return members_of(inner_->unit->public_components.at(inner_->public_component).public_properties);
}

std::optional<std::vector<PublicMember>> ComponentDefinition::global_properties_and_callbacks(
    std::string_view global) const {
  // An unknown global gives nullopt, which callers can tell apart from the empty list of an
  // exported global without public members.
  std::optional<std::size_t> index = public_api::find_exported_global(*inner_->unit, global);
  if (!index) return std::nullopt;
  return members_of(inner_->unit->globals[*index].public_properties);
}

std::vector<std::string> ComponentDefinition::globals() const {
  std::vector<std::string> names;
  for (const llr::GlobalComponent& global : inner_->unit->globals) {
    if (!global.exported || global.is_builtin) continue;
    // The aliases, then the global's own name: the lowering names a global after its first
    // export in name order, which may be an alias.
    const std::string declared = i_tarno_compiler::normalize_identifier(global.declared_name);
    // Holds back the first name that equals the declared one after normalisation, so that it can
    // be appended last. With aliases {"Theme"}, name "Colors" and declared name "Theme", "Theme"
    // is held, "Colors" is pushed, and the result is "Colors", "Theme".
    std::optional<std::string> own;
    auto add = [&](const std::string& name) {
      // An empty declared name matches nothing, which leaves the plain order of aliases, then
      // name. Once `own` is set, a second match is pushed like an alias, so no name is dropped.
      if (!declared.empty() && !own && i_tarno_compiler::normalize_identifier(name) == declared)
        own = name;
      else
        names.push_back(name);
    };
    for (const std::string& alias : global.aliases) add(alias);
    add(global.name);
    // Pushed inside the loop, so the names of one global stay together before those of the next.
    if (own) names.push_back(std::move(*own));
  }
  return names;
}

ComponentInstance ComponentDefinition::create(i_tarno_core::window::WindowAdapterRc window_adapter) const {
  InstanceOptions options;
  options.window_adapter = std::move(window_adapter);
  // The options take shared handles to the kept components and loaders, so the instance does not
  // need this definition object to stay around, and `ComponentInstance::definition` can hand the
  // same handles out again.
  options.debug_information = {inner_->source_components, inner_->type_loader, inner_->raw_type_loader};
  options.resources = inner_->resources;
  return ComponentInstance(new_instance_with_options(inner_->unit, inner_->public_component, std::move(options)));
}

ComponentInstance ComponentDefinition::create_embedded(const i_tarno_core::item_tree::ItemTreeWeak& host,
                                                       std::uint32_t index) const {
  // The strong handle keeps the host alive while it is asked for its context. A host that is
  // already gone is a broken precondition and ends in an internal error, not in an empty result.
  i_tarno_core::item_tree::ItemTreeRc alive = host.upgrade();
  if (!alive) i_tarno_common::internal_error("the host item tree is alive while it builds its embedded component");
  std::optional<i_tarno_core::context::TarnoContext> context;
  // The host answers through the out parameter and may leave it empty; the current context is then
  // used instead. One of the two must exist, because the new instance is given its context
  // explicitly.
  alive.vtable()->tarno_context(alive.borrow(), context);
  if (!context) {
    const i_tarno_core::context::TarnoContext* current = i_tarno_core::context::current_context();
    if (current == nullptr) i_tarno_common::internal_error("an item tree exists, so there is a current context");
    context = *current;
  }
  InstanceOptions options;
  options.debug_information = {inner_->source_components, inner_->type_loader, inner_->raw_type_loader};
  options.resources = inner_->resources;
  // Only the weak handle and the item index go into the options, so the embedding itself does not
  // receive a strong reference to its host.
  options.embedding.emplace(host, index);
  options.context = std::move(context);
  // Drops the strong handle taken above before the instance is built, so this function no longer
  // extends the host's life during the build.
  alive = {};
  return ComponentInstance(new_instance_with_options(inner_->unit, inner_->public_component, std::move(options)));
}

// --- Instances

namespace {

// The public property of the instance's component named `name`, if it names a stored value.
const llr::PublicProperty* public_property(const Instance& instance, std::string_view name) {
  // An instance without a public component, or with an index past the unit's list, has no public
  // names, so every lookup by name on it fails here.
  if (!instance.public_component || *instance.public_component >= instance.unit->public_components.size())
    return nullptr;
  // The name index is built on the first lookup and kept in the instance for later ones. It stores
  // the addresses of the unit's own entries, so those entries must neither move nor be removed
  // while the instance can still be asked.
  if (!instance.public_properties) {
    auto index = std::make_shared<Instance::PublicPropertyIndex>();
    const llr::PublicProperties& properties =
        instance.unit->public_components[*instance.public_component].public_properties;
    index->reserve(properties.size());
    // The keys are normalised already; the unit keeps them.
    for (const auto& [key, property] : properties) index->emplace(key, &property);
    instance.public_properties = std::move(index);
  }
  // Only a name with "_" (or a leading "-") differs from its normalised form.
  const bool normal = !name.empty() && name.front() != '-' && name.find('_', 1) == std::string_view::npos;
  // The string must outlive the view taken of it in the lookup. "width" is looked up as it stands
  // and leaves this empty; "text_color" becomes "text-color". The search for "_" starts at index
  // 1, so a leading "_" alone does not cause a conversion, and an empty name is caught before
  // `front` is called on it.
  const std::string normalised = normal ? std::string() : i_tarno_compiler::normalize_identifier(name);
  auto found = instance.public_properties->find(normal ? name : std::string_view(normalised));
  return found == instance.public_properties->end() ? nullptr : found->second;
}

// Each access gets a fresh context at the root sub-component, so arguments set for one call cannot
// be seen by the next.
eval::EvalContext root_context(const Instance& instance) {
  return eval::EvalContext(instance.root_sub_component, instance.globals);
}

}  // namespace

// The downcast is dereferenced without a test: the tree given to the constructor must be an
// interpreter `Instance`.
Instance& ComponentInstance::instance() const { return *Instance::downcast(tree_); }

// Assembles a new definition from the handles the instance holds, so it works after the original
// definition is gone. An instance with no public component of its own yields index 0.
ComponentDefinition ComponentInstance::definition() const {
  const Instance& me = instance();
  auto inner = std::make_shared<ComponentDefinitionInner>();
  inner->unit = me.unit;
  inner->source_components = me.debug_information.source_components;
  inner->type_loader = me.debug_information.type_loader;
  inner->raw_type_loader = me.debug_information.raw_type_loader;
  inner->resources = me.globals->resources;
  inner->public_component = me.public_component.value_or(0);
  return ComponentDefinition(std::move(inner));
}

std::vector<HighlightedRect> ComponentInstance::component_positions(const SourcePath& path,
                                                                   std::uint32_t offset) const {
  // The namespace qualifier is needed: inside the class the plain name finds this member, which
  // hides the free function.
  return tarno_interpreter::component_positions(tree_, path, offset);
}

std::vector<std::pair<i_tarno_compiler::ElementRc, std::size_t>>
ComponentInstance::element_node_at_source_code_position(const SourcePath& path, std::uint32_t offset) const {
  return tarno_interpreter::element_node_at_source_code_position(instance(), path, offset);
}

tl::expected<Value, NoSuchProperty> ComponentInstance::get_property(std::string_view name) const {
  const Instance& me = instance();
  const llr::PublicProperty* property = public_property(me, name);
  // Callbacks and functions sit in the same index as properties, so finding the name is not enough
  // and the type is tested as well.
  if (property == nullptr || !public_api::is_property_type(property->ty)) return tl::unexpected(NoSuchProperty{});
  eval::EvalContext context = root_context(me);
  // Read straight through the reference: no expression is built for one read.
  try {
    return eval::load_property(context, property->prop);
  } catch (...) {
    // A broken program raises inside the evaluator.
    return tl::unexpected(NoSuchProperty{});
  }
}

tl::expected<void, SetPropertyError> ComponentInstance::set_property(std::string_view name, Value value) const {
  const Instance& me = instance();
  const llr::PublicProperty* property = public_property(me, name);
  // The order of the tests decides the error: name first, then visibility, then type. A value of
  // the wrong type for an output property is therefore reported as AccessDenied.
  if (property == nullptr || !public_api::is_property_type(property->ty))
    return tl::unexpected(SetPropertyError::NoSuchProperty);
  if (property->visibility == i_tarno_compiler::PropertyVisibility::Output)
    return tl::unexpected(SetPropertyError::AccessDenied);
  // The check works on the local `value`, the same object that is stored below, so a conversion
  // made here reaches the property.
  if (!public_api::check_and_coerce(value, property->ty)) return tl::unexpected(SetPropertyError::WrongType);
  eval::EvalContext context = root_context(me);
  try {
    eval::store_property(context, property->prop, std::move(value));
  } catch (...) {
    // A broken program raises inside the evaluator; the property is left as it was.
    return tl::unexpected(SetPropertyError::NoSuchProperty);
  }
  return {};
}

tl::expected<Value, InvokeError> ComponentInstance::invoke(std::string_view name,
                                                           std::span<const Value> arguments) const {
  const Instance& me = instance();
  const llr::PublicProperty* property = public_property(me, name);
  if (property == nullptr) return tl::unexpected(InvokeError::NoSuchCallable);
  const auto kind = property->ty.kind();
  using i_tarno_compiler::TypeKind;
  if (kind != TypeKind::Callback && kind != TypeKind::Function) return tl::unexpected(InvokeError::NoSuchCallable);
  // The counts must be equal because each reference built below is an index into the argument
  // list: a missing argument would leave an index without a value.
  if (arguments.size() != property->ty.signature().args.size()) return tl::unexpected(InvokeError::WrongArgumentCount);
  std::vector<x::Expression> literals;
  // The arguments go in as values of the expression the call evaluates.
  eval::EvalContext context = root_context(me);
  // The values are copied from the span into the context, and the call expression refers to them
  // by position. For arguments (a, b) the expression holds parameter references 0 and 1, which
  // read a and b from here.
  context.function_arguments.assign(arguments.begin(), arguments.end());
  context.argument_types = property->ty.signature().args;
  for (std::size_t index = 0; index < arguments.size(); ++index)
    literals.push_back(x::Expression::FunctionParameterReference{index});
  // Callbacks and functions need different expression nodes, though both are built from the same
  // member reference and parameter list.
  x::Expression call =
      kind == TypeKind::Callback
          ? x::Expression(x::Expression::CallBackCall{property->prop, std::move(literals)})
          : x::Expression(x::Expression::FunctionCall{property->prop, std::move(literals)});
  auto result = eval::evaluate(call, context);
  // An evaluation that yields no value is reported in the same way as an unknown name.
  if (!result) return tl::unexpected(InvokeError::NoSuchCallable);
  return std::move(*result);
}

bool ComponentInstance::set_callback(std::string_view name, std::function<Value(std::span<const Value>)> handler) const {
  const Instance& me = instance();
  const llr::PublicProperty* property = public_property(me, name);
  if (property == nullptr || !property->ty.is(i_tarno_compiler::TypeKind::Callback)) return false;
  // The handler is installed on the object that holds the callback, not through an expression, so
  // the reference must be one relative to the root sub-component. Other kinds of reference are
  // answered with false.
  const auto* relative = std::get_if<llr::MemberReference::Relative>(&property->prop.value);
  if (relative == nullptr) return false;
  std::shared_ptr<SubComponentInstance> holder =
      eval::try_walk_to(me.root_sub_component, relative->parent_level, relative->local_reference.sub_component_path);
  if (!holder) return false;
  // A callback stored in the sub-component itself is addressed by index, tested against the count
  // before the handler is moved away.
  if (const auto* callback = std::get_if<llr::CallbackIdx>(&relative->local_reference.reference.value)) {
    if (callback->value >= holder->callback_count()) return false;
    holder->callback(callback->value).set_handler(std::move(handler));
    return true;
  }
  // Otherwise the callback may belong to a native item: the item is found by index and the
  // callback by name, and the item's own answer decides the result.
  if (const auto* native = std::get_if<llr::LocalMemberIndex::Native>(&relative->local_reference.reference.value)) {
    if (native->item_index.value >= holder->items.size()) return false;
    return holder->items[native->item_index.value]->set_callback_handler(native->prop_name.str(), std::move(handler));
  }
  return false;
}

tl::expected<Value, NoSuchProperty> ComponentInstance::get_global_property(std::string_view global,
                                                                           std::string_view name) const {
  const Instance& me = instance();
  auto found = public_api::resolve_global(*me.globals, *me.unit, global, name);
  if (!found) return tl::unexpected(NoSuchProperty{});
  // The first lookup gives the public declaration; this one gives the global that holds the member
  // and the member's index there. It consumes `found->second`, which must not be used afterwards.
  auto resolved = public_api::resolve_global_property(*me.globals, std::move(found->second), *found->first);
  if (!resolved) return tl::unexpected(NoSuchProperty{});
  // A name that resolves to a callback or function holds another alternative here and is reported
  // as no property.
  const auto* property = std::get_if<llr::PropertyIdx>(&resolved->second.value);
  if (property == nullptr) return tl::unexpected(NoSuchProperty{});
  if (property->value >= resolved->first->property_count())
    i_tarno_common::internal_error("global property index out of range");
  return resolved->first->property(property->value).get();
}

tl::expected<void, SetPropertyError> ComponentInstance::set_global_property(std::string_view global,
                                                                           std::string_view name, Value value) const {
  const Instance& me = instance();
  auto found = public_api::resolve_global(*me.globals, *me.unit, global, name);
  if (!found) return tl::unexpected(SetPropertyError::NoSuchProperty);
  // Visibility and type are tested on the declaration before the storage is resolved, so a refused
  // write never gets as far as the global's property.
  if (found->first->visibility == i_tarno_compiler::PropertyVisibility::Output)
    return tl::unexpected(SetPropertyError::AccessDenied);
  if (!public_api::check_and_coerce(value, found->first->ty)) return tl::unexpected(SetPropertyError::WrongType);
  auto resolved = public_api::resolve_global_property(*me.globals, std::move(found->second), *found->first);
  if (!resolved) return tl::unexpected(SetPropertyError::NoSuchProperty);
  const auto* property = std::get_if<llr::PropertyIdx>(&resolved->second.value);
  if (property == nullptr || property->value >= resolved->first->property_count())
    return tl::unexpected(SetPropertyError::NoSuchProperty);
  resolved->first->property(property->value).set(std::move(value));
  return {};
}

bool ComponentInstance::set_global_callback(std::string_view global, std::string_view name,
                                            std::function<Value(std::span<const Value>)> handler) const {
  const Instance& me = instance();
  auto found = public_api::resolve_global(*me.globals, *me.unit, global, name);
  // The declared type is tested here and the kind of the resolved member again below, since the
  // handler needs a real callback slot to go into.
  if (!found || !found->first->ty.is(i_tarno_compiler::TypeKind::Callback)) return false;
  auto resolved = public_api::resolve_global_property(*me.globals, std::move(found->second), *found->first);
  if (!resolved) return false;
  const auto* callback = std::get_if<llr::CallbackIdx>(&resolved->second.value);
  if (callback == nullptr || callback->value >= resolved->first->callback_count()) return false;
  resolved->first->callback(callback->value).set_handler(std::move(handler));
  return true;
}

tl::expected<Value, InvokeError> ComponentInstance::invoke_global(std::string_view global, std::string_view name,
                                                                  std::span<const Value> arguments) const {
  const Instance& me = instance();
  auto found = public_api::resolve_global(*me.globals, *me.unit, global, name);
  if (!found) return tl::unexpected(InvokeError::NoSuchCallable);
  const llr::PublicProperty& property = *found->first;
  const auto kind = property.ty.kind();
  using i_tarno_compiler::TypeKind;
  if (kind != TypeKind::Callback && kind != TypeKind::Function) return tl::unexpected(InvokeError::NoSuchCallable);
  if (arguments.size() != property.ty.signature().args.size()) return tl::unexpected(InvokeError::WrongArgumentCount);
  // Unlike the global getters and setters, the call does not resolve the storage itself. The
  // context carries the instance's globals, and the evaluator follows `property.prop` from there.
  eval::EvalContext context = root_context(me);
  context.function_arguments.assign(arguments.begin(), arguments.end());
  context.argument_types = property.ty.signature().args;
  std::vector<x::Expression> parameters;
  for (std::size_t index = 0; index < arguments.size(); ++index)
    parameters.push_back(x::Expression::FunctionParameterReference{index});
  x::Expression call = kind == TypeKind::Callback
                           ? x::Expression(x::Expression::CallBackCall{property.prop, std::move(parameters)})
                           : x::Expression(x::Expression::FunctionCall{property.prop, std::move(parameters)});
  auto result = eval::evaluate(call, context);
  if (!result) return tl::unexpected(InvokeError::NoSuchCallable);
  return std::move(*result);
}

tl::expected<i_tarno_core::window::WindowAdapterRc, i_tarno_core::context::PlatformError>
ComponentInstance::window_adapter() const {
  return instance().try_window_adapter();
}

void set_debug_hook(const ComponentInstance& instance, DebugHook hook) {
  const std::shared_ptr<GlobalStorage>& storage = instance.instance().globals;
  if (!storage) i_tarno_common::internal_error("a live instance without global storage");
  // The instance is a shared handle, so a const reference is enough to change the storage behind
  // it. There is one hook slot: a new hook takes the place of the earlier one.
  storage->debug_hook.replace(std::move(hook));
}

}  // namespace tarno_interpreter
