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
#include "common/internal_error_trap.h"
#include "common/native_style.h"
#include "compiler/llr/lower_to_item_tree.h"
#include "core/graphics/image_loading.h"
#include "compiler/loader/typeloader.h"
#include "compiler/passes/import_passes.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/passes/run_passes.h"
#include "compiler/syntax/names.h"
#include "interpreter/build_cache.h"
#include "interpreter/eval.h"
#include "interpreter/instance_tree.h"
#include "interpreter/item_registry.h"
#include "interpreter/public_api.h"

namespace tarno_interpreter {

namespace llr = i_tarno_compiler::llr;
namespace x = i_tarno_compiler::llr;
using i_tarno_compiler::SourcePath;
using i_tarno_compiler::TypeLoader;

std::string_view display(SetPropertyError error) {
  switch (error) {
    case SetPropertyError::NoSuchProperty:
      return "no such property";
    case SetPropertyError::WrongType:
      return "wrong type";
    case SetPropertyError::AccessDenied:
      return "access denied";
  }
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

std::vector<PublicMember> members_of(const llr::PublicProperties& properties) {
  std::vector<PublicMember> members;
  members.reserve(properties.size());
  for (const auto& [key, property] : properties) members.push_back({property.name, property.ty, property.visibility});
  return members;
}

}  // namespace

const std::string& ComponentDefinition::name() const {
  return inner_->unit->public_components.at(inner_->public_component).name;
}

std::vector<PublicMember> ComponentDefinition::properties_and_callbacks() const {
  return members_of(inner_->unit->public_components.at(inner_->public_component).public_properties);
}

std::optional<std::vector<PublicMember>> ComponentDefinition::global_properties_and_callbacks(
    std::string_view global) const {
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
    std::optional<std::string> own;
    auto add = [&](const std::string& name) {
      if (!declared.empty() && !own && i_tarno_compiler::normalize_identifier(name) == declared)
        own = name;
      else
        names.push_back(name);
    };
    for (const std::string& alias : global.aliases) add(alias);
    add(global.name);
    if (own) names.push_back(std::move(*own));
  }
  return names;
}

ComponentInstance ComponentDefinition::create(i_tarno_core::window::WindowAdapterRc window_adapter) const {
  InstanceOptions options;
  options.window_adapter = std::move(window_adapter);
  options.debug_information = {inner_->source_components, inner_->type_loader, inner_->raw_type_loader};
  options.resources = inner_->resources;
  return ComponentInstance(new_instance_with_options(inner_->unit, inner_->public_component, std::move(options)));
}

ComponentInstance ComponentDefinition::create_embedded(const i_tarno_core::item_tree::ItemTreeWeak& host,
                                                       std::uint32_t index) const {
  i_tarno_core::item_tree::ItemTreeRc alive = host.upgrade();
  if (!alive) i_tarno_common::internal_error("the host item tree is alive while it builds its embedded component");
  std::optional<i_tarno_core::context::TarnoContext> context;
  alive.vtable()->tarno_context(alive.borrow(), context);
  if (!context) {
    const i_tarno_core::context::TarnoContext* current = i_tarno_core::context::current_context();
    if (current == nullptr) i_tarno_common::internal_error("an item tree exists, so there is a current context");
    context = *current;
  }
  InstanceOptions options;
  options.debug_information = {inner_->source_components, inner_->type_loader, inner_->raw_type_loader};
  options.resources = inner_->resources;
  options.embedding.emplace(host, index);
  options.context = std::move(context);
  alive = {};
  return ComponentInstance(new_instance_with_options(inner_->unit, inner_->public_component, std::move(options)));
}

// --- Instances

namespace {

// The public property of the instance's component named `name`, if it names a stored value.
const llr::PublicProperty* public_property(const Instance& instance, std::string_view name) {
  if (!instance.public_component || *instance.public_component >= instance.unit->public_components.size())
    return nullptr;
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
  const std::string normalised = normal ? std::string() : i_tarno_compiler::normalize_identifier(name);
  auto found = instance.public_properties->find(normal ? name : std::string_view(normalised));
  return found == instance.public_properties->end() ? nullptr : found->second;
}

eval::EvalContext root_context(const Instance& instance) {
  return eval::EvalContext(instance.root_sub_component, instance.globals);
}

}  // namespace

Instance& ComponentInstance::instance() const { return *Instance::downcast(tree_); }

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
  return tarno_interpreter::component_positions(tree_, path, offset);
}

std::vector<std::pair<i_tarno_compiler::ElementRc, std::size_t>>
ComponentInstance::element_node_at_source_code_position(const SourcePath& path, std::uint32_t offset) const {
  return tarno_interpreter::element_node_at_source_code_position(instance(), path, offset);
}

tl::expected<Value, NoSuchProperty> ComponentInstance::get_property(std::string_view name) const {
  const Instance& me = instance();
  const llr::PublicProperty* property = public_property(me, name);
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
  if (property == nullptr || !public_api::is_property_type(property->ty))
    return tl::unexpected(SetPropertyError::NoSuchProperty);
  if (property->visibility == i_tarno_compiler::PropertyVisibility::Output)
    return tl::unexpected(SetPropertyError::AccessDenied);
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
  if (arguments.size() != property->ty.signature().args.size()) return tl::unexpected(InvokeError::WrongArgumentCount);
  std::vector<x::Expression> literals;
  // The arguments go in as values of the expression the call evaluates.
  eval::EvalContext context = root_context(me);
  context.function_arguments.assign(arguments.begin(), arguments.end());
  context.argument_types = property->ty.signature().args;
  for (std::size_t index = 0; index < arguments.size(); ++index)
    literals.push_back(x::Expression::FunctionParameterReference{index});
  x::Expression call =
      kind == TypeKind::Callback
          ? x::Expression(x::Expression::CallBackCall{property->prop, std::move(literals)})
          : x::Expression(x::Expression::FunctionCall{property->prop, std::move(literals)});
  auto result = eval::evaluate(call, context);
  if (!result) return tl::unexpected(InvokeError::NoSuchCallable);
  return std::move(*result);
}

bool ComponentInstance::set_callback(std::string_view name, std::function<Value(std::span<const Value>)> handler) const {
  const Instance& me = instance();
  const llr::PublicProperty* property = public_property(me, name);
  if (property == nullptr || !property->ty.is(i_tarno_compiler::TypeKind::Callback)) return false;
  const auto* relative = std::get_if<llr::MemberReference::Relative>(&property->prop.value);
  if (relative == nullptr) return false;
  std::shared_ptr<SubComponentInstance> holder =
      eval::try_walk_to(me.root_sub_component, relative->parent_level, relative->local_reference.sub_component_path);
  if (!holder) return false;
  if (const auto* callback = std::get_if<llr::CallbackIdx>(&relative->local_reference.reference.value)) {
    if (callback->value >= holder->callback_count()) return false;
    holder->callback(callback->value).set_handler(std::move(handler));
    return true;
  }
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
  auto resolved = public_api::resolve_global_property(*me.globals, std::move(found->second), *found->first);
  if (!resolved) return tl::unexpected(NoSuchProperty{});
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
  storage->debug_hook.replace(std::move(hook));
}

// --- The build

void make_static(const CompilationUnit& unit) {
  using i_tarno_compiler::BuiltinFunctionKind;
  unit.for_each_expression([](const llr::MutExpression& cell, const auto&) {
    llr::MutExpression::BorrowMut expression = cell.borrow_mut();
    expression->visit_recursive_mut([](x::Expression& node) {
      const auto* call = node.get_if<x::Expression::BuiltinFunctionCall>();
      if (call == nullptr) return;
      switch (call->function.kind) {
        case BuiltinFunctionKind::AnimationTick:
          node = x::Expression(x::Expression::NumberLiteral{0});
          break;
        case BuiltinFunctionKind::UpdateTimers:
        case BuiltinFunctionKind::RestartTimer:
          node = x::Expression(x::Expression::CodeBlock{});
          break;
        default:
          break;
      }
    });
  });
}

bool BuildResult::has_errors() const {
  for (const i_tarno_compiler::Diagnostic& diagnostic : diagnostics)
    if (diagnostic.level == i_tarno_compiler::DiagnosticLevel::Error) return true;
  return false;
}

namespace {

bool has_errors(const i_tarno_compiler::BuildDiagnostics& diag) { return diag.has_errors(); }

void push_unlocated(i_tarno_compiler::BuildDiagnostics& diag, std::string message,
                    i_tarno_compiler::DiagnosticLevel level) {
  diag.push_diagnostic({std::move(message), {}, level});
}

// The preview's configuration: the native style is the default one, elements are inlined
// only when TARNO_INLINING asks for it, and debug information is always on.
i_tarno_compiler::CompilerConfiguration adjust(i_tarno_compiler::CompilerConfiguration config) {
  if (config.style && *config.style == "native") config.style = std::string(i_tarno_common::get_native_style(""));
  if (std::getenv("TARNO_INLINING") == nullptr) config.inline_all_elements = false;
  config.debug_info = true;
  return config;
}

Resources load_resources(const TypeLoader& loader, const std::optional<ResourceLoader>& resource_loader,
                         i_tarno_compiler::BuildDiagnostics& diag) {
  Resources resources;
  if (!resource_loader) return resources;
  // The first import token found for a path locates its failure.
  std::map<SourcePath, i_tarno_compiler::SourceLocation> fonts;
  for (const auto& [path, entry] : loader.documents) {
    const auto* document = std::get_if<i_tarno_compiler::Document>(&entry.document);
    if (document == nullptr) continue;
    for (const auto& [font, token] : document->font_imports) fonts.try_emplace(font, token.to_source_location());
  }
  for (const auto& [font, location] : fonts) {
    auto bytes = (*resource_loader)(font);
    if (!bytes) {
      diag.push_diagnostic(
          {"Cannot load the font: " + bytes.error(), location, i_tarno_compiler::DiagnosticLevel::Warning});
      continue;
    }
    resources.fonts.insert_or_assign(font.display(),
                                     std::make_shared<const std::vector<std::uint8_t>>(bytes->begin(), bytes->end()));
  }
  return resources;
}

// Where each image file is first referenced in the document's sources: the earliest place
// by file and offset among the references that have one.
std::map<SourcePath, i_tarno_compiler::SourceLocation> first_image_references(const i_tarno_compiler::Document& document) {
  std::map<SourcePath, i_tarno_compiler::SourceLocation> first;
  auto earlier = [](const i_tarno_compiler::SourceLocation& a, const i_tarno_compiler::SourceLocation& b) {
    const SourcePath none;
    const SourcePath& a_path = a.source_file ? a.source_file->path() : none;
    const SourcePath& b_path = b.source_file ? b.source_file->path() : none;
    return std::tie(a_path, a.span.offset) < std::tie(b_path, b.span.offset);
  };
  document.visit_all_used_components([&](const i_tarno_compiler::ComponentRc& component) {
    i_tarno_compiler::visit_all_expressions_dyn(component, [&](i_tarno_compiler::Expression& expression, auto) {
      i_tarno_compiler::visit_recursive(expression, [&](const i_tarno_compiler::Expression& node) {
        const auto* image = node.as<i_tarno_compiler::Expression::ImageReference>();
        if (image == nullptr || !image->source_location || !image->source_location->source_file) return;
        const auto* source = std::get_if<i_tarno_compiler::ImageReference::Source>(&image->resource_ref->value);
        if (source == nullptr) return;
        auto [found, inserted] = first.try_emplace(source->path, *image->source_location);
        if (!inserted && earlier(*image->source_location, found->second)) found->second = *image->source_location;
      });
    });
  });
  return first;
}

// The images the lowered program references by an absolute file path, each loaded once
// through the loader and decoded; a failure is an error of the build, at the image's first
// reference, the failures in the order of those places (unplaced ones last, by path).
void load_images(const CompilationUnit& unit, const i_tarno_compiler::Document& document,
                 const std::optional<ResourceLoader>& resource_loader, Resources& resources,
                 i_tarno_compiler::BuildDiagnostics& diag) {
  if (!resource_loader) return;
  std::set<SourcePath> paths;
  unit.for_each_expression([&](const llr::MutExpression& cell, const auto&) {
    cell.borrow().visit_recursive([&](const x::Expression& expression) {
      const auto* image = expression.get_if<x::Expression::ImageReference>();
      if (image == nullptr) return;
      const auto* source = std::get_if<i_tarno_compiler::ImageReference::Source>(&image->resource_ref->value);
      if (source == nullptr) return;
      if (const auto* file = source->path.as_file(); file != nullptr && file->is_absolute()) paths.insert(source->path);
    });
  });
  if (paths.empty()) return;
  const std::map<SourcePath, i_tarno_compiler::SourceLocation> places = first_image_references(document);
  std::vector<std::pair<std::optional<i_tarno_compiler::SourceLocation>, std::string>> failures;
  for (const SourcePath& path : paths) {
    std::string message;
    auto bytes = (*resource_loader)(path);
    if (!bytes) {
      message = bytes.error();
    } else {
      const std::string name = path.as_file()->filename().string();
      const std::size_t dot = name.rfind('.');
      std::string format = dot == std::string::npos ? std::string() : name.substr(dot + 1);
      for (char& c : format) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      auto data = i_tarno_core::graphics::ImageSourceData::shared(std::move(*bytes));
      std::optional<i_tarno_core::graphics::ImageInner> inner =
          i_tarno_core::graphics::load_from_data_with_cache_key({}, data, format);
      if (inner) {
        resources.images.insert_or_assign(path, i_tarno_core::graphics::Image(std::move(*inner)));
        continue;
      }
      message = "The image cannot be loaded";
    }
    std::optional<i_tarno_compiler::SourceLocation> place;
    if (auto found = places.find(path); found != places.end()) place = found->second;
    failures.emplace_back(std::move(place), "Cannot load image " + path.display() + ": " + message);
  }
  // Stable: unplaced failures keep their path order, after the placed ones.
  std::stable_sort(failures.begin(), failures.end(), [](const auto& a, const auto& b) {
    if (!a.first || !b.first) return a.first.has_value() && !b.first.has_value();
    return std::tie(a.first->source_file->path(), a.first->span.offset) <
           std::tie(b.first->source_file->path(), b.first->span.offset);
  });
  for (auto& [place, message] : failures) {
    if (place)
      diag.push_diagnostic({std::move(message), std::move(*place), i_tarno_compiler::DiagnosticLevel::Error});
    else
      push_unlocated(diag, std::move(message), i_tarno_compiler::DiagnosticLevel::Error);
  }
}

// Items of classes the registry does not hold are built empty; the build says so once per class.
void report_missing_native_classes(const CompilationUnit& unit, i_tarno_compiler::BuildDiagnostics& diag) {
  std::set<std::string> reported;
  const ItemRegistry& registry = ItemRegistry::global();
  for (const llr::SubComponent& sub_component : unit.sub_components) {
    for (const llr::ItemInstance& item : sub_component.items) {
      if (registry.find(item.ty->class_name) != nullptr || !reported.insert(item.ty->class_name).second) continue;
      push_unlocated(diag,
                     fmt::format("The native item '{}' is not available in the preview; an empty item stands in for it",
                                 item.ty->class_name),
                     i_tarno_compiler::DiagnosticLevel::Warning);
    }
  }
}

void build(BuildResult& result, i_tarno_compiler::BuildDiagnostics& diag, std::string source, const SourcePath& path,
           i_tarno_compiler::CompilerConfiguration config, const std::optional<ResourceLoader>& resource_loader,
           bool static_program, BuildCache* cache) {
  std::shared_ptr<TypeLoader> loader;
  if (cache) loader = cache->loader_for(diag, config, path, source);
  if (!loader)
    loader = i_tarno_compiler::prepare_for_compile(diag, config, path, i_tarno_compiler::passes::run_import_passes);
  i_tarno_compiler::RunPasses pipeline = [](i_tarno_compiler::Document& document, TypeLoader& owner,
                                            i_tarno_compiler::BuildDiagnostics& diagnostics, bool keep_raw) {
    return i_tarno_compiler::passes::run_passes(document, owner, diagnostics, keep_raw);
  };
  std::optional<std::unique_ptr<TypeLoader>> raw =
      loader->run(loader->load_root_file(path, std::move(source), true, diag, std::move(pipeline)));
  const std::set<SourcePath> watched = loader->all_files_to_watch();
  result.dependencies.assign(watched.begin(), watched.end());
  if (!raw) {
    push_unlocated(diag, "The document's imports were never delivered", i_tarno_compiler::DiagnosticLevel::Error);
    return;
  }
  if (has_errors(diag)) return;
  std::shared_ptr<TypeLoader> raw_loader = std::move(*raw);
  const i_tarno_compiler::Document* document = loader->get_document(path);
  if (document == nullptr) return;

  Resources loaded = load_resources(*loader, resource_loader, diag);
  if (has_errors(diag)) return;

  auto unit = std::make_shared<const CompilationUnit>(i_tarno_compiler::llr::lower_to_item_tree(*document, config));
  if (static_program) make_static(*unit);
  load_images(*unit, *document, resource_loader, loaded, diag);
  if (has_errors(diag)) return;
  auto resources = std::make_shared<const Resources>(std::move(loaded));
  report_missing_native_classes(*unit, diag);
  auto exported = std::make_shared<const std::vector<i_tarno_compiler::ComponentRc>>(document->exported_roots());
  for (std::size_t index = 0; index < unit->public_components.size(); ++index) {
    const std::string& name = unit->public_components[index].name;
    if (result.components.count(name) != 0) {
      push_unlocated(diag,
                     fmt::format("Two exported components are named '{}'; only the first one can be previewed", name),
                     i_tarno_compiler::DiagnosticLevel::Warning);
      continue;
    }
    auto inner = std::make_shared<ComponentDefinitionInner>();
    inner->unit = unit;
    inner->source_components = exported;
    inner->type_loader = loader;
    inner->raw_type_loader = raw_loader;
    inner->resources = resources;
    inner->public_component = index;
    result.components.emplace(name, ComponentDefinition(std::move(inner)));
  }
  if (result.components.empty()) push_unlocated(diag, "No component found", i_tarno_compiler::DiagnosticLevel::Error);
  result.structs_and_enums = document->used_types.structs_and_enums;
}

}  // namespace

namespace {

BuildResult build_with(std::string source, SourcePath path, i_tarno_compiler::CompilerConfiguration config,
                       std::optional<ResourceLoader> resource_loader, bool static_program, BuildCache* cache) {
  BuildResult result;
  i_tarno_compiler::BuildDiagnostics diag;
  {
    // A fault of the compiler ends this build, never the preview.
    i_tarno_common::InternalErrorTrap trap;
    try {
      build(result, diag, std::move(source), path, adjust(std::move(config)), resource_loader, static_program, cache);
    } catch (const i_tarno_common::TrappedInternalError& error) {
      // The fault may have left the kept loader half way through a load.
      if (cache) cache->clear();
      result.components.clear();
      result.structs_and_enums.clear();
      push_unlocated(diag, "The compiler failed on this document: " + error.message,
                     i_tarno_compiler::DiagnosticLevel::Error);
    }
  }
  result.diagnostics = std::move(diag).take_diagnostics();
  if (result.has_errors()) {
    result.components.clear();
    result.structs_and_enums.clear();
  }
  return result;
}

}  // namespace

std::unordered_map<std::string, ComponentDefinition> definitions_of(std::shared_ptr<const CompilationUnit> unit) {
  std::unordered_map<std::string, ComponentDefinition> definitions;
  auto no_sources = std::make_shared<const std::vector<i_tarno_compiler::ComponentRc>>();
  auto no_resources = std::make_shared<const Resources>();
  for (std::size_t index = 0; index < unit->public_components.size(); ++index) {
    auto inner = std::make_shared<ComponentDefinitionInner>();
    inner->unit = unit;
    inner->source_components = no_sources;
    inner->resources = no_resources;
    inner->public_component = index;
    definitions.try_emplace(unit->public_components[index].name, ComponentDefinition(std::move(inner)));
  }
  return definitions;
}

BuildResult build_from_source(std::string source, SourcePath path, i_tarno_compiler::CompilerConfiguration config,
                              std::optional<ResourceLoader> resource_loader, bool static_program) {
  return build_with(std::move(source), std::move(path), std::move(config), std::move(resource_loader), static_program,
                    nullptr);
}

BuildResult build_from_source(std::string source, SourcePath path, i_tarno_compiler::CompilerConfiguration config,
                              BuildCache& cache, std::optional<ResourceLoader> resource_loader, bool static_program) {
  return build_with(std::move(source), std::move(path), std::move(config), std::move(resource_loader), static_program,
                    &cache);
}

}  // namespace tarno_interpreter
