// Types of aliases, followed through chains of aliases; a cycle ends because
// a declaration being inferred reads as invalid.
#include "compiler/passes/infer_aliases_types.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/object_tree/walkers.h"
#include "compiler/passes/resolving/resolving.h"
#include "compiler/passes/resolving/two_way_bindings.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

using AliasScope = std::vector<ElementRc>;

bool is_placeholder(const Type& type) {
  return type.is(TypeKind::InferredProperty) || type.is(TypeKind::InferredCallback);
}

bool is_global(const ElementType& type) {
  return type.is(ElementTypeKind::Global) ||
         (type.is(ElementTypeKind::Builtin) && type.as_builtin() && type.as_builtin()->is_global);
}

// The path from the root of the element's component down to the element.
AliasScope recompute_scope(const ElementRc& element) {
  auto component = element->enclosing_component.lock();
  if (!component) return {};
  struct Frame {
    ElementRc element;
    std::size_t next = 0;
  };
  std::vector<Frame> stack{{component->root_element}};
  while (!stack.empty()) {
    if (stack.back().element == element) {
      AliasScope scope;
      for (const auto& frame : stack) scope.push_back(frame.element);
      return scope;
    }
    Frame& top = stack.back();
    if (top.next == top.element->children.size()) {
      stack.pop_back();
      continue;
    }
    ElementRc child = top.element->children[top.next++];
    stack.push_back({std::move(child)});
  }
  return {};
}

std::optional<SyntaxNode> alias_link_node(const Element& element, const std::string& name) {
  if (const auto* binding = element.binding(name)) {
    const Expression* expression = &binding->expression;
    if (const auto* hook = expression->as<Expression::DebugHook>()) expression = &*hook->expression;
    if (const auto* uncompiled = expression->as<Expression::Uncompiled>();
        uncompiled && uncompiled->node.kind() == SyntaxKind::TwoWayBinding)
      return uncompiled->node;
  }
  return element.callback_alias_declaration_node(name);
}

class AliasInference {
 public:
  AliasInference(const Document& document, BuildDiagnostics& diag) : document_(document), diag_(diag) {}

  void resolve_alias(const ElementRc& element, const std::string& name, const AliasScope& scope) {
    auto declaration = element->property_declarations.find(name);
    if (declaration == element->property_declarations.end()) return;
    const Type placeholder = declaration->second.property_type;
    if (!is_placeholder(placeholder)) return;
    // In progress: a cycle of aliases meets this and stops.
    declaration->second.property_type = Type();
    auto type_location = to_source_location(declaration->second.type_node());
    auto node = alias_link_node(*element, name);
    if (!node) return;

    LookupCtx ctx{
        .current_node = std::nullopt,
        .argument_names = {},
        .local_variable_scopes = {},
        .property_type = Type(),
        .expected_type = Type(),
        .expected_type_probe = std::nullopt,
        .element_scope = scope,
        .diagnostics = diag_,
        .symbol_counters = SymbolCounters::shared(),
        .type_register = *document_.local_register,
        .property_name = name,
    };
    auto link = passes::resolve_two_way_binding(*node, ctx);
    Type link_type;
    const TwoWayBinding::Property* property = link ? std::get_if<TwoWayBinding::Property>(&link->value) : nullptr;
    if (property) {
      ElementRc target = property->property.element();
      const std::string target_name(property->property.name());
      if (target == element && target_name == name) diag_.push_error_with_span("Cannot alias to itself", type_location);
      link_type = link->ty();
      if (is_placeholder(link_type)) {
        resolve_alias(target, target_name, target == element ? scope : recompute_scope(target));
        link_type = link->ty();
      }
    }
    if (link && !property && placeholder.is(TypeKind::InferredProperty)) {
      declaration->second.property_type = placeholder;
      return;
    }
    if (placeholder.is(TypeKind::InferredProperty)) {
      if (!link_type.is(TypeKind::Invalid) && link_type.is_property_type()) {
        declaration->second.property_type = link_type;
        return;
      }
      diag_.push_error_with_span(fmt::format("Could not infer type of property '{}'", name), type_location);
      return;
    }
    if (link_type.is(TypeKind::Callback)) {
      ElementRc target = property->property.element();
      auto target_callback = target->lookup_property(property->property.name(), PropertyLookupMode::ByKey);
      bool own_pure = declaration->second.pure.value_or(false);
      if (own_pure != target_callback.declared_pure.value_or(false))
        diag_.push_error_with_span(
            fmt::format("Purity of callbacks '{}' and '{}' doesn't match", name, property->property.debug_string()),
            type_location);
      if (is_global(target->base_type) && !is_global(element->base_type) && declaration->second.node)
        diag_.push_warning(
            "Aliases to global callback are deprecated. Export the global to access the global callback "
            "directly from native code",
            *declaration->second.node);
      declaration->second.property_type = link_type;
      return;
    }
    if (!link || !link_type.is(TypeKind::Invalid))
      diag_.push_error_with_span(fmt::format("Binding to callback '{}' must bind to another callback", name),
                                 type_location);
  }

 private:
  const Document& document_;
  BuildDiagnostics& diag_;
};

}  // namespace

void infer_aliases_types(const Document& document, const ComponentRc& component, BuildDiagnostics& diag) {
  AliasInference inference(document, diag);
  // Inference changes declarations, never children: one scope, grown and
  // shrunk as the walk goes, serves every element.
  AliasScope scope;
  passes::recurse_elem_with_scope(component->root_element, scope,
                                  [&](const ElementRc& element, const AliasScope& current) {
                                    std::vector<std::string> names;
                                    for (const auto& [name, declaration] : element->property_declarations)
                                      if (is_placeholder(declaration.property_type)) names.push_back(name);
                                    for (const auto& name : names) inference.resolve_alias(element, name, current);
                                  });
}

}  // namespace i_tarno_compiler::passes
