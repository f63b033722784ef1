/*
 * Walks every used component of the document and appends one placeholder child to each element
 * whose builtin is ComponentContainer. Unsupported content is reported before the placeholder goes
 * in, so the check for children sees only what the container held before. The placeholder is a
 * repeated element whose condition is the constant false, and its base is a new component with an
 * empty root. An error does not stop the lowering: the container gets its placeholder either way.
 */
#include "compiler/passes/lower_component_container.h"

#include <memory>
#include <string>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

bool is_container(const Element& element) {
  auto builtin = element.builtin_type();
  return builtin && builtin->name == "ComponentContainer";
}

void report_content(const ElementRc& container, BuildDiagnostics& diag) {
  if (!container->children.empty()) diag.push_error("ComponentContainers may not have children", *container);
  ComponentRc owner = container->enclosing_component.lock();
  if (!owner) i_tarno_common::internal_error("a component container without a live component");
  // Insertion points are recorded on the component, not on the container, so they are matched by
  // their parent. Every match gives an error of its own.
  for (const auto& [name, point] : owner->child_insertion_points) {
    if (point.parent != container) continue;
    const std::string what = name == "@children" ? "The @children placeholder" : fmt::format("The slot '{}'", name);
    diag.push_error(fmt::format("{} cannot appear in a ComponentContainer", what), *container);
  }
}

ElementRc placeholder_for(const ElementRc& container, const i_tarno_compiler::TypeRegister& tr) {
  auto internal = std::make_shared<Component>();
  internal->id = "ComponentContainerInternal_" + container->id;
  auto root = std::make_shared<Element>();
  root->id = "component_container_internal_" + container->id;
  root->base_type = tr.get_empty_type();
  // A weak link back, as the lock() in report_content shows; the strong one runs from the
  // component to its root.
  root->enclosing_component = internal;
  internal->root_element = root;

  Element placeholder;
  placeholder.id = "component_container_placeholder_" + container->id;
  placeholder.base_type = ElementType::component(internal);
  RepeatedElementInfo repeated{Expression::BoolLiteral{false}, std::nullopt, {}, {}, std::nullopt, true};
  placeholder.repeated = std::move(repeated);
  placeholder.default_fill_parent = {true, true};
  placeholder.is_component_placeholder = true;
  placeholder.debug = container->debug;
  // The placeholder belongs to the container's component, while the root built above belongs to
  // the new one.
  placeholder.enclosing_component = container->enclosing_component;
  placeholder.inline_depth = container->inline_depth;
  return Element::make_rc(std::move(placeholder));
}

}  // namespace

void lower_component_container(Document& document, const i_tarno_compiler::TypeRegister& tr, BuildDiagnostics& diag) {
  document.visit_all_used_components([&](const ComponentRc& component) {
    recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
      if (!is_container(*element)) return 0;
      report_content(element, diag);
      element->children.push_back(placeholder_for(element, tr));
      return 0;
    });
  });
}

}  // namespace i_tarno_compiler::passes
