// Hooks go in before every lowering, so later passes see them as ordinary
// bindings: they look through a hook, and replace a synthetic one's
// expression while keeping its id.
#include "compiler/passes/inject_debug_hooks.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/siphash.h"
#include "compiler/layout/layout.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/lower_property_to_element.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

using HookKeys = std::pair<std::uint64_t, std::uint64_t>;

// The path's bytes by component, so that equal paths written apart ("a//b"
// and "a/b") hash alike; each part ends with 0xff, which no UTF-8 text
// holds, so no two splits of one text feed the same bytes.
void write_path(i_tarno_common::SipHasher13& hasher, const SourcePath& path) {
  hasher.write_u8(static_cast<std::uint8_t>(path.kind()));
  auto write_part = [&](std::string_view part) {
    hasher.write(part);
    hasher.write_u8(0xff);
  };
  switch (path.kind()) {
    case SourcePath::Kind::File:
      for (const std::filesystem::path& part : *path.as_file()) {
        if (part.empty()) continue;
        write_part(part.native());
      }
      break;
    case SourcePath::Kind::Builtin: write_part(*path.as_builtin()); break;
    case SourcePath::Kind::Url: write_part(path.as_url()->text()); break;
  }
}

bool is_skipped(const Element& element) { return element.is_component_placeholder || element.debug.empty(); }

std::string hook_id(std::uint64_t hash, std::string_view name) { return fmt::format("?{}-{}", hash, name); }

void wrap_bindings(Element& element, std::uint64_t hash) {
  for (auto& [name, binding] : element.bindings) {
    if (binding.expression.is<Expression::Invalid>() || binding.expression.is<Expression::DebugHook>()) continue;
    // Exactly the types a property may hold: callbacks, functions and models
    // have no value to show.
    if (!element.lookup_property_type(name, PropertyLookupMode::ByKey).is_property_type()) continue;
    binding.expression = Expression::DebugHook{std::move(binding.expression), hook_id(hash, name), false};
  }
}

struct Candidate {
  std::string name;
  Expression expression;
  bool synthetic = true;
};

bool visible_to_the_preview(PropertyVisibility visibility) {
  switch (visibility) {
    case PropertyVisibility::Private:
    case PropertyVisibility::Input:
    case PropertyVisibility::InOut:
    case PropertyVisibility::Public: return true;
    case PropertyVisibility::Output:
    case PropertyVisibility::Constexpr:
    case PropertyVisibility::Fake:
    case PropertyVisibility::Protected: return false;
  }
  return false;
}

void add_unbound(const Element& element, std::string_view name, const Type& type, std::vector<Candidate>& out) {
  if (element.bindings.contains(name)) return;
  const PropertyLookupResult lookup = element.lookup_property(name, PropertyLookupMode::ByKey);
  if (lookup.builtin_function || !visible_to_the_preview(lookup.property_visibility)) return;
  Expression value = Expression::default_value_for_type(type);
  if (value.is<Expression::Invalid>()) return;
  out.push_back({std::string(name), std::move(value), true});
}

void replace_candidate(std::vector<Candidate>& candidates, std::string_view name) {
  std::erase_if(candidates, [&](const Candidate& candidate) { return candidate.name == name; });
  candidates.push_back({std::string(name), Expression::default_value_for_type(Type::simple(TypeKind::LogicalLength)),
                        false});
}

std::vector<Candidate> gather_candidates(const ElementRc& element, bool is_root) {
  std::vector<Candidate> candidates;
  for (const auto& [name, type] : element->base_type.property_list()) add_unbound(*element, name, type, candidates);
  for (const auto& [name, declaration] : element->property_declarations)
    add_unbound(*element, name, declaration.property_type, candidates);
  if (is_layout(element->base_type)) {
    replace_candidate(candidates, "padding");
    replace_candidate(candidates, "spacing");
  }
  std::shared_ptr<const BuiltinElement> builtin = element->builtin_type();
  if (is_root || (builtin && builtin->name == "PopupWindow")) return candidates;
  const Type length = Type::simple(TypeKind::LogicalLength);
  for (std::string_view name : {"x", "y", "width", "height"})
    candidates.push_back({std::string(name), Expression::default_value_for_type(length), true});
  candidates.push_back({"transform-rotation", Expression::NumberLiteral{0, Unit::None}, false});
  for (std::string_view name : {"transform-scale-x", "transform-scale-y"}) {
    std::optional<Expression> value = passes::transform_property_default_value(element, name);
    candidates.push_back({std::string(name), std::move(*value), false});
  }
  return candidates;
}

// A state of the base component that changes the property on its root
// decides the value; a hook there would hide the state's.
bool changed_by_base_states(const Element& element, std::string_view name) {
  const Element* current = &element;
  for (std::size_t depth = 0; current && depth < 1024; ++depth) {
    if (!current->base_type.is(ElementTypeKind::Component) || !current->base_type.as_component()) return false;
    const Component& base = *current->base_type.as_component();
    if (base.state_changes_root_property(name)) return true;
    current = base.root_element.get();
  }
  return false;
}

void add_synthetic_hooks(const ElementRc& element, std::uint64_t hash, bool is_root, SymbolCounters& counters,
                         ForwardedReferenceCache& forwarded) {
  for (Candidate& candidate : gather_candidates(element, is_root)) {
    const std::string& name = candidate.name;
    if (element->bindings.contains(name)) continue;
    if (element->lookup_property(name, PropertyLookupMode::ByKey).property_type.is(TypeKind::Invalid)) continue;
    if (element->is_property_target_of_two_way_binding(name)) continue;
    if (changed_by_base_states(*element, name)) continue;
    InheritedExpression inherited = forward_inherited_expression(element, name, counters, forwarded);
    if (std::holds_alternative<InheritedExpression::Linked>(inherited.value)) continue;
    Expression value = std::move(candidate.expression);
    if (auto* rebased = std::get_if<InheritedExpression::Rebased>(&inherited.value))
      value = through_debug_hook(rebased->expression);
    BindingExpression binding(Expression::DebugHook{std::move(value), hook_id(hash, name), candidate.synthetic});
    binding.priority = 0;
    if (element->bindings.contains(name)) continue;
    element->set_binding(name, std::move(binding));
  }
}

}  // namespace

std::optional<std::uint64_t> element_hash(Element& element, HookKeys keys) {
  if (element.debug.empty()) return std::nullopt;
  ElementDebugInfo& first = element.debug.front();
  if (first.debug_hash != 0) return first.debug_hash;
  std::optional<SyntaxToken> brace = first.node.child_token(SyntaxKind::LBrace);
  if (!brace) return std::nullopt;
  i_tarno_common::SipHasher13 hasher(keys.first, keys.second);
  if (const SourceFile& file = first.node.source_file()) write_path(hasher, file->path());
  hasher.write_u32(static_cast<std::uint32_t>(brace->text_range().start));
  first.debug_hash = hasher.finish();
  return first.debug_hash;
}

void inject_debug_hooks(std::span<const ComponentRc> components, HookKeys keys, SymbolCounters& counters,
                        ForwardedReferenceCache& forwarded) {
  for (const ComponentRc& component : components) {
    recurse_elem<int>(component->root_element, 0, [&](const ElementRc& element, const int&) {
      if (is_skipped(*element)) return 0;
      if (std::optional<std::uint64_t> hash = element_hash(*element, keys)) wrap_bindings(*element, *hash);
      return 0;
    });
  }
  for (const ComponentRc& component : components) {
    recurse_elem<int>(component->root_element, 0, [&](const ElementRc& element, const int&) {
      if (is_skipped(*element)) return 0;
      if (std::optional<std::uint64_t> hash = element_hash(*element, keys))
        add_synthetic_hooks(element, *hash, element == component->root_element, counters, forwarded);
      return 0;
    });
  }
}

}  // namespace i_tarno_compiler::passes
