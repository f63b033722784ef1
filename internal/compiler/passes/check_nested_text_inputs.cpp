// A text-input or spin-box role below another: warned at the inner element,
// with a note at the enclosing one. Components instantiated in many places
// would otherwise be walked, and reported, once per instance.
#include "compiler/passes/check_nested_text_inputs.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "compiler/object_tree/component.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

const Element* instantiated_root(const Element& element) {
  if (!element.base_type.is(ElementTypeKind::Component)) return nullptr;
  const ComponentRc& component = element.base_type.as_component();
  return component ? component.get()->root_element.get() : nullptr;
}

// The role from the element's own binding, else from the roots of the
// components it instantiates; none unless it is a constant.
std::optional<std::string> accessible_role(const Element& element) {
  const Element* current = &element;
  // Bounded: a cycle of components inheriting each other has been reported.
  for (std::size_t depth = 0; current && depth < 1000; ++depth) {
    const BindingExpression* binding = current->binding("accessible-role");
    if (binding && !binding->expression.is<Expression::Invalid>()) {
      const auto* value = through_debug_hook(binding->expression).as<Expression::EnumerationValue>();
      if (!value) return std::nullopt;
      return std::string(value->value.to_string());
    }
    current = instantiated_root(*current);
  }
  return std::nullopt;
}

std::string_view trim(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool is_text_role(const std::string& role) { return role == "text-input" || role == "spinbox"; }

// The type as written in the element's declaration, else its base's name.
std::string written_type(const Element& element) {
  if (!element.debug.empty())
    if (auto name = element.debug.front().node.child_node(SyntaxKind::QualifiedName))
      return std::string(trim(name->text()));
  switch (element.base_type.kind()) {
    case ElementTypeKind::Component:
      return element.base_type.as_component() ? element.base_type.as_component()->id : "<error>";
    case ElementTypeKind::Builtin: return element.base_type.as_builtin()->name;
    case ElementTypeKind::Error:
    case ElementTypeKind::Global:
    case ElementTypeKind::Interface: return "<error>";
  }
  return "<error>";
}

std::string describe(const Element& element) {
  std::string type = written_type(element);
  if (element.id.empty() || element.id == "root") return type;
  return fmt::format("{} := {}", element.id, type);
}

struct Enclosing {
  ElementRc element;
  std::string role;
};

class Check {
 public:
  explicit Check(BuildDiagnostics& diag) : diag_(diag) {}

  void visit_component(const ComponentRc& component) {
    // Explicit stack: element trees and chains of components can be deep.
    std::vector<std::pair<ComponentRc, std::optional<Enclosing>>> components{{component, std::nullopt}};
    while (!components.empty()) {
      auto [next, enclosing] = std::move(components.back());
      components.pop_back();
      walk(next->root_element, enclosing, components);
      for (auto it = next->popup_windows.rbegin(); it != next->popup_windows.rend(); ++it)
        components.emplace_back(it->component, std::nullopt);
    }
  }

 private:
  using Pending = std::vector<std::pair<ComponentRc, std::optional<Enclosing>>>;

  struct Step {
    ElementRc element;
    std::optional<Enclosing> enclosing;
    // The root of a component an element instantiates stands for that
    // element: its own role was the element's, and is not judged again.
    bool continues_instance = false;
  };

  void walk(const ElementRc& root, const std::optional<Enclosing>& outer, Pending& components) {
    std::vector<Step> stack{{root, outer, false}};
    while (!stack.empty()) {
      Step step = std::move(stack.back());
      stack.pop_back();
      std::optional<Enclosing> enclosing =
          step.continues_instance ? std::move(step.enclosing) : visit_item(step.element, std::move(step.enclosing));
      const ElementRc& element = step.element;
      if (element->base_type.is(ElementTypeKind::Component)) {
        const ComponentRc& component = element->base_type.as_component();
        if (component && visited_.emplace(component.get(), enclosing.has_value()).second) {
          for (auto it = component->popup_windows.rbegin(); it != component->popup_windows.rend(); ++it)
            components.emplace_back(it->component, std::nullopt);
          stack.push_back({component->root_element, enclosing, true});
        }
      }
      for (auto child = element->children.rbegin(); child != element->children.rend(); ++child)
        stack.push_back({*child, enclosing, false});
    }
  }

  std::optional<Enclosing> visit_item(const ElementRc& element, std::optional<Enclosing> enclosing) {
    std::optional<std::string> role = accessible_role(*element);
    if (!role || !is_text_role(*role)) return enclosing;
    if (enclosing) report(*element, *enclosing);
    return Enclosing{element, std::move(*role)};
  }

  void report(const Element& element, const Enclosing& enclosing) {
    SourceLocation location = element.to_source_location();
    std::optional<SourcePath> file;
    if (location.source_file) file = location.source_file->path();
    if (!reported_.emplace(std::move(file), location.span.offset).second) return;
    diag_.push_warning(fmt::format("This element exposes the same text to a screen reader as the enclosing '{}' with "
                                   "'accessible-role: {}'; set 'accessible-role: none' here",
                                   describe(*enclosing.element), enclosing.role),
                       location);
    diag_.push_note("The enclosing element is declared here", enclosing.element->to_source_location());
  }

  BuildDiagnostics& diag_;
  std::set<std::pair<std::optional<SourcePath>, std::size_t>> reported_;
  std::set<std::pair<const Component*, bool>> visited_;
};

}  // namespace

void check_nested_text_inputs(const Document& document, BuildDiagnostics& diag) {
  Check check(diag);
  for (const ComponentRc& component : document.exported_roots()) check.visit_component(component);
}

}  // namespace i_tarno_compiler::passes
