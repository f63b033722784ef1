// The fixed order of the import-time passes. Types of aliases are known before
// any expression is resolved, interface checks see declarations only, and
// every check after the resolution sees only typed expressions. Each step
// finishes all components before the next starts.
#include "compiler/passes/import_passes.h"

#include <set>

#include "compiler/loader/typeloader.h"
#include "compiler/lookup/scopes.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/interfaces/interfaces.h"
#include "compiler/object_tree/typed_slots/typed_slots.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/check_expressions.h"
#include "compiler/passes/check_slot_defaults.h"
#include "compiler/passes/focus_handling.h"
#include "compiler/passes/infer_aliases_types.h"
#include "compiler/passes/item_budget.h"
#include "compiler/passes/purity_check.h"
#include "compiler/passes/redundant_property_bindings.h"
#include "compiler/passes/resolving/resolving.h"
#include "compiler/passes/unique_id.h"
#include "compiler/passes/windows.h"

namespace i_tarno_compiler::passes {

namespace {

void collect_image_path(const Expression& node, std::set<SourcePath>& paths) {
  const auto* image = node.as<Expression::ImageReference>();
  if (!image) return;
  if (const auto* source = std::get_if<ImageReference::Source>(&image->resource_ref->value)) paths.insert(source->path);
}

// The implement statements of the component's root; an entry naming a child
// that does not exist has been reported by construction.
void check_implemented_interfaces(const ComponentRc& component, BuildDiagnostics& diag) {
  const ElementRc& root = component->root_element;
  for (const ImplementedInterface& entry : root->implemented_interfaces) {
    ElementRc target = root;
    std::optional<SyntaxNode> node;
    if (entry.child) {
      target = find_element_by_id(root, entry.child->id);
      if (!target) continue;
      node = entry.node.child_node(SyntaxKind::DeclaredIdentifier);
    } else {
      node = entry.node.child_node(SyntaxKind::QualifiedName);
    }
    validate_interface_implementation(*target, entry.interface_root, entry.interface_name, to_source_location(node),
                                      entry.child, diag);
  }
  recurse_elem<int>(root, 0, [&](const ElementRc& element, const int&) {
    validate_assignments(*element, diag);
    return 0;
  });
}

}  // namespace

void run_import_passes(Document& document, i_tarno_compiler::TypeLoader& loader, BuildDiagnostics& diag) {
  // Declared types are known before any expression is resolved, and resolving makes
  // default values of them: a value past the budget stops the document here.
  if (passes::check_value_sizes(document, diag)) return;
  loader.forward_reference_counter->converted_fields = 0;
  passes::resolve_struct_field_defaults(document, loader, diag);
  for (const ComponentRc& component : document.components) infer_aliases_types(document, component, diag);
  for (const ComponentRc& component : document.components) check_implemented_interfaces(component, diag);
  TypeNameIndex type_names(*document.local_register);
  for (const ComponentRc& component : document.components)
    passes::resolve_expressions(document, component, loader, diag, type_names);
  for (const ComponentRc& component : document.components) check_slot_defaults(component, diag);
  for (const ComponentRc& component : document.components) purity_check(component, diag);
  // One walk over every expression node serves the focus rewrite, the image
  // paths and the window checks. Neither the rewrite nor the checks add or
  // drop an image or a window-dependent call, so each sees the nodes it
  // would see alone; the checks' messages still follow all of the focus's.
  BuildDiagnostics window_checks;
  passes::replace_forward_focus_bindings_with_focus_functions(
      document, diag, [&](const Component& component, const Expression& node) {
        collect_image_path(node, document.referenced_image_paths);
        check_expression_node(component, node, window_checks);
      });
  for (const Diagnostic& found : window_checks) diag.push_diagnostic(found);
  for (const ComponentRc& component : document.components) passes::warn_about_child_windows(component, diag);
  for (const ComponentRc& component : document.components) passes::check_unique_id_in_component(component, diag);
  passes::check_item_budget(document, diag);
  // The widget library's bindings are style decisions, not redundancies.
  if (document.node && document.node->source_file()->path().kind() == SourcePath::Kind::Builtin) return;
  for (const ComponentRc& component : document.components) passes::check_component(component, diag);
}

}  // namespace i_tarno_compiler::passes
